/*
 * Exercises grant order, withdrawal, time-outs, progress reports, capacity refresh and destruction
 * of both semaphore classes. Without a runner, callbacks run on the calling thread before Acquire
 * or Release returns, so results are compared right after the call. Cases with a runner use an
 * event driver and wait on a trigger instead. Several semaphores start with slots already in use,
 * which makes the first request queue.
 */
#include "open_util/thread/async_semaphore.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

DECLARE_int32(async_semaphore_refresh_capacity_interval_msecs);

namespace tarvex::thread {
namespace {

// Time moves only through Advance, so interval checks are exact. The returned function captures
// `this`, so the clock is declared before the semaphore and outlives it.
class FakeClock {
 public:
  Function<int64_t()> Fn() {
    return [this]() { return now_.load(); };
  }
  void Advance(int64_t usecs) { now_ += usecs; }

 private:
  std::atomic<int64_t> now_{1000000};
};

// With capacity 2, requests 0 and 1 run inside Acquire and 2 queues. Release(1) lowers the count
// to 1 and the grant raises it to 2 again, so Release(2) ends at 0.
TEST(AsyncSemaphoreTest, ImmediateAndQueuedGrants) {
  FakeClock clock;
  AsyncSemaphore sem(2, 10, clock.Fn());
  std::vector<int> log;
  for (int i = 0; i < 3; ++i) sem.Acquire([&log, i] { log.push_back(i); });
  EXPECT_EQ(log, (std::vector<int>{0, 1}));
  EXPECT_EQ(sem.num_waiters(), 1);
  sem.Release(1);
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  sem.Release(2);
  EXPECT_EQ(sem.used_count(), 0);
}

TEST(AsyncSemaphoreTest, NoHeadOfLineBlocking) {
  FakeClock clock;
  AsyncSemaphore sem(4, 10, clock.Fn(), 4);
  std::vector<char> log;
  sem.Acquire([&] { log.push_back('A'); }, 3);
  sem.Acquire([&] { log.push_back('B'); }, 1);
  // Leaves 3 of 4 used: 3 + 3 is too many for A, which is skipped, while 3 + 1 just fits B.
  sem.Release(1);
  EXPECT_EQ(log, (std::vector<char>{'B'}));
  sem.Release(1);
  EXPECT_EQ(log, (std::vector<char>{'B'}));
  sem.Release(2);  // now 3 are free
  EXPECT_EQ(log, (std::vector<char>{'B', 'A'}));
  sem.Release(4);
}

TEST(AsyncSemaphoreTest, SmallRequestOvertakesQueuedLargeOne) {
  FakeClock clock;
  AsyncSemaphore sem(3, 10, clock.Fn(), 1);
  bool big = false, small = false;
  sem.Acquire([&] { big = true; }, 3);
  // Two of 3 slots are free: too few for the queued request, enough for this one, which is granted
  // inline.
  sem.Acquire([&] { small = true; }, 1);
  EXPECT_TRUE(small);
  EXPECT_FALSE(big);
  sem.Release(2);
  EXPECT_TRUE(big);
  sem.Release(3);
}

TEST(AsyncSemaphoreTest, ProgressReportsAtMostOncePerInterval) {
  FakeClock clock;
  AsyncSemaphore sem(1, 10, clock.Fn(), 1);
  std::vector<std::string> log;
  sem.Acquire([&] { log.push_back("grant"); }, 1, [&] { log.push_back("progress"); });
  sem.Acquire([] {}, 5, [&] { log.push_back("other"); });  // never fits
  clock.Advance(5000000);
  // Releasing 0 slots changes no count but makes the semaphore look for due reports. The clock
  // stands at 6 s, and both waiters are due at 11 s.
  sem.Release(0);
  EXPECT_TRUE(log.empty());
  clock.Advance(5000000);
  // At 11 s the interval is exactly reached, so both report in queue order and are next due at 21
  // s.
  sem.Release(0);
  EXPECT_EQ(log, (std::vector<std::string>{"progress", "other"}));
  clock.Advance(1000000);
  sem.Release(0);
  EXPECT_EQ(log.size(), 2u);
  clock.Advance(9000000);
  sem.Release(1);  // due and grantable: progress first, then the grant
  EXPECT_EQ(log, (std::vector<std::string>{"progress", "other", "progress", "other", "grant"}));
}

TEST(AsyncSemaphoreTest, CancelableRequests) {
  FakeClock clock;
  AsyncSemaphore sem(1, 10, clock.Fn());
  bool first = false, second = false;
  const int64_t id0 = sem.CancelableAcquire([&] { first = true; });
  EXPECT_TRUE(first);
  const int64_t id1 = sem.CancelableAcquire([&] { second = true; });
  EXPECT_EQ(id1, id0 + 1);
  sem.Release(1, id1);  // withdraws the queued request
  EXPECT_EQ(sem.used_count(), 1);
  EXPECT_EQ(sem.num_waiters(), 0);
  sem.Release(1, id0);  // not queued: a plain release
  EXPECT_EQ(sem.used_count(), 0);
  EXPECT_FALSE(second);
}

TEST(AsyncSemaphoreTest, VariableCapacityRefresh) {
  // Set before the semaphore exists, since its constructor already schedules the first refresh
  // with this delay.
  FLAGS_async_semaphore_refresh_capacity_interval_msecs = 1;
  auto ed = std::make_shared<EventDriver>(1, "sem");
  std::atomic<int64_t> capacity{1};
  FakeClock clock;
  Trigger granted;
  {
    AsyncSemaphore sem([&] { return capacity.load(); }, ed, 10, clock.Fn(), 1);
    sem.Acquire([&] { granted.Invoke(); });
    EXPECT_EQ(granted.TryWait(1), 0);
    // The next refresh reads 2, finds that 1 + 1 fits and grants.
    capacity = 2;
    granted.Wait();  // within a refresh, without any release
    sem.Release(2);
  }
  FLAGS_async_semaphore_refresh_capacity_interval_msecs = 10000;
}

TEST(AsyncSemaphoreTest, TimedAcquireTimesOut) {
  auto ed = std::make_shared<EventDriver>(1, "timed");
  FakeClock clock;
  AsyncSemaphore sem([] { return int64_t{1}; }, ed, 10, clock.Fn(), 1);
  Trigger timed_out;
  std::atomic<bool> granted{false};
  // The only slot is in use from the start, so the request queues and nothing frees a slot before
  // the time-out.
  sem.TimedAcquire([&] { granted = true; }, 1, [&] { timed_out.Invoke(); });
  timed_out.Wait();
  // Returns the initially used slot; the timed-out request is no longer queued, so nobody takes
  // it.
  sem.Release(1);
  EXPECT_FALSE(granted.load());
  EXPECT_EQ(sem.used_count(), 0);
}

// Stress: a time-out racing a grant delivers exactly one of the two.
TEST(AsyncSemaphoreTest, TimeoutRacingGrantDeliversOne) {
  auto ed = std::make_shared<EventDriver>(4, "race");
  FakeClock clock;
  constexpr int kRounds = 500;
  std::atomic<int> grants{0}, timeouts{0};
  {
    AsyncSemaphore sem([] { return int64_t{1}; }, ed, 10, clock.Fn(), 0);
    for (int i = 0; i < kRounds; ++i) {
      // Takes the only slot so that the timed request has to queue. It also fails if the previous
      // round left the slot in use.
      ASSERT_TRUE(sem.TryAcquire(1));
      Trigger outcome;
      std::atomic<int> delivered{0};
      sem.TimedAcquire(
          [&] {
            ++grants;
            ++delivered;
            // The slot goes back before the signal, so the main thread does not start a new round
            // with it still taken.
            sem.Release(1);
            outcome.Invoke();
          },
          1,
          [&] {
            ++timeouts;
            ++delivered;
            outcome.Invoke();
          });
      // Release about when the time-out fires.
      std::this_thread::sleep_for(std::chrono::microseconds(900 + (i % 5) * 50));
      // After 900 to 1100 us, in steps of 50, the release falls on either side of the 1 ms
      // time-out. If the time-out won, this merely frees the slot.
      sem.Release(1);
      outcome.Wait();
      // Nothing more may arrive for this round.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      ASSERT_EQ(delivered.load(), 1);
      if (sem.used_count() != 0) {
        // The grant runs on the runner; wait until it released.
        for (int k = 0; k < 1000 && sem.used_count() != 0; ++k) std::this_thread::yield();
      }
    }
  }
  EXPECT_EQ(grants.load() + timeouts.load(), kRounds);
}

TEST(AsyncSemaphoreTest, UnreleasedWarningDoesNotCrash) {
  FakeClock clock;
  AsyncSemaphore sem(1, 10, clock.Fn());
  // Left unreleased on purpose, so the destructor takes its warning path.
  EXPECT_TRUE(sem.TryAcquire(1));
  EXPECT_FALSE(sem.TryAcquire(1));
}

// The warning lines logged while it lives.
class WarningLines : public google::LogSink {
 public:
  WarningLines() { google::AddLogSink(this); }
  // glog keeps a pointer to the sink, so it is unregistered before the object goes away.
  ~WarningLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t len) override {
    if (severity == google::GLOG_WARNING) lines.emplace_back(message, len);
  }
  std::vector<std::string> lines;
};

// Slots still held at destruction are reported with both counts and the
// capacity; a balanced semaphore, or one back at its initial count, says
// nothing.
TEST(AsyncSemaphoreTest, DestructionWarnsAboutUnreleasedSlots) {
  FakeClock clock;
  WarningLines warnings;
  {
    AsyncSemaphore sem(3, 10, clock.Fn());
    sem.Acquire([] {});
  }
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0], "Not all Acquires have been released: used_count=1, initial_used_count=0, capacity=3");
  {
    AsyncSemaphore sem(3, 10, clock.Fn(), 2);
    // 2 + 1 - 1 is back at the initial 2, so no warning is due although slots are still in use.
    sem.Acquire([] {});
    sem.Release(1);
    AsyncSemaphore balanced(1, 10, clock.Fn());
    EXPECT_TRUE(balanced.TryAcquire(1));
    balanced.Release(1);
  }
  EXPECT_EQ(warnings.lines.size(), 1u);
}

TEST(ScopedAsyncSemaphoreTest, ReturnsHeldSlotsAndWithdraws) {
  FakeClock clock;
  auto shared = std::make_shared<AsyncSemaphore>(3, 10, clock.Fn());
  bool late = false;
  {
    ScopedAsyncSemaphore holder(shared);
    int inline_runs = 0;
    holder.Acquire([&] { ++inline_runs; }, 3);
    EXPECT_EQ(inline_runs, 1);
    EXPECT_EQ(holder.acquired_slots(), 3);
    holder.Release(1);
    holder.Acquire([&] { late = true; }, 2);  // queued: 1 free
    EXPECT_EQ(shared->used_count(), 2);
  }
  EXPECT_FALSE(late);
  // The destructor withdrew the queued request without touching the count, then gave back the 2
  // slots still held.
  EXPECT_EQ(shared->used_count(), 0);
  EXPECT_EQ(shared->num_waiters(), 0);
}

TEST(ScopedAsyncSemaphoreTest, GrantAfterDestructionStartReturnsSlots) {
  FakeClock clock;
  auto shared = std::make_shared<AsyncSemaphore>(1, 10, clock.Fn(), 1);
  bool ran = false;
  {
    ScopedAsyncSemaphore holder(shared);
    // The only slot is taken, so the request is still queued when the holder is destroyed, which
    // withdraws it.
    holder.Acquire([&] { ran = true; });
  }
  // Brings the count to 0 and finds no waiter to grant.
  shared->Release(1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(shared->used_count(), 0);
  EXPECT_DEATH(ScopedAsyncSemaphore(nullptr), "Check failed: shared_semaphore_");
}

}  // namespace
}  // namespace tarvex::thread
