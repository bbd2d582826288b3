#include "zentor/server/paxos/testing/paxos_group.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zentor/server/paxos/base/config.h"

namespace tarvex::zentor::server_paxos::testing {
namespace {

// One run: a group grows its view, then takes three waves of values from
// its master under light faults; between the waves a follower is cut off
// or stopped, and then brought back.
struct Scenario {
  const char* name;
  int nodes;
  enum Event { kNone, kCutFollower, kRestartFollower } event;
};

class PaxosGroupTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    FLAGS_zentor_process_restart_time_ms = 500;
    FLAGS_zentor_network_rtt_ms = 4000;
    seed_ = FaultSchedule::SeedFromEnvOrClock();
    schedule_ = std::make_shared<FaultSchedule>(seed_);
    // Printed first, so that a run ended by a fatal check can be replayed.
    std::cerr << "fault schedule seed " << seed_ << "\n";
  }
  void TearDown() override {
    if (HasFailure()) {
      ADD_FAILURE() << "fault schedule seed " << seed_ << "; replay with " << FaultSchedule::kSeedEnv << "="
                    << seed_;
    }
  }

  // Submits `count` values to the master and waits for all of them.
  void SubmitWave(PaxosGroup* group, int64_t master, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      auto value = BulkClientValue("value-" + std::to_string(i));
      const std::string bytes = ValueBytes(*value);
      group->node(master).controller->Submit(value, [this, bytes](int64_t instance) {
        std::lock_guard<std::mutex> l(mu_);
        told_[instance] = bytes;
      });
    }
    ASSERT_TRUE(PaxosGroup::WaitFor(
        [&] {
          std::lock_guard<std::mutex> l(mu_);
          return static_cast<int>(told_.size()) == first + count;
        },
        20000));
  }

  gflags::FlagSaver saver_;
  uint64_t seed_ = 0;
  std::shared_ptr<FaultSchedule> schedule_;
  std::mutex mu_;
  std::map<int64_t, std::string> told_;  // instance -> value bytes
};

TEST_P(PaxosGroupTest, NodesAgreeOnEveryChosenValue) {
  const Scenario& scenario = GetParam();
  PaxosGroup group(scenario.nodes, schedule_);
  group.StartAll();
  // The master's health checks grow the view to every node.
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        const int64_t m = group.master();
        return m > 0 && static_cast<int>(group.ViewOf(m).size()) == scenario.nodes;
      },
      30000))
      << "master " << group.master();
  const int64_t master = group.master();
  const int64_t follower = master == group.size() ? 1 : group.size();

  schedule_->SetDefault(LinkFaults::Light());
  constexpr int kWave = 10;
  ASSERT_NO_FATAL_FAILURE(SubmitWave(&group, master, 0, kWave));
  if (scenario.event == Scenario::kCutFollower) schedule_->CutNode(group.node(follower).link_name, true);
  if (scenario.event == Scenario::kRestartFollower) group.Stop(follower);
  ASSERT_NO_FATAL_FAILURE(SubmitWave(&group, master, kWave, kWave));
  if (scenario.event == Scenario::kCutFollower) {
    // Cut off, the follower learnt nothing of the second wave.
    std::lock_guard<std::mutex> l(mu_);
    auto range = group.RangeOf(follower);
    ASSERT_TRUE(range);
    EXPECT_LT(range->max_chosen_instance(), told_.rbegin()->first);
    schedule_->CutNode(group.node(follower).link_name, false);
  }
  if (scenario.event == Scenario::kRestartFollower) group.Start(follower);
  ASSERT_NO_FATAL_FAILURE(SubmitWave(&group, master, 2 * kWave, kWave));
  schedule_->SetDefault(LinkFaults());
  EXPECT_GT(schedule_->counts().requests, 0);
  EXPECT_EQ(group.master(), master) << "mastership moved";

  int64_t max_told = -1;
  {
    std::lock_guard<std::mutex> l(mu_);
    max_told = told_.rbegin()->first;
  }
  // Every node catches up to the last value told, the returning one too.
  EXPECT_TRUE(PaxosGroup::WaitFor(
      [&] {
        for (int64_t id = 1; id <= group.size(); ++id) {
          auto range = group.RangeOf(id);
          if (!range || range->max_chosen_instance() < max_told) return false;
        }
        return true;
      },
      15000));

  std::map<int64_t, std::map<int64_t, std::string>> chosen;  // node -> instance -> bytes
  for (int64_t id = 1; id <= group.size(); ++id) {
    auto range = group.RangeOf(id);
    ASSERT_TRUE(range);
    chosen[id] = group.ChosenOf(id, range->min_chosen_instance(), range->max_chosen_instance());
    // No gap below the chosen range's top.
    EXPECT_EQ(static_cast<int64_t>(chosen[id].size()),
              range->max_chosen_instance() - range->min_chosen_instance() + 1)
        << "node " << id;
  }
  // A chosen value is the same on every node that has it.
  std::map<int64_t, std::string> agreed;
  for (const auto& [id, values] : chosen) {
    for (const auto& [instance, bytes] : values) {
      auto [it, inserted] = agreed.emplace(instance, bytes);
      EXPECT_TRUE(inserted || it->second == bytes) << "instance " << instance << " differs on node " << id;
    }
  }
  // Every submitter told (true, instance) finds its value there.
  std::lock_guard<std::mutex> l(mu_);
  for (const auto& [instance, bytes] : told_) {
    auto it = agreed.find(instance);
    ASSERT_TRUE(it != agreed.end()) << "instance " << instance;
    EXPECT_EQ(it->second, bytes) << "instance " << instance;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PaxosGroupTest,
                         ::testing::Values(Scenario{"three", 3, Scenario::kNone},
                                           Scenario{"three_cut_follower", 3, Scenario::kCutFollower},
                                           Scenario{"three_restart_follower", 3, Scenario::kRestartFollower},
                                           Scenario{"five", 5, Scenario::kNone}),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing
