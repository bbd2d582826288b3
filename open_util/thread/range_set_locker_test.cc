/*
 * Exercises the range locker's grants, queueing, partial releases, locker records and progress
 * reports. Callbacks run on the fixture's EventDriver, so a result that should come is polled with
 * Eventually, and one that should not come is mostly checked after Drain. The two tests that track
 * lockers supply their own clock, which makes the report intervals exact.
 */
#include "open_util/thread/range_set_locker.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

DECLARE_int64(range_set_locker_progress_cb_interval_secs);

namespace tarvex::thread {
namespace {

using RangesPtr = RangeSetLocker::RangesPtr;

// Pairs are {offset, length}, so {5, 10} covers [5, 15).
RangesPtr R(std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
  auto set = std::make_shared<DisjointRangeSet>();
  for (auto& [o, l] : ranges) set->Add(o, l);
  return set;
}

class RangeSetLockerTest : public testing::Test {
 protected:
  RangeSetLockerTest() : ed_(std::make_shared<EventDriver>(2, "ranges")) {}
  // Polls up to 20000 times with 100 microseconds between, so at least two seconds in all before
  // giving up, then returns the last answer.
  static bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return pred();
  }
  void Drain() {
    Trigger t;
    ed_->Add([&] { t.Invoke(); });
    t.Wait();
  }
  std::shared_ptr<EventDriver> ed_;
};

TEST_F(RangeSetLockerTest, SharedHoldsAndWaitingShared) {
  RangeSetLocker locker(ed_);
  EXPECT_TRUE(locker.TryAcquire(R({{0, 10}}), nullptr));
  EXPECT_TRUE(locker.TryAcquire(R({{5, 10}}), nullptr));
  EXPECT_EQ(locker.GetAllLockedOrWaitingRanges(true).size(), 2u);
  EXPECT_TRUE(locker.TryAcquire(nullptr, nullptr));
  // The holds [0, 10) and [5, 15) overlap on [5, 10). Each release takes one layer off the offsets
  // it covers, so the pair empties the set whichever hold is cut first.
  locker.Release(0, 10);
  locker.Release(5, 10);
  EXPECT_TRUE(locker.IsIdle());
}

TEST_F(RangeSetLockerTest, NewSharedQueuesBehindExclusiveWaiter) {
  RangeSetLocker locker(ed_);
  ASSERT_TRUE(locker.TryAcquire(R({{0, 10}}), nullptr));
  std::atomic<int> order{0}, e_at{0}, s_at{0};
  locker.Acquire(nullptr, R({{5, 1}}), [&] { e_at = ++order; });
  locker.Acquire(R({{0, 10}}), nullptr, [&] { s_at = ++order; });
  auto waiting = locker.GetAllLockedOrWaitingRanges(false);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_TRUE(waiting[1].exclusive);  // [5, 6) sorts after [0, 10)
  // Grants the exclusive waiter, whose new hold on [5, 6) still keeps out the shared waiter until
  // it is released below.
  locker.Release(0, 10);
  ASSERT_TRUE(Eventually([&] { return e_at == 1; }));
  Drain();
  EXPECT_EQ(s_at.load(), 0);
  locker.Release(5, 1);
  ASSERT_TRUE(Eventually([&] { return s_at == 2; }));
  locker.Release(0, 10);
  EXPECT_TRUE(locker.IsIdle());
}

TEST_F(RangeSetLockerTest, YoungerWaiterPassesWhenFree) {
  RangeSetLocker locker(ed_);
  ASSERT_TRUE(locker.TryAcquire(nullptr, R({{0, 10}, {20, 10}})));
  std::atomic<int> w1{0}, w2{0};
  locker.Acquire(nullptr, R({{0, 5}, {20, 10}}), [&] { ++w1; });
  locker.Acquire(nullptr, R({{5, 5}}), [&] { ++w2; });
  // Frees [0, 10), but the first waiter also needs [20, 30) and takes nothing. The second wants
  // only [5, 10), which no older waiter overlaps, so it passes.
  locker.Release(0, 10);
  ASSERT_TRUE(Eventually([&] { return w2 == 1; }));
  Drain();
  EXPECT_EQ(w1.load(), 0);
  // A waiter held back only by [20, 30) blocks TryAcquire of [0, 5).
  EXPECT_FALSE(locker.TryAcquire(R({{0, 5}}), nullptr));
  locker.Release(20, 10);
  ASSERT_TRUE(Eventually([&] { return w1 == 1; }));
  locker.Release(R({{0, 10}, {20, 10}}));
  EXPECT_TRUE(locker.IsIdle());
}

TEST_F(RangeSetLockerTest, PartialReleaseSplitsHold) {
  RangeSetLocker locker(ed_);
  ASSERT_TRUE(locker.TryAcquire(nullptr, R({{0, 10}})));
  std::atomic<int> w{0};
  locker.Acquire(nullptr, R({{3, 1}}), [&] { ++w; });
  // Leaves [0, 2) and [5, 10) of the old hold and frees [2, 5) for the waiter on [3, 4), so three
  // holds remain.
  locker.Release(2, 3);
  ASSERT_TRUE(Eventually([&] { return w == 1; }));
  auto held = locker.GetAllLockedOrWaitingRanges(true);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].offset, 0);
  EXPECT_EQ(held[0].length, 2);
  EXPECT_EQ(held[1].offset, 3);
  EXPECT_EQ(held[2].offset, 5);
  EXPECT_EQ(held[2].length, 5);
  for (auto& h : held) EXPECT_TRUE(h.exclusive);
  locker.Release(R({{0, 2}, {3, 1}, {5, 5}}));
  EXPECT_TRUE(locker.IsIdle());
}

TEST_F(RangeSetLockerTest, UnlockedReleases) {
  RangeSetLocker locker(ed_);
  ASSERT_TRUE(locker.TryAcquire(nullptr, R({{0, 4}})));
  // The hold covers 4 of the 10, and the rest, offset 4 size 6, trips the check. The death test
  // runs in a child process, so the parent still holds [0, 4) for the next call.
  EXPECT_DEATH(locker.Release(0, 10),
               "Attempting to release a range starting at 4,  size 6 when it is not locked.");
  locker.Release(0, 10, true);
  EXPECT_TRUE(locker.IsIdle());
}

TEST_F(RangeSetLockerTest, BlockingAcquire) {
  RangeSetLocker locker(ed_);
  ASSERT_TRUE(locker.TryAcquire(R({{0, 10}}), nullptr));
  ASSERT_TRUE(locker.TryAcquire(R({{0, 10}}), nullptr));
  std::atomic<bool> got{false};
  std::thread t([&] {
    locker.Acquire(nullptr, R({{0, 10}}));
    got = true;
  });
  // Waits until the thread is queued; if both releases ran first, its request would be granted
  // without blocking.
  ASSERT_TRUE(Eventually([&] { return locker.GetAllLockedOrWaitingRanges(false).size() == 1; }));
  locker.Release(0, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(got.load());
  locker.Release(0, 10);
  t.join();
  locker.Release(0, 10);
}

TEST_F(RangeSetLockerTest, LockerIdsAndProgress) {
  std::atomic<int64_t> now{1000000};
  RangeSetLocker locker(ed_, true, [&] { return now.load(); });
  int64_t id = -1;
  EXPECT_TRUE(locker.TryAcquire(nullptr, R({{0, 10}}), &id));
  EXPECT_EQ(id, 0);
  int64_t refused = -1;
  EXPECT_FALSE(locker.TryAcquire(nullptr, R({{0, 10}}), &refused));
  EXPECT_EQ(refused, -1);
  EXPECT_TRUE(locker.TryAcquire(nullptr, R({{20, 10}}), &id));
  EXPECT_EQ(id, 2);
  std::atomic<int> a{0}, b{0}, d{0};
  std::atomic<int64_t> a_id{-1};
  locker.Acquire(nullptr, R({{5, 10}}), [&](int64_t i) { a_id = i; }, [&] { ++a; });
  locker.Acquire(R({{20, 10}}), nullptr, [](int64_t) {}, [&] { ++b; });
  locker.Acquire(R({{12, 2}}), nullptr, [](int64_t) {}, [&] { ++d; });
  // The record was stamped at 1000000, so now exactly 10000000 microseconds have passed, the
  // default interval of 10 seconds, and the report is due.
  now += 10 * 1000000;
  locker.ReportProgress(0);
  locker.ReportProgress(0);  // not due again
  // The waiter behind a meets the locker's [0, 10) directly; the one behind d, for [12, 14),
  // counts through the queued [5, 15). The one behind b waits on locker 2 and gets no call.
  ASSERT_TRUE(Eventually([&] { return a == 1 && d == 1; }));
  Drain();
  Drain();
  EXPECT_EQ(a.load(), 1);
  EXPECT_EQ(d.load(), 1);
  EXPECT_EQ(b.load(), 0);
  // Partial release by id keeps the rest of the record.
  locker.Release(0, R({{0, 5}}), false);
  Drain();
  EXPECT_EQ(a_id.load(), -1);
  locker.Release(0, nullptr, false);
  ASSERT_TRUE(Eventually([&] { return a_id.load() == 3; }));
  locker.Release(99, R({{20, 10}}), false);  // no record: nothing happens
  EXPECT_FALSE(locker.IsIdle());
  locker.Release(2, nullptr, false);
  locker.Release(a_id.load(), nullptr, false);
  Drain();
  // Ids 4 and 5 were granted by the two releases above and still hold their ranges; ids without a
  // record are ignored.
  for (int64_t i = 0; i < 10; ++i) locker.Release(i, nullptr, true);
  EXPECT_TRUE(locker.IsIdle());
  // Releasing locker 2 made b's progress due; that callback may still be on
  // a worker, so stop the workers before the counters go out of scope.
  ed_->Shutdown();
}

// Without tracking, ids are handed back but name no record.
TEST_F(RangeSetLockerTest, UntrackedIdsReleaseAndReportNothing) {
  RangeSetLocker locker(ed_);
  std::atomic<int64_t> got{-2};
  std::atomic<int> progress{0};
  locker.Acquire(nullptr, R({{0, 10}}), [&](int64_t i) { got = i; }, [&] { ++progress; });
  ASSERT_TRUE(Eventually([&] { return got.load() == 0; }));
  std::atomic<int64_t> waiter{-2};
  locker.Acquire(nullptr, R({{5, 10}}), [&](int64_t i) { waiter = i; }, [&] { ++progress; });
  locker.ReportProgress(0);
  // Finds no record and returns, so the hold stays and the waiter isn't granted; only the release
  // by ranges below frees it.
  locker.Release(0, R({{0, 10}}), false);
  Drain();
  EXPECT_EQ(waiter.load(), -2);
  EXPECT_EQ(progress.load(), 0);
  EXPECT_EQ(locker.GetAllLockedOrWaitingRanges(true).size(), 1u);
  locker.Release(R({{0, 10}}));
  ASSERT_TRUE(Eventually([&] { return waiter.load() == 1; }));
  locker.Release(R({{5, 10}}));
  EXPECT_TRUE(locker.IsIdle());
}

// With the interval at 0 every report is due.
TEST_F(RangeSetLockerTest, ZeroIntervalReportsEveryTime) {
  const int64_t saved = FLAGS_range_set_locker_progress_cb_interval_secs;
  FLAGS_range_set_locker_progress_cb_interval_secs = 0;
  // The clock stands still at 5, so the elapsed time is 0, which is not below an interval of 0.
  RangeSetLocker locker(ed_, true, [] { return int64_t{5}; });
  int64_t id = -1;
  ASSERT_TRUE(locker.TryAcquire(nullptr, R({{0, 10}}), &id));
  std::atomic<int> progress{0};
  locker.Acquire(R({{0, 1}}), nullptr, [](int64_t) {}, [&] { ++progress; });
  locker.ReportProgress(id);
  locker.ReportProgress(id);
  ASSERT_TRUE(Eventually([&] { return progress.load() == 2; }));
  locker.Release(id, nullptr, false);
  Drain();
  for (int64_t i = 0; i < 3; ++i) locker.Release(i, nullptr, true);
  // The release by id reports too.
  EXPECT_TRUE(Eventually([&] { return progress.load() == 3; }));
  FLAGS_range_set_locker_progress_cb_interval_secs = saved;
  ed_->Shutdown();
}

// Stress: a stream of shared requests does not starve a queued exclusive one.
TEST_F(RangeSetLockerTest, SharedStreamDoesNotStarveExclusive) {
  RangeSetLocker locker(ed_);
  std::atomic<bool> stop{false};
  std::atomic<int> shared_grants{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // The ranges run from [0, 10) to [15, 25) and neighbours overlap. The exclusive request for
      // [0, 40) must wait for them all, while its queued entry turns new readers away.
      auto mine = R({{t * 5, 10}});
      while (!stop) {
        if (locker.TryAcquire(mine, nullptr)) {
          ++shared_grants;
          std::this_thread::yield();
          locker.Release(mine);
        }
      }
    });
  }
  while (shared_grants < 100) std::this_thread::yield();
  for (int round = 0; round < 20; ++round) {
    Trigger got;
    locker.Acquire(nullptr, R({{0, 40}}), [&] { got.Invoke(); });
    got.Wait();
    // A reader counts its grant before releasing it, so all earlier grants are in the count by
    // now, and the exclusive hold refuses new ones until the release.
    const int before = shared_grants;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_EQ(shared_grants.load(), before);
    locker.Release(0, 40);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(locker.IsIdle());
}

}  // namespace
}  // namespace tarvex::thread
