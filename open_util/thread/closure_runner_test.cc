/*
 * Checks the base class through a stub that discards its closures, then statistics through a real
 * EventDriver. The stub tests pass made-up timestamps to RecordEventStats, so their totals and
 * averages can be worked out by hand. The driver test changes global flags and has to put them
 * back, since the other tests count on the defaults.
 */
#include "open_util/thread/closure_runner.h"

#include <cstdio>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

DECLARE_bool(closure_runner_enable_stats_tracking);
DECLARE_int32(closure_runner_stats_event_sample_one_in);

namespace tarvex::thread {
namespace {

// A runner that only queues into nowhere; enough for the base's behaviour.
class NullRunner : public ClosureRunner {
 public:
  explicit NullRunner(std::string name) : ClosureRunner(std::move(name)) {}
  using ClosureRunner::Add;
  using ClosureRunner::AddUnique;
  // Overriding one overload hides the others of the same name, so the using declarations keep the
  // delayed Add reachable for the fatal test.
  void Add(std::function<void()> fn) override {}
  void AddUnique(Function<void()> fn) override {}
  std::pair<int, bool> MaxConcurrency() const override { return {3, false}; }
};

TEST(ClosureRunnerTest, StatsNamesAndDefaults) {
  NullRunner unnamed("");
  ClosureRunner::Stats stats = unnamed.GetStats(0);
  char expected[64];
  snprintf(expected, sizeof(expected), "unknown_%p", static_cast<const void*>(&unnamed));
  EXPECT_EQ(stats.name, expected);
  EXPECT_EQ(stats.max_threads, 3);
  // The stub does not override NumQueuedEvents, so the base's -1 comes through.
  EXPECT_EQ(stats.queue_size, -1);
  EXPECT_EQ(stats.num_events, 0);
  EXPECT_EQ(stats.events_per_sec, 0);
  // With no samples the divisor is 1, which gives 0 and not NaN.
  EXPECT_EQ(stats.avg_exec_time_usecs, 0);
  EXPECT_FALSE(ClosureRunner::ShouldTrackEventStats());
}

TEST(ClosureRunnerTest, SampledStatsOverWindows) {
  NullRunner runner("r");
  const int64_t now = MonotonicTime::NowUsecs();
  // 50 sampled closures in the last 20 seconds, and 50 more 40 seconds ago.
  for (int i = 0; i < 50; ++i) {
    // Delay 100 and run time 300, against 300 and 200 for the older batch below.
    runner.RecordEventStats(now - 20000000 + i * 1000, now - 20000000 + i * 1000 + 100,
                            now - 20000000 + i * 1000 + 400);
    runner.RecordEventStats(now - 40000000, now - 40000000 + 300, now - 40000000 + 500);
  }
  ClosureRunner::Stats all = runner.GetStats(0);
  EXPECT_EQ(all.num_events, 1000);  // 100 sampled, 1 in 10
  EXPECT_NEAR(all.events_per_sec, 1000 / 60.0, 0.01);
  // (50 * 100 + 50 * 300) / 100 = 200.
  EXPECT_NEAR(all.avg_queuing_delay_usecs, 200, 1);
  // Thirty seconds leaves out the batch from 40 seconds ago, so only the run time of 300 remains
  // in the average.
  ClosureRunner::Stats recent = runner.GetStats(30);
  EXPECT_EQ(recent.num_events, 500);
  EXPECT_NEAR(recent.events_per_sec, 500 / 30.0, 0.01);
  EXPECT_NEAR(recent.avg_exec_time_usecs, 300, 1);
  EXPECT_EQ(runner.GetStats(600).num_events, 1000);
}

TEST(ClosureRunnerTest, BaseDelayedOperationsAreFatal) {
  NullRunner runner("r");
  // With a delay argument this picks the base overload, not the stub's Add.
  EXPECT_DEATH(runner.Add([] {}, 1), "Method not implemented");
  EXPECT_DEATH(runner.Cancel(1), "Method not implemented");
}

TEST(ClosureRunnerTest, DriverComponentStats) {
  EventDriver ed(2, "stats");
  EventDriver::Component* c = ed.CreateComponent(1, false, "serial");
  EXPECT_TRUE(ed.GetComponentStats(0).empty());
  FLAGS_closure_runner_enable_stats_tracking = true;
  // Samples each event and makes the scale factor 1, so num_events can be compared with the 20
  // closures.
  FLAGS_closure_runner_stats_event_sample_one_in = 1;
  Trigger done;
  for (int i = 0; i < 20; ++i) c->Add([&] { done.Invoke(); });
  done.Wait(20);
  // The stats are recorded right after each closure returns.
  ed.Add([&] { done.Invoke(); });
  done.Wait();
  bool found = false;
  // Polls because a closure signals done before its own statistics are recorded.
  for (int attempt = 0; attempt < 1000 && !found; ++attempt) {
    for (const auto& s : ed.GetComponentStats(0)) {
      // The newest interval counts in proportion to its elapsed part.
      if (s.name == "serial" && s.num_events > 0 && s.num_events <= 20) found = true;
    }
  }
  EventDriver::Component* gone = ed.CreateComponent(1, false, "gone");
  ed.DeactivateComponent(gone);
  for (const auto& s : ed.GetComponentStats(0)) EXPECT_NE(s.name, "gone");
  // Restored before the final check; SampledStatsOverWindows relies on one in 10.
  FLAGS_closure_runner_enable_stats_tracking = false;
  FLAGS_closure_runner_stats_event_sample_one_in = 10;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tarvex::thread
