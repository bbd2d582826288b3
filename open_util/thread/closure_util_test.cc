/*
 * Checks the barrier, expiry and fan-out closures by logging or counting calls. Barrier and
 * fan-out closures run inline on the test thread, so plain locals suffice; expiry goes through a
 * runner and needs atomics and a trigger. Fan-out workers park their completions, so the test
 * decides when each one finishes.
 */
#include "open_util/thread/closure_util.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

namespace tarvex::thread {
namespace {

TEST(ClosureUtilTest, Barrier) {
  std::string log;
  auto barrier = ClosureUtil::CreateBarrierClosure(3, [&] { log += "D"; }, [&] { log += "c"; });
  barrier();
  // Copies share one count: this is the second call, not the first of a fresh barrier.
  auto copy = barrier;
  copy();
  EXPECT_EQ(log, "cc");
  barrier();
  EXPECT_EQ(log, "cccD");
  barrier();
  EXPECT_EQ(log, "cccDc");
  bool never = false;
  // With a count of 0 no call is the count-th, so the done closure stays unrun.
  auto zero = ClosureUtil::CreateBarrierClosure(0, [&] { never = true; });
  zero();
  zero();
  EXPECT_FALSE(never);
}

TEST(ClosureUtilTest, TimedExpire) {
  auto ed = std::make_shared<EventDriver>(1, "expire");
  std::atomic<int> ran{0}, expired{0};
  auto early = ClosureUtil::CreateTimedExpireClosure([&] { ++ran; }, 100000, [&] { ++expired; }, ed);
  early();
  early();
  EXPECT_EQ(ran.load(), 1);
  Trigger fired;
  auto late = ClosureUtil::CreateTimedExpireClosure(
      [&] { ++ran; }, 1,
      [&] {
        // Counted before the trigger fires, so the count is in place once Wait returns.
        ++expired;
        fired.Invoke();
      },
      ed);
  fired.Wait();
  late();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(expired.load(), 1);
}

TEST(ClosureUtilTest, FanOutOrder) {
  std::vector<std::function<void()>> completions;
  std::vector<int> started;
  bool done = false;
  ClosureUtil::SpawnWorkersAndJoin(
      5, [&] { done = true; },
      [&](int i, std::function<void()> completion) {
        started.push_back(i);
        completions.push_back(completion);
      },
      2);
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  for (int k = 0; k < 3; ++k) {
    // Calls a copy: finishing worker k starts worker k + 2, whose push_back may reallocate the
    // vector and destroy the closure being run.
    auto next = completions[k];
    next();
    EXPECT_EQ(started.size(), 3u + k);
  }
  completions[3]();
  EXPECT_FALSE(done);
  completions[4]();
  EXPECT_TRUE(done);
}

TEST(ClosureUtilTest, FanOutEdgeCases) {
  bool done = false;
  ClosureUtil::SpawnWorkersAndJoin(0, [&] { done = true; }, nullptr, 3);
  EXPECT_TRUE(done);
  done = false;
  ClosureUtil::SpawnWorkerVecAndJoin({}, [&] { done = true; }, 3);
  EXPECT_TRUE(done);
  // Non-positive concurrency runs workers one after another.
  int running = 0, max_running = 0;
  std::vector<std::function<void()>> pending;
  done = false;
  std::vector<std::function<void(std::function<void()>)>> workers(3, [&](std::function<void()> c) {
    max_running = std::max(max_running, ++running);
    pending.push_back([&running, c] {
      // Must precede c(), which starts the next worker inline; the other order would record 2
      // running.
      --running;
      c();
    });
  });
  ClosureUtil::SpawnWorkerVecAndJoin(std::move(workers), [&] { done = true; }, 0);
  for (size_t k = 0; k < pending.size(); ++k) {
    auto next = pending[k];  // the call may grow the vector
    next();
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(max_running, 1);
}

}  // namespace
}  // namespace tarvex::thread
