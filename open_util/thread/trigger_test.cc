#include "open_util/thread/trigger.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tarvex::thread {
namespace {

TEST(TriggerTest, StoredInvocationsAndTryWait) {
  Trigger t;
  t.Invoke(1);
  EXPECT_FALSE(t.IsIdle());
  t.Wait(1);
  EXPECT_TRUE(t.IsIdle());
  t.Invoke(2);
  EXPECT_EQ(t.TryWait(3), 2);
  EXPECT_EQ(t.TryWait(3), 0);
  t.Wait(0);
  t.Invoke(0);
  EXPECT_EQ(t.TryWait(0), 0);
  EXPECT_TRUE(t.IsIdle());
}

// Waiter A needs 3 and queues first, then B needs 1.
TEST(TriggerTest, ArrivalOrderWithHeadOfLineBlocking) {
  Trigger t;
  std::atomic<int> a_done{0}, b_done{0};
  std::thread a([&] {
    t.Wait(3);
    a_done = 1;
  });
  while (t.IsIdle()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread b([&] {
    t.Wait(1);
    b_done = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  t.Invoke(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(a_done.load() + b_done.load(), 0);
  t.Invoke(1);
  a.join();
  EXPECT_EQ(b_done.load(), 0);
  t.Invoke(1);
  b.join();
  EXPECT_TRUE(t.IsIdle());
}

TEST(TriggerTest, OneInvokeSatisfiesSeveralAndStoresRest) {
  Trigger t;
  std::thread a([&] { t.Wait(2); });
  std::thread b([&] { t.Wait(2); });
  // Nothing is stored, so the trigger turns busy once a waiter has queued.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (t.IsIdle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(t.IsIdle());
  // Give the second waiter a moment to queue as well; the outcome is the same either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  t.Invoke(5);
  a.join();
  b.join();
  EXPECT_EQ(t.TryWait(5), 1);
}

TEST(TriggerTest, ManyThreadsInvoking) {
  Trigger t;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) t.Invoke(1);
    });
  }
  t.Wait(8000);
  for (auto& th : threads) th.join();
  EXPECT_TRUE(t.IsIdle());
}

}  // namespace
}  // namespace tarvex::thread
