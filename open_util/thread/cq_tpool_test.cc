/*
 * Exercises CqThreadPool over real completion queues: alarms that fire, are cancelled or are still
 * pending at destruction, calls after shutdown, repeated shutdown and double registration.
 * Callbacks run on pool threads, so their results pass through atomics, and a Trigger makes the
 * test thread wait where a callback is expected. Logged shutdown steps are counted through a sink.
 */
#include "open_util/thread/cq_tpool.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glog/logging.h>
#include <grpc/support/time.h>
#include <gtest/gtest.h>

#include "open_util/thread/trigger.h"

namespace tarvex::thread {
namespace {

TEST(CqThreadPoolTest, AlarmsRunOnPoolThreads) {
  CqThreadPool pool(std::make_unique<grpc::CompletionQueue>(), 2, "cq");
  Trigger fired;
  std::atomic<bool> on_other_thread{false};
  const auto me = std::this_thread::get_id();
  pool.Add(
      [&] {
        on_other_thread = std::this_thread::get_id() != me;
        fired.Invoke();
      },
      0);
  fired.Wait();
  EXPECT_TRUE(on_other_thread.load());
  std::atomic<bool> cancelled_ran{false};
  auto alarm = pool.Add([&] { cancelled_ran = true; }, 100000);
  // Cancelling brings the tag back with ok false, so the done callback erases the alarm without
  // running its function.
  alarm->Cancel();
  // A later alarm fires; the cancelled one never does.
  pool.Add([&] { fired.Invoke(); }, 1);
  fired.Wait();
  EXPECT_FALSE(cancelled_ran.load());
}

TEST(CqThreadPoolTest, ExecuteAfterShutdownReportsFalse) {
  CqThreadPool pool(std::make_unique<grpc::CompletionQueue>(), 1, "shut");
  pool.ShutDown();
  pool.ShutDown();
  Trigger done;
  // Starts at -1 so that a stored false (0) differs from a callback that never ran.
  std::atomic<int> result{-1};
  bool fn_called = false;
  pool.Execute([&](void*) { fn_called = true; },
               [&](bool ok) {
                 result = ok;
                 done.Invoke();
               });
  // The only thread's polling loop has ended, which frees it to run the callback Execute queued.
  done.Wait();
  EXPECT_FALSE(fn_called);
  EXPECT_EQ(result.load(), 0);
}

// Warning lines logged while it lives.
class WarningLines : public google::LogSink {
 public:
  WarningLines() { google::AddLogSink(this); }
  ~WarningLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t len) override {
    if (severity != google::GLOG_WARNING) return;
    std::lock_guard<std::mutex> l(mu);
    lines.emplace_back(message, len);
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu);
    int n = 0;
    // Searching back from position 0 can match only at the start, so this counts lines beginning
    // with the prefix.
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// The first ShutDown does the work and says so once; a second one, and the
// destructor's, only wait. Each polling loop reports its end, naming the pool.
TEST(CqThreadPoolTest, ShutDownTwiceLogsOnce) {
  WarningLines warnings;
  {
    CqThreadPool pool(std::make_unique<grpc::CompletionQueue>(), 2, "twice");
    const std::string description = "[ twice - ";
    pool.ShutDown();
    // Exact right after ShutDown, because both loops log their end inside the wrapped function it
    // waits for.
    EXPECT_EQ(warnings.Count("Polling loop ended: " + description), 2);
    pool.ShutDown();
  }
  EXPECT_EQ(warnings.Count("Initiating shutdown of CqThreadpool: [ twice - "), 1);
  EXPECT_EQ(warnings.Count("Finished shutdown of CqThreadpool: [ twice - "), 1);
  EXPECT_EQ(warnings.Count("~CqThreadPool done: [ twice - "), 1);
}

TEST(CqThreadPoolTest, PendingAlarmDroppedAtDestruction) {
  std::atomic<bool> ran{false};
  {
    CqThreadPool pool(std::make_unique<grpc::CompletionQueue>(), 1, "drop");
    // The returned pointer is dropped, so the map holds the last reference and destruction cancels
    // the alarm instead of waiting 100 seconds.
    pool.Add([&] { ran = true; }, 100000);
  }
  EXPECT_FALSE(ran.load());
}

TEST(CqThreadPoolTest, OneQueueOnePool) {
  auto cq = std::make_unique<grpc::CompletionQueue>();
  grpc::CompletionQueue* raw = cq.get();
  CqThreadPool pool(std::move(cq), 1, "first");
  // The statement runs in a child process, so the second unique_ptr over raw does not free the
  // queue in this one.
  EXPECT_DEATH(CqThreadPool(std::unique_ptr<grpc::CompletionQueue>(raw), 1, "second"),
               "A single completion queue can be part of only on thread pool.");
}

}  // namespace
}  // namespace tarvex::thread
