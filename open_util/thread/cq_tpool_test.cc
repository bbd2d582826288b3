#include "open_util/thread/cq_tpool.h"

#include <atomic>
#include <chrono>
#include <thread>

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
  std::atomic<int> result{-1};
  bool fn_called = false;
  pool.Execute([&](void*) { fn_called = true; },
               [&](bool ok) {
                 result = ok;
                 done.Invoke();
               });
  done.Wait();
  EXPECT_FALSE(fn_called);
  EXPECT_EQ(result.load(), 0);
}

TEST(CqThreadPoolTest, PendingAlarmDroppedAtDestruction) {
  std::atomic<bool> ran{false};
  {
    CqThreadPool pool(std::make_unique<grpc::CompletionQueue>(), 1, "drop");
    pool.Add([&] { ran = true; }, 100000);
  }
  EXPECT_FALSE(ran.load());
}

TEST(CqThreadPoolTest, OneQueueOnePool) {
  auto cq = std::make_unique<grpc::CompletionQueue>();
  grpc::CompletionQueue* raw = cq.get();
  CqThreadPool pool(std::move(cq), 1, "first");
  EXPECT_DEATH(CqThreadPool(std::unique_ptr<grpc::CompletionQueue>(raw), 1, "second"),
               "A single completion queue can be part of only on thread pool.");
}

}  // namespace
}  // namespace tarvex::thread
