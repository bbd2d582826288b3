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

class PaxosGroupTest : public ::testing::Test {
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

  gflags::FlagSaver saver_;
  uint64_t seed_ = 0;
  std::shared_ptr<FaultSchedule> schedule_;
};

TEST_F(PaxosGroupTest, ThreeNodesAgreeUnderLightFaults) {
  PaxosGroup group(3, schedule_);
  group.StartAll();
  // The master's health checks grow the view to all three nodes.
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        const int64_t m = group.master();
        return m > 0 && group.ViewOf(m).size() == 3;
      },
      30000))
      << "master " << group.master();
  const int64_t master = group.master();

  schedule_->SetDefault(LinkFaults::Light());
  std::mutex mu;
  std::map<int64_t, std::string> told;  // instance -> value bytes
  constexpr int kValues = 30;
  for (int i = 0; i < kValues; ++i) {
    auto value = BulkClientValue("value-" + std::to_string(i));
    const std::string bytes = ValueBytes(*value);
    group.node(master).controller->Submit(value, [&mu, &told, bytes](int64_t instance) {
      std::lock_guard<std::mutex> l(mu);
      told[instance] = bytes;
    });
  }
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        std::lock_guard<std::mutex> l(mu);
        return told.size() == kValues;
      },
      20000));
  schedule_->SetDefault(LinkFaults());
  EXPECT_GT(schedule_->counts().requests, 0);

  int64_t max_told = -1;
  {
    std::lock_guard<std::mutex> l(mu);
    max_told = told.rbegin()->first;
  }
  // Every node catches up to the last value told.
  EXPECT_TRUE(PaxosGroup::WaitFor(
      [&] {
        for (int64_t id = 1; id <= group.size(); ++id) {
          auto range = group.RangeOf(id);
          if (!range || range->max_chosen_instance() < max_told) return false;
        }
        return true;
      },
      10000));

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
  // Every submitter told (true, instance) finds its value there, once.
  std::lock_guard<std::mutex> l(mu);
  for (const auto& [instance, bytes] : told) {
    auto it = agreed.find(instance);
    ASSERT_TRUE(it != agreed.end()) << "instance " << instance;
    EXPECT_EQ(it->second, bytes) << "instance " << instance;
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing
