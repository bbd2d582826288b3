#include "zentor/server/paxos/testing/forked_paxos_group.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvex::zentor::server_paxos::testing {
namespace {

// One run: the view grows to every node, then waves of values go to the
// master under the row's faults, with the row's event between them.
struct Row {
  const char* name;
  int nodes;
  LinkFaults faults;
  // Sets the lease: a master ends itself when a renewal is not chosen
  // within half of it. On a loaded machine a renewal can wait over a
  // second behind a view round or slow syncs, so no row goes below 4000.
  int64_t network_rtt_ms;
  enum Event {
    kCutMaster,              // cut off under load; restarted cut-free later
    kKillMaster,             // SIGKILL under load; restarted
    kNone,                   // faults only
    kCutFollowerThenMaster,  // a follower cut for a wave, then the master
    kPauseMaster,            // SIGSTOP under load past its lease; resumed
                             // (quiet links: two nodes are left, and a lost
                             // message ends the new master's renewal)
  } event;
};

constexpr int kWave = 10;
constexpr int kWindow = 4;  // values in flight at once

class ForkedPaxosGroupTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    seed_ = FaultSchedule::SeedFromEnvOrClock();
    std::cerr << "fault schedule seed " << seed_ << "\n";
    ForkedGroupOptions options;
    options.nodes = GetParam().nodes;
    options.seed = seed_;
    options.network_rtt_ms = GetParam().network_rtt_ms;
    options.restart_time_ms = 500;
    group_ = std::make_unique<ForkedPaxosGroup>(options);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::string files;
      for (const std::string& f : group_->SaveOutputs("/tmp/forked_paxos_group_" + std::to_string(seed_) + "_")) {
        files += " " + f;
      }
      ADD_FAILURE() << "fault schedule seed " << seed_ << "; replay with " << FaultSchedule::kSeedEnv << "="
                    << seed_ << "\n"
                    << group_->Pending() << "\nthe nodes' output:" << files;
    }
  }

  int64_t Limit() const { return 4 * (GetParam().network_rtt_ms + 500) + 10000; }

  // Waits for a running master other than `not_node`.
  int64_t WaitForMaster(int64_t not_node) {
    const bool found = group_->WaitFor(
        [&] {
          const int64_t m = group_->master();
          return m > 0 && m != not_node;
        },
        Limit());
    EXPECT_TRUE(found) << "no new master; " << group_->Pending();
    return found ? group_->master() : -1;
  }

  // Sends `count` values to the master, kWindow at a time, without waiting
  // for the last ones; gives their tags.
  std::vector<int64_t> SubmitAsync(int64_t master, int count) {
    std::vector<int64_t> tags;
    for (int i = 0; i < count; ++i) tags.push_back(group_->Submit(master, "v" + std::to_string(next_value_++)));
    return tags;
  }

  // Has `count` values told chosen, each sent to the master of the moment;
  // values sent to a master that ended are unknown, and more are sent.
  void Wave(int count) {
    int told = 0;
    std::vector<int64_t> in_flight;
    const int64_t deadline = ForkedPaxosGroup::NowNs() + Limit() * 1'000'000;
    while (told < count) {
      ASSERT_LT(ForkedPaxosGroup::NowNs(), deadline) << "wave of " << count << " stuck at " << told << "; "
                                                     << group_->Pending();
      const int64_t master = group_->master();
      if (master < 0) {
        ASSERT_GT(WaitForMaster(-1), 0);
        continue;
      }
      while (static_cast<int>(in_flight.size()) < kWindow && told + static_cast<int>(in_flight.size()) < count) {
        in_flight.push_back(SubmitAsync(master, 1)[0]);
      }
      group_->WaitFor(
          [&] {
            for (int64_t tag : in_flight) {
              if (group_->submissions().at(tag).state != ForkedPaxosGroup::Submission::kPending) return true;
            }
            return false;
          },
          200);
      std::vector<int64_t> still;
      for (int64_t tag : in_flight) {
        const auto state = group_->submissions().at(tag).state;
        if (state == ForkedPaxosGroup::Submission::kTold) ++told;
        if (state == ForkedPaxosGroup::Submission::kPending) still.push_back(tag);
      }
      in_flight = std::move(still);
    }
  }

  int64_t MaxTold() {
    const auto told = group_->Told();
    return told.empty() ? -1 : told.rbegin()->first;
  }

  // The cut-off master ends itself through the lease manager's fatal check
  // before any other node's bid succeeds.
  void ExpectLeaseEnd(int64_t old_master) {
    ASSERT_TRUE(group_->WaitFor([&] { return !group_->running(old_master); }, Limit()))
        << "cut-off master " << old_master << " still runs; " << group_->Pending();
    const ForkedPaxosGroup::End end = group_->last_end(old_master);
    EXPECT_TRUE(end.fatal);
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGABRT) << "status " << end.status;
    const std::string why = "Lease renewal of node " + std::to_string(old_master) + " was not chosen within";
    EXPECT_NE(group_->Output(old_master).find(why), std::string::npos)
        << "not the lease manager's end:\n"
        << group_->Output(old_master).substr(group_->Output(old_master).size() > 4000
                                                 ? group_->Output(old_master).size() - 4000
                                                 : 0);
    const int64_t next = WaitForMaster(old_master);
    ASSERT_GT(next, 0);
    for (const auto& m : group_->masterships()) {
      if (m.node == next) {
        EXPECT_GT(m.from_ns, end.at_ns) << "node " << next << " became master before node " << old_master
                                        << "'s lease ended";
      }
    }
  }

  // Restarts node id and has it catch up without taking mastership over:
  // it becomes master only once the master of its restart has ended.
  // The master cut off with a wave in flight: it ends, a new master takes
  // the next wave, and the old one comes back on its directory.
  void CutMasterUnderLoad(int64_t master) {
    SubmitAsync(master, kWave);
    group_->Cut(master, true);
    ASSERT_NO_FATAL_FAILURE(ExpectLeaseEnd(master));
    ASSERT_NO_FATAL_FAILURE(Wave(kWave));
    group_->Cut(master, false);
    ASSERT_NO_FATAL_FAILURE(RestartAndCatchUp(master));
  }

  void RestartAndCatchUp(int64_t id) {
    const int64_t master = group_->master();
    const int64_t restarted_ns = ForkedPaxosGroup::NowNs();
    std::string why;
    ASSERT_TRUE(group_->Start(id, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(Wave(kWave));
    const int64_t top = MaxTold();
    EXPECT_TRUE(group_->WaitFor([&] { return group_->MaxChosen(id) >= top; }, Limit()))
        << "node " << id << " did not catch up to " << top << "; " << group_->Pending();
    // The end of the mastership that ran at the restart.
    int64_t master_until = ForkedPaxosGroup::kOpen;
    for (const auto& m : group_->masterships()) {
      if (m.node == master && m.from_ns <= restarted_ns && m.to_ns >= restarted_ns) master_until = m.to_ns;
    }
    if (master_until != ForkedPaxosGroup::kOpen) std::cerr << "master " << master << " ended meanwhile\n";
    for (const auto& m : group_->masterships()) {
      if (m.node == id && m.from_ns > restarted_ns) {
        EXPECT_GT(m.from_ns, master_until) << "restarted node " << id << " took mastership from node " << master;
      }
    }
  }

  uint64_t seed_ = 0;
  std::unique_ptr<ForkedPaxosGroup> group_;
  int next_value_ = 0;
};

TEST_P(ForkedPaxosGroupTest, GroupAgreesAndMastershipMovesSafely) {
  const Row& row = GetParam();
  std::string why;
  ASSERT_TRUE(group_->StartAll(&why)) << why;
  ASSERT_TRUE(group_->WaitFor(
      [&] {
        const int64_t m = group_->master();
        return m > 0 && static_cast<int>(group_->View(m).size()) == row.nodes;
      },
      Limit()))
      << "the view did not grow; " << group_->Pending();
  group_->SetFaults(row.faults);
  ASSERT_NO_FATAL_FAILURE(Wave(kWave));
  const int64_t master = group_->master();

  switch (row.event) {
    case Row::kCutMaster: {
      ASSERT_NO_FATAL_FAILURE(CutMasterUnderLoad(master));
      break;
    }
    case Row::kKillMaster: {
      const std::vector<int64_t> tags = SubmitAsync(master, kWave);
      // Mid-load: some of the values told, others not yet.
      ASSERT_TRUE(group_->WaitFor(
          [&] { return group_->submissions().at(tags[2]).state != ForkedPaxosGroup::Submission::kPending; },
          Limit()));
      group_->Kill(master);
      ASSERT_GT(WaitForMaster(master), 0);
      ASSERT_NO_FATAL_FAILURE(Wave(kWave));
      ASSERT_NO_FATAL_FAILURE(RestartAndCatchUp(master));
      break;
    }
    case Row::kNone:
      ASSERT_NO_FATAL_FAILURE(Wave(2 * kWave));
      break;
    case Row::kPauseMaster: {
      // It stands still, timers and all, while another node wins and takes
      // a wave; resumed, it gets nothing more chosen and ends.
      const std::vector<int64_t> tags = SubmitAsync(master, kWave);
      ASSERT_TRUE(group_->WaitFor(
          [&] { return group_->submissions().at(tags[2]).state != ForkedPaxosGroup::Submission::kPending; },
          Limit()));
      group_->Pause(master, true);
      const int64_t next = WaitForMaster(master);
      ASSERT_GT(next, 0);
      ASSERT_NO_FATAL_FAILURE(Wave(kWave));
      group_->Pause(master, false);
      ASSERT_TRUE(group_->WaitFor([&] { return !group_->running(master); }, Limit()))
          << "resumed master " << master << " still runs; " << group_->Pending();
      const ForkedPaxosGroup::End end = group_->last_end(master);
      EXPECT_TRUE(end.fatal && std::regex_search(end.fatal_line, ForkedPaxosGroup::FailStop()))
          << "status " << end.status << ": " << end.fatal_line;
      std::cerr << "resumed master ended: " << end.fatal_line << "\n";
      // Its process outlived the other's win: masterships overlap in time.
      for (const auto& m : group_->masterships()) {
        if (m.node == next && m.to_ns == ForkedPaxosGroup::kOpen) {
          EXPECT_LT(m.from_ns, end.at_ns);
        }
      }
      ASSERT_NO_FATAL_FAILURE(RestartAndCatchUp(master));
      break;
    }
    case Row::kCutFollowerThenMaster: {
      const int64_t follower = master == row.nodes ? 1 : row.nodes;
      group_->Cut(follower, true);
      ASSERT_NO_FATAL_FAILURE(Wave(kWave));
      EXPECT_LT(group_->MaxChosen(follower), MaxTold()) << "a cut-off follower learnt values";
      group_->Cut(follower, false);
      ASSERT_NO_FATAL_FAILURE(CutMasterUnderLoad(master));
      break;
    }
  }

  // Quiet links; every node back and caught up, then the cross-node checks.
  group_->SetFaults(LinkFaults());
  for (int64_t id = 1; id <= row.nodes; ++id) {
    if (!group_->running(id)) {
      std::cerr << "node " << id << " ended during the run; restarting it\n";
      ASSERT_TRUE(group_->Start(id, &why)) << why;
    }
  }
  const int64_t top = MaxTold();
  ASSERT_TRUE(group_->WaitFor(
      [&] {
        for (int64_t id = 1; id <= row.nodes; ++id) {
          if (group_->MaxChosen(id) < top) return false;
        }
        return true;
      },
      Limit()))
      << "not every node caught up to " << top << "; " << group_->Pending();
  EXPECT_GE(static_cast<int64_t>(group_->Told().size()), 3 * kWave);
  for (const std::string& fault : group_->Check()) ADD_FAILURE() << fault;
  std::cerr << "run: " << group_->Pending() << "\n";
}

// The checks the rows end with find what they are for.
TEST(GroupChecksTest, AgreementFaultsAreFound) {
  const NodeChosen good{1, 3, {{1, "a"}, {2, "b"}, {3, "c"}}};
  struct Case {
    const char* name;
    std::map<int64_t, NodeChosen> nodes;
    std::map<int64_t, std::string> told;
    size_t faults;
  } cases[] = {
      {"agree", {{1, good}, {2, good}, {3, NodeChosen{1, 2, {{1, "a"}, {2, "b"}}}}}, {{2, "b"}, {3, "c"}}, 0},
      {"empty node", {{1, good}, {2, NodeChosen{}}}, {{1, "a"}}, 0},
      {"two values", {{1, good}, {2, NodeChosen{1, 3, {{1, "a"}, {2, "x"}, {3, "c"}}}}}, {}, 1},
      {"gap", {{1, good}, {2, NodeChosen{1, 3, {{1, "a"}, {3, "c"}}}}}, {}, 1},
      {"told lost", {{1, good}}, {{4, "d"}}, 1},
      {"told other value", {{1, good}}, {{2, "z"}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAgreement(c.nodes, c.told).size(), c.faults) << c.name;
}

TEST(GroupChecksTest, MastershipsOutOfLogOrderAreFound) {
  using M = ForkedPaxosGroup::Mastership;
  constexpr int64_t kOpen = ForkedPaxosGroup::kOpen;
  struct Case {
    const char* name;
    std::vector<M> masterships;  // node, from, to, first and last told
    size_t faults;
  } cases[] = {
      {"one after another", {{1, 10, 20, 1, 5}, {2, 30, 40, 6, 9}, {1, 50, kOpen, 10, 12}}, 0},
      {"listed out of order", {{2, 30, kOpen, 6, 9}, {1, 10, 20, 1, 5}}, 0},
      {"overlap in time only", {{1, 10, 100, 1, 5}, {2, 30, kOpen, 6, 8}}, 0},
      {"a master told nothing", {{1, 10, 20, -1, -1}, {2, 30, kOpen, 3, 4}}, 0},
      {"old master told after the new one", {{1, 10, kOpen, 1, 7}, {2, 30, kOpen, 6, 9}}, 1},
      {"inside a long one", {{1, 10, 100, 1, 20}, {2, 20, 30, 5, 6}, {3, 40, 50, 7, 8}}, 2},
      {"a later master below an earlier", {{1, 10, 20, 5, 9}, {2, 30, kOpen, 2, 3}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForkedPaxosGroup::CheckOneMasterAtATime(c.masterships).size(), c.faults) << c.name;
  }
}

// What a test adds to its children: the hook before the node, and its own
// commands, answered as report lines.
TEST(ForkedPaxosNodeTest, ChildHooksRunAndAnswerCommands) {
  ForkedGroupOptions options;
  options.nodes = 3;
  ForkedPaxosGroup group(options);
  std::string why;
  ASSERT_TRUE(group.Start(2, &why)) << why;
  EXPECT_NE(group.Output(2).find("@@ hooked\n"), std::string::npos) << group.Output(2);
  ASSERT_TRUE(group.Command(2, "echo hello"));
  EXPECT_TRUE(group.WaitFor([&] { return group.Output(2).find("@@ echo hello\n") != std::string::npos; }, 20000))
      << group.Output(2);
  EXPECT_FALSE(group.Command(3, "echo never"));
  ASSERT_TRUE(group.Stop(2, &why)) << why;
  EXPECT_FALSE(group.running(2));
  EXPECT_EQ(group.last_end(2).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForkedPaxosGroupTest,
    ::testing::Values(Row{"three_cut_master", 3, LinkFaults::Light(), 4000, Row::kCutMaster},
                      Row{"three_kill_master", 3, LinkFaults::Light(), 4000, Row::kKillMaster},
                      Row{"three_reordering", 3, LinkFaults::Reordering(), 4000, Row::kNone},
                      Row{"five_cut_follower_then_master", 5, LinkFaults::Light(), 4000,
                          Row::kCutFollowerThenMaster},
                      Row{"three_pause_master", 3, LinkFaults(), 4000, Row::kPauseMaster}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing

int main(int argc, char** argv) {
  using tarvex::zentor::server_paxos::testing::ForkedPaxosGroup;
  using tarvex::zentor::server_paxos::testing::PaxosNode;
  ForkedPaxosGroup::ChildHooks hooks;
  hooks.before_start = [] { std::cout << "@@ hooked" << std::endl; };
  hooks.command = [](PaxosNode*, const std::string& line) { return line; };
  if (auto rc = ForkedPaxosGroup::MaybeRunNode(argc, argv, hooks)) return *rc;
  testing::InitGoogleTest(&argc, argv);
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  return RUN_ALL_TESTS();
}
