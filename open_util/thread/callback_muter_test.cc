/*
 * Exercises muting, tracking and waiting, first on one thread and then across several. The
 * single-threaded tests read the thread and execution counts from inside running callbacks. The
 * threaded ones hold a callback open, or call it in a loop, while the main thread mutes and waits.
 * Two tests reach into internals: the crash flag, and the per-thread map that has to stay bounded.
 */
#include "open_util/thread/callback_muter.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

DECLARE_string(callback_muter_crash_on_spin_file_pattern);

namespace tarvex::thread {
namespace {

TEST(CallbackMuterTest, MutedCallbacksDoNothing) {
  CallbackMuter muter;
  int calls = 0;
  std::function<void()> cb = [&] { ++calls; };
  muter.Wrap(&cb);
  std::function<void(int)> typed = [&](int v) { calls += v; };
  muter.Wrap(&typed);
  Function<void()> unique = [&] { calls += 100; };
  muter.Wrap(&unique);
  cb();
  typed(10);
  // 1 from cb plus 10 from typed; unique would add 100, but it is first called after muting.
  EXPECT_EQ(calls, 11);
  muter.MuteCallbacks();
  EXPECT_TRUE(muter.CallbacksMuted());
  cb();
  typed(10);
  unique();
  EXPECT_EQ(calls, 11);
  muter.WaitForCompletion(__FILE__, __LINE__);
}

TEST(CallbackMuterTest, WrapperOutlivesMuter) {
  std::function<void()> cb = [] {};
  {
    CallbackMuter muter;
    muter.Wrap(&cb);
    muter.MuteCallbacks();
  }
  cb();  // safe: the state is shared with the wrapper
}

TEST(CallbackMuterTest, WrapEmptyIsFatal) {
  CallbackMuter muter;
  std::function<void()> empty;
  // The pattern is a regular expression matched against the text of the CHECK condition, so the
  // asterisk is escaped.
  EXPECT_DEATH(muter.Wrap(&empty), "Check failed: cb_ptr && \\*cb_ptr");
  Function<void()> unique;
  EXPECT_DEATH(muter.Wrap(&unique), "Check failed: cb && \\*cb");
}

TEST(CallbackMuterTest, WaitInsideOwnCallbackAndNesting) {
  CallbackMuter muter;
  std::function<void()> inner = [&] {
    // Outer and inner are two executions on a single thread.
    EXPECT_EQ(muter.CurrentThreadTrackedExecutions(), 2);
    EXPECT_EQ(muter.TrackedThreads(), 1);
  };
  muter.Wrap(&inner);
  std::function<void()> outer = [&] {
    inner();
    muter.WaitForCompletion(__FILE__, __LINE__);  // does not wait for itself
  };
  muter.Wrap(&outer);
  outer();
  EXPECT_EQ(muter.TrackedThreads(), 0);
  EXPECT_EQ(muter.CurrentThreadTrackedExecutions(), 0);
}

TEST(CallbackMuterTest, UntrackOutermost) {
  CallbackMuter muter;
  std::function<void()> cb = [&] {
    EXPECT_EQ(muter.TrackedThreads(), 1);
    muter.UntrackOutermost();
    // The callback is still running but no longer counted; the final check shows that the
    // tracker's destructor does not subtract again.
    EXPECT_EQ(muter.TrackedThreads(), 0);
  };
  muter.Wrap(&cb);
  cb();
  EXPECT_EQ(muter.TrackedThreads(), 0);
}

TEST(CallbackMuterTest, WaitsForOtherThread) {
  CallbackMuter muter;
  std::atomic<bool> inside{false}, left{false};
  std::function<void()> cb = [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    left = true;
  };
  muter.Wrap(&cb);
  std::thread t(cb);
  while (!inside) std::this_thread::yield();
  // The loop above has seen inside set, so the callback is already tracked and the wait has
  // something to wait for.
  muter.MuteCallbacks();
  muter.WaitForCompletion(__FILE__, __LINE__);
  EXPECT_TRUE(left.load());
  t.join();
}

TEST(CallbackMuterTest, CrashPatternStopsSleepingWait) {
  EXPECT_DEATH(
      {
        CallbackMuter muter;
        std::atomic<bool> inside{false};
        std::function<void()> cb = [&] {
          inside = true;
          // Long enough to outlast the 1000 spins and the yield, so the waiter reaches the pattern
          // check. The flag is changed only in the death test's child process.
          std::this_thread::sleep_for(std::chrono::seconds(2));
        };
        muter.Wrap(&cb);
        std::thread t(cb);
        t.detach();
        while (!inside) std::this_thread::yield();
        FLAGS_callback_muter_crash_on_spin_file_pattern = "muter_test";
        muter.WaitForCompletion("dir/callback_muter_test.cc", 7);
      },
      "Waiting for completion of other threads in file=dir/callback_muter_test.cc line=7");
}

TEST(CallbackMuterTest, SweepsEmptyEntries) {
  std::vector<std::unique_ptr<CallbackMuter>> muters;
  for (int i = 0; i < 600; ++i) {
    // Keeping the muters alive gives each state its own address, and so its own map entry. From an
    // empty map, the 513th call sweeps all entries and the remaining 87 calls leave 87.
    muters.push_back(std::make_unique<CallbackMuter>());
    std::function<void()> cb = [] {};
    muters.back()->Wrap(&cb);
    cb();
  }
  EXPECT_LT(CallbackMuter::WrapperState::muter_track_count_map_.size(), 600u);
}

// Stress: once MuteCallbacks and WaitForCompletion have returned, no wrapped
// callback runs, whatever the other threads do.
TEST(CallbackMuterTest, NeverRunsAfterMuteAndWait) {
  for (int round = 0; round < 50; ++round) {
    auto muter = std::make_unique<CallbackMuter>();
    std::atomic<bool> done{false};
    std::atomic<int> after{0};
    std::function<void()> cb = [&] {
      if (done) ++after;
    };
    muter->Wrap(&cb);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      // Each thread calls its own copy of the wrapper, and the copies share one state.
      callers.emplace_back([&, cb] {
        while (!stop) cb();
      });
    }
    // Lets the callers get going, so that muting has a chance to land in the middle of a call.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    muter->MuteCallbacks();
    muter->WaitForCompletion(__FILE__, __LINE__);
    // Set only after the wait, so a callback body that still ran would be counted in after.
    done = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    stop = true;
    // The threads hold references to locals of this round and must end before it does.
    for (auto& t : callers) t.join();
    EXPECT_EQ(after.load(), 0);
  }
}

}  // namespace
}  // namespace tarvex::thread
