#include "zentor/server/paxos/testing/paxos_group.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/paxos/WAL_paxos.h"
#include "zentor/server/paxos/base/config.h"

namespace tarvex::zentor::server_paxos::testing {
namespace {

// Shortened timings and a seeded fault schedule, its seed printed first
// (a fatal check in a node ends the whole process) and again on failure.
class SeededGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLAGS_zentor_process_restart_time_ms = 500;
    // No run here cuts off the master, so its lease may be long: a renewal
    // not chosen within half of the round trip ends the master, and on a
    // loaded machine five nodes in one process can take seconds for one.
    FLAGS_zentor_network_rtt_ms = 12000;
    seed_ = FaultSchedule::SeedFromEnvOrClock();
    schedule_ = std::make_shared<FaultSchedule>(seed_);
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

using PaxosGroupWalTest = SeededGroupTest;

// One run: a group grows its view, then takes three waves of values from
// its master under light faults; between the waves a follower is cut off
// or stopped, and then brought back.
struct Scenario {
  const char* name;
  int nodes;
  enum Event { kNone, kCutFollower, kRestartFollower } event;
};

class PaxosGroupTest : public SeededGroupTest, public ::testing::WithParamInterface<Scenario> {
 protected:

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

  std::map<int64_t, NodeChosen> chosen;
  for (int64_t id = 1; id <= group.size(); ++id) {
    auto range = group.RangeOf(id);
    ASSERT_TRUE(range);
    NodeChosen& c = chosen[id];
    c.min_chosen = range->min_chosen_instance();
    c.max_chosen = range->max_chosen_instance();
    c.values = group.ChosenOf(id, c.min_chosen, c.max_chosen);
  }
  std::lock_guard<std::mutex> l(mu_);
  for (const std::string& fault : CheckAgreement(chosen, told_)) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PaxosGroupTest,
                         ::testing::Values(Scenario{"three", 3, Scenario::kNone},
                                           Scenario{"three_cut_follower", 3, Scenario::kCutFollower},
                                           Scenario{"three_restart_follower", 3, Scenario::kRestartFollower},
                                           Scenario{"five", 5, Scenario::kNone}),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The write-ahead log written through the master's controller is read back
// in full by a log recovering over another node's controller.
TEST_F(PaxosGroupWalTest, LogWrittenOnTheMasterRecoversOnAnotherNode) {
  PaxosGroup group(3, schedule_);
  group.StartAll();
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        const int64_t m = group.master();
        return m > 0 && group.ViewOf(m).size() == 3;
      },
      30000));
  const int64_t master = group.master();
  const int64_t other = master == 1 ? 2 : 1;
  schedule_->SetDefault(LinkFaults::Light());

  auto ed = std::make_shared<thread::EventDriver>(1, "wal");
  std::shared_ptr<thread::ClosureRunner> runner =
      thread::EventDriver::EncapsulateComponent(ed, ed->CreateComponent(1, false, "wal"), true);
  // The group owns the controllers; the logs only borrow them.
  auto borrow = [&group](int64_t id) {
    return std::shared_ptr<PaxosControllerInterface>(std::shared_ptr<void>(), group.node(id).controller.get());
  };
  using storage::WriteAheadLog;
  WriteAheadLog::Params params;
  params.crash_on_error = true;
  using Records = std::vector<std::pair<std::string, bool>>;
  auto recover = [](WriteAheadLog* log) {
    auto records = std::make_shared<Records>();
    auto done = std::make_shared<std::promise<WriteAheadLog::Error>>();
    auto result = done->get_future();
    log->InitiateRecovery(
        [records](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint) {
          records->emplace_back(payload->ToString(), is_checkpoint);
        },
        [done](WriteAheadLog::Error e) { done->set_value(e); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "recovery did not end within 20 s";
      return *records;
    }
    EXPECT_EQ(result.get(), WriteAheadLog::kNoError);
    return *records;
  };

  Records expected;
  {
    auto wal = std::make_unique<WriteAheadLog>(std::make_shared<WALPaxos>(runner, borrow(master)), params);
    EXPECT_TRUE(recover(wal.get()).empty());
    std::atomic<int> ok{0};
    auto count = [&ok](WriteAheadLog::Error e) {
      if (e == WriteAheadLog::kNoError) ++ok;
    };
    for (int i = 0; i < 10; ++i) wal->AddDeltaRecord(ZeroCopyBuffer::FromString("old-" + std::to_string(i)), count);
    ASSERT_TRUE(wal->StartCheckpoint(true, count));
    wal->AddCheckpointRecord(ZeroCopyBuffer::FromString("ckpt-1"), count);
    wal->AddCheckpointRecord(ZeroCopyBuffer::FromString("ckpt-2"), count);
    wal->AddDeltaRecord(ZeroCopyBuffer::FromString("during"), count);
    wal->FinalizeCheckpoint(count);
    for (int i = 0; i < 10; ++i) wal->AddDeltaRecord(ZeroCopyBuffer::FromString("new-" + std::to_string(i)), count);
    ASSERT_TRUE(PaxosGroup::WaitFor([&ok] { return ok.load() == 10 + 1 + 2 + 1 + 1 + 10; }, 20000));
    expected = {{"ckpt-1", true}, {"ckpt-2", true}, {"during", false}};
    for (int i = 0; i < 10; ++i) expected.emplace_back("new-" + std::to_string(i), false);
  }
  schedule_->SetDefault(LinkFaults());
  auto top = group.RangeOf(master);
  ASSERT_TRUE(top);
  ASSERT_TRUE(PaxosGroup::WaitFor(
      [&] {
        auto range = group.RangeOf(other);
        return range && range->max_chosen_instance() >= top->max_chosen_instance() &&
               range->finalize_checkpoint() >= 0;
      },
      15000));
  auto wal = std::make_unique<WriteAheadLog>(std::make_shared<WALPaxos>(runner, borrow(other)), params);
  EXPECT_EQ(recover(wal.get()), expected);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing
