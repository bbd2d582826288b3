/*
 * Checks the lock's state word, its sleeping and waking, mutual exclusion under load, the scoped
 * holder's callbacks and adopted holds, and the condition variable on top of the lock. Tests that
 * need a thread to be waiting poll the waiter counts rather than trust a delay. A count shows that
 * the thread has announced itself, not that it already sleeps, and the lock must work in both
 * cases. Threads are joined before the final expectations, so these read settled values.
 */
#include "open_util/thread/spin_lock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/thread/condition_variable.h"

namespace tarvex::thread {
namespace {

// Polls for at least two seconds (20000 sleeps of 100 microseconds) before giving up. The last
// call of `pred` decides the result, so it must be repeatable.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 20000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return pred();
}

TEST(SpinLockTest, ExclusiveAndSharedStates) {
  SpinLock lock("l");
  bool excl = true;
  EXPECT_FALSE(lock.IsAcquired(&excl));
  lock.ExclusiveAcquire();
  EXPECT_TRUE(lock.IsAcquired(&excl));
  EXPECT_TRUE(excl);
  lock.Release();
  lock.SharedAcquire();
  lock.SharedAcquire();
  EXPECT_EQ(*lock.value_word(), 2);
  EXPECT_TRUE(lock.IsAcquired(&excl));
  EXPECT_FALSE(excl);
  lock.Release();
  lock.Release();
  EXPECT_FALSE(lock.IsAcquired());
}

TEST(SpinLockTest, WriterSleepsUntilLastSharedRelease) {
  SpinLock lock;
  for (int i = 0; i < 3; ++i) lock.SharedAcquire();
  std::atomic<bool> got{false};
  std::thread writer([&] {
    lock.ExclusiveAcquire();
    got = true;
    lock.Release();
  });
  // From here each release sees a counted writer and wakes it; the writer finds readers left and
  // sleeps again.
  ASSERT_TRUE(Eventually([&] { return lock.exclusive_waiters() == 1; }));
  // A shared request still succeeds while the writer waits.
  lock.SharedAcquire();
  lock.Release();
  lock.Release();
  lock.Release();
  // Four shared holds less three releases leave one, so the value is 1 and the writer must still
  // be out. The pause gives a wrongly admitted writer time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(got.load());
  lock.Release();
  writer.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(lock.exclusive_waiters(), 0);
}

// With a shared waiter counted, one release wakes every sleeper: both readers
// hold together without either of them releasing first.
TEST(SpinLockTest, ReleaseWakesAllWhenReadersWait) {
  SpinLock lock;
  lock.ExclusiveAcquire();
  std::atomic<int> inside{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      lock.SharedAcquire();
      ++inside;
      while (!done) std::this_thread::sleep_for(std::chrono::microseconds(100));
      lock.Release();
    });
  }
  ASSERT_TRUE(Eventually([&] { return lock.shared_waiters() == 2; }));
  lock.Release();
  // Kept in a variable and asserted after the joins, so that a failure cannot leave reader threads
  // running.
  const bool both = Eventually([&] { return inside.load() == 2; });
  // Readers stay inside until this is set, so neither one's release can have woken the other.
  done = true;
  if (!both) {
    // Free the sleeper a single wake-up left behind so the test can end.
    while (inside.load() < 2) {
      SpinLock::WakeupWaiters(true, lock.value_word());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  for (auto& t : readers) t.join();
  EXPECT_TRUE(both);
  EXPECT_EQ(*lock.value_word(), 0);
}

TEST(SpinLockTest, MutualExclusionUnderContention) {
  SpinLock lock;
  int64_t counter = 0;
  std::atomic<int> readers_inside_with_writer{0};
  std::atomic<bool> writer_inside{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        // True for one in four values of i whatever t is: each thread makes 5000 shared and 15000
        // exclusive passes.
        if ((i + t) % 4 == 0) {
          ScopedSpinLocker sl(&lock, true);
          if (writer_inside) ++readers_inside_with_writer;
        } else {
          ScopedSpinLocker sl(&lock);
          writer_inside = true;
          // A plain integer on purpose: lost updates would show up as a total below 120000.
          ++counter;
          writer_inside = false;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 15000);
  EXPECT_EQ(readers_inside_with_writer.load(), 0);
}

TEST(SpinLockTest, DestroyingHeldLockIsFatal) {
  // The pattern includes the text of the checked condition, so rewording that check in the
  // destructor breaks this test.
  EXPECT_DEATH(
      {
        auto* lock = new SpinLock("held_lock_name");
        lock->ExclusiveAcquire();
        delete lock;
      },
      "Check failed: !Atomic::Read\\(&state_.value\\) held_lock_name");
}

TEST(ScopedSpinLockerTest, CallbacksRunAfterReleaseInOrder) {
  SpinLock lock;
  std::vector<int> order;
  {
    ScopedSpinLocker sl(&lock);
    sl.RegisterReleaseOrDestructionCallback([&] {
      EXPECT_FALSE(lock.IsAcquired());
      order.push_back(1);
      // Registered while callback 2 is still queued, so it goes behind it and runs third, within
      // the same Unlock.
      sl.RegisterReleaseOrDestructionCallback([&] { order.push_back(3); });
    });
    std::list<std::function<void()>> more{[&] { order.push_back(2); }};
    sl.RegisterReleaseOrDestructionCallbacks(&more);
    EXPECT_TRUE(more.empty());
    sl.Unlock();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The locker can be used again after Unlock, in another mode; this time the destructor
    // releases and runs callback 4.
    sl.Lock(true);
    sl.RegisterReleaseOrDestructionCallback([&] { order.push_back(4); });
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(lock.IsAcquired());
}

TEST(ScopedSpinLockerTest, AdoptedHoldSurvivesWhenCleared) {
  SpinLock lock;
  lock.ExclusiveAcquire();
  {
    // Adopts the hold taken above; acquiring here instead would block on this thread's own lock.
    ScopedSpinLocker sl(&lock, false, true);
    EXPECT_TRUE(sl.acquired());
    sl.set_acquired(false);
  }
  EXPECT_TRUE(lock.IsAcquired());
  {
    // Adopts the same hold once more, and this time the destructor releases it.
    ScopedSpinLocker sl(&lock, false, true);
  }
  EXPECT_FALSE(lock.IsAcquired());
  bool ran = false;
  {
    ScopedSpinLocker never(&lock, false, true);
    // The lock is free here, so the flag must be cleared or the destructor would release a hold
    // nobody has.
    never.set_acquired(false);
    never.RegisterReleaseOrDestructionCallback([&] { ran = true; });
  }
  EXPECT_TRUE(ran);
}

TEST(ConditionVariableTest, TimedWaitKeepsMode) {
  ConditionVariable<SpinLock> cv;
  for (bool shared : {false, true}) {
    SpinLock lock;
    ScopedSpinLocker sl(&lock, shared);
    // With no signal and a zero timeout the wait reports false, and the lock must come back in the
    // mode it was held in.
    EXPECT_FALSE(cv.TimedWait(&lock, 0));
    bool excl = false;
    EXPECT_TRUE(lock.IsAcquired(&excl));
    EXPECT_EQ(excl, !shared);
  }
}

TEST(ConditionVariableTest, SignalWakesWaiter) {
  ConditionVariable<SpinLock> cv;
  SpinLock lock;
  bool ready = false;
  std::thread waiter([&] {
    ScopedSpinLocker sl(&lock);
    while (!ready) cv.Wait(&lock);
  });
  // Only makes it likely that the waiter is already waiting. If it starts late it sees `ready`
  // under the lock and skips the wait, so the test passes either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    ScopedSpinLocker sl(&lock);
    ready = true;
  }
  cv.Signal(true);
  waiter.join();
  // Waiting needs a hold to give up, so a free lock is fatal.
  EXPECT_DEATH(
      {
        SpinLock free_lock;
        cv.Wait(&free_lock);
      },
      "Check failed: lock->IsAcquired\\(&is_exclusive\\)");
}

}  // namespace
}  // namespace tarvex::thread
