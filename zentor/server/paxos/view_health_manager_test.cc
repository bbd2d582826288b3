/*
 * Runs the view manager against a fake runner, whose clock the tests move by hand, and a double
 * for the local acceptor and proposer. A test sets a configuration and the acceptor's view,
 * triggers a check or a request and looks at what came out: queued view records, spare requests
 * and removal acknowledgements. Records and spare requests stay open until Choose or AnswerSpare
 * answers them, so a test can look at the state in between. A chosen record becomes the acceptor's
 * view, from which the following operation starts.
 */
#include "zentor/server/paxos/view_health_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "open_util/misc/testing/fake_runner.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/testing/local_paxos_double.h"

namespace tarvex::zentor::server_paxos {
namespace {

using Config = configs::ClusterConfigProto;
using misc::testing::FakeRunner;
using testing::LocalPaxosDouble;
using NodeSet = ViewHealthManager::NodeSet;

constexpr int64_t kMaster = 1;

// A configured node: its chassis, and whether and how it is leaving.
struct NodeRow {
  int64_t id;
  int64_t chassis;
  int status = Config::RemovalState::kDontRemove;
  bool zentor_acked = false;
  bool remove_from_cluster = false;
};

// chassis_racks pairs a chassis id with its rack id. A row may name a chassis that is not in the
// list; no entry is added for it, as with chassis 60, 70 and 80 further down.
std::shared_ptr<Config> MakeConfig(const std::vector<NodeRow>& nodes,
                                   const std::vector<std::pair<int64_t, int64_t>>& chassis_racks,
                                   int level) {
  auto config = std::make_shared<Config>();
  for (const auto& [chassis, rack] : chassis_racks) {
    Config::Chassis* c = config->add_chassis_vec();
    c->set_id(chassis);
    c->set_rack_id(rack);
  }
  for (const NodeRow& row : nodes) {
    Config::Node* node = config->add_node_vec();
    node->set_id(row.id);
    node->set_chassis_id(row.chassis);
    if (row.status != Config::RemovalState::kDontRemove) {
      node->mutable_removal_state()->set_status(
          static_cast<Config::RemovalState::Status>(row.status));
      node->mutable_removal_state()->set_ack(row.zentor_acked ? Config::RemovalState::kZentor : 0);
      node->set_remove_from_cluster(row.remove_from_cluster);
    }
  }
  config->mutable_fault_tolerance()->set_level(level);
  return config;
}

// target is separate from the number of members, so that a view can be too small or too large. A
// spare of -1 leaves the field unset instead of storing -1. The endpoints let a test see that a
// node leaving the view takes its address along.
std::shared_ptr<ViewDescriptor> View(std::vector<int64_t> members, int64_t target,
                                     int64_t spare = -1) {
  auto view = std::make_shared<ViewDescriptor>();
  for (int64_t m : members) {
    view->add_node_ids(m);
    (*view->mutable_node_endpoints())[m] = "10.0.0." + std::to_string(m) + ":2020";
  }
  view->set_target_view_size(target);
  if (spare >= 0) {
    view->set_spare_node_id(spare);
    (*view->mutable_node_endpoints())[spare] = "10.0.0." + std::to_string(spare) + ":2020";
  }
  return view;
}

std::vector<int64_t> Members(const ViewDescriptor& view) {
  return {view.node_ids().begin(), view.node_ids().end()};
}

struct SpareRequest {
  NodeSet excluded;
  NodeSet to_ack;
  std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)> done;
};

struct Fixture {
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<LocalPaxosDouble> local = std::make_shared<LocalPaxosDouble>();
  std::shared_ptr<PaxosControllerParams> params = std::make_shared<PaxosControllerParams>();
  std::shared_ptr<ComponentContext> context = std::make_shared<ComponentContext>();
  std::shared_ptr<Config> config;
  std::vector<std::vector<int64_t>> acks;
  std::vector<SpareRequest> spare_requests;
  std::unique_ptr<ViewHealthManager> vhm;

  Fixture() {
    params->node_id = kMaster;
    // Answers at once with whatever config holds then, which is null unless a test sets it; a
    // change between two checks is seen by the next.
    params->fetch_cluster_config_locked_cb = [this](auto done) { done(config); };
    params->ack_nodes_for_removal_cb = [this](std::shared_ptr<const std::vector<int64_t>> nodes) {
      acks.push_back(*nodes);
    };
    params->fetch_new_node_for_view_cb = [this](auto excluded, auto to_ack, auto done) {
      spare_requests.push_back({*excluded, *to_ack, std::move(done)});
    };
    context->params_getter = [p = params] { return p; };
    local->range->set_max_chosen_instance(100);
    // Built last, because the constructor already calls params_getter for the node id. The
    // runner's clock is passed on so that delays and time readings move together.
    vhm = std::make_unique<ViewHealthManager>(
        context, ManagerEnv{local, runner, [r = runner] { return r->now_usecs(); }});
  }
  // The manager goes first, while the double, the runner and the vectors that its callbacks write
  // to still exist.
  ~Fixture() { vhm.reset(); }

  // The view record waiting for its answer, or null.
  std::shared_ptr<const ViewDescriptor> Submitted() const {
    return local->views.empty() ? nullptr : local->views.front().first;
  }
  // Chooses the waiting view record: the acceptor holds it from now on.
  void Choose() {
    // Needs a waiting record. It leaves the queue before the callback runs, because an operation
    // released by the answer can queue its own record at once.
    auto [view, cb] = std::move(local->views.front());
    local->views.pop_front();
    // Set before the callback: the next operation reads the acceptor as soon as this one lets go
    // of the view lock.
    local->view = std::make_shared<ViewDescriptor>(*view);
    cb(true, 101);
    runner->RunReady();
  }
  // Runs the first health check, or the next one of the chain.
  void Check() {
    if (!started) {
      started = true;
      vhm->KickoffViewHealthAlarm();
      runner->RunReady();
      return;
    }
    // The delay is armed when a check finishes, so this runs another only if the previous one has
    // no answer outstanding. The flag is in milliseconds, the fake clock in microseconds.
    runner->Advance(FLAGS_zentor_process_restart_time_ms * 1000);
  }
  void AnswerSpare(int64_t node) {
    SpareRequest req = std::move(spare_requests.back());
    spare_requests.pop_back();
    req.done(node, node > 0 ? net::TcpEndpoint::Create("10.0.0." + std::to_string(node) + ":2020")
                            : nullptr);
    runner->RunReady();
  }
  bool started = false;
};

// Three chassis on three racks, one member in each.
std::shared_ptr<Config> SpreadConfig(std::vector<NodeRow> extra = {}) {
  // Node n sits on chassis 10n and rack 100n. Nodes 4 and 5 are outside the usual view {1, 2, 3},
  // so either can join it without crowding a rack.
  std::vector<NodeRow> nodes = {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}};
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  return MakeConfig(nodes, {{10, 100}, {20, 200}, {30, 300}, {40, 400}, {50, 500}},
                    Config::FaultToleranceStrictness::kNode);
}

// The flag follows the latest check both ways: false before the first, true after it, and false
// again with node 3 healthy but not operational, while the view itself is left alone.
TEST(ViewHealthManagerTest, HealthyViewChangesNothingAndIsOperational) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2, 3}, 3);
  EXPECT_FALSE(f.vhm->IsViewOperational());
  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  EXPECT_TRUE(f.spare_requests.empty());
  EXPECT_TRUE(f.vhm->IsViewOperational());
  // One member not yet operational: still no change, but not operational.
  f.local->not_operational = {3};
  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  EXPECT_FALSE(f.vhm->IsViewOperational());
}

// A dead member: a spare is asked for, it catches up, it replaces the dead
// member; the check after that finds the view whole again.
TEST(ViewHealthManagerTest, DeadMemberIsReplacedByTheSpare) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2, 3}, 3);
  f.local->unhealthy = {3};
  f.Check();
  ASSERT_EQ(f.spare_requests.size(), 1u);
  EXPECT_EQ(f.spare_requests[0].excluded, (NodeSet{1, 2, 3}));
  f.AnswerSpare(4);
  ASSERT_TRUE(f.Submitted());
  // Only the spare changes at first. Node 3 stays listed until node 4 has caught up, so the view
  // does not shrink on the way.
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(f.Submitted()->spare_node_id(), 4);
  EXPECT_EQ(f.Submitted()->node_endpoints().at(4), "10.0.0.4:2020");
  f.Choose();

  f.Check();  // the spare is still behind
  // A healthy spare that is still behind is waited for: neither a record nor a second request
  // comes out.
  EXPECT_EQ(f.Submitted(), nullptr);
  EXPECT_TRUE(f.spare_requests.empty());

  f.local->caught_up = {4};
  f.Check();
  ASSERT_TRUE(f.Submitted());
  // Removal and promotion share one record, which keeps the size at 3; the endpoint of node 3 goes
  // with it.
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 4}));
  EXPECT_FALSE(f.Submitted()->has_spare_node_id());
  EXPECT_EQ(f.Submitted()->node_endpoints().count(3), 0u);
  f.Choose();

  f.local->unhealthy.clear();
  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  EXPECT_TRUE(f.vhm->IsViewOperational());
}

// An unhealthy spare is not promoted: another one is asked for, outside the
// view and the old spare.
TEST(ViewHealthManagerTest, UnhealthySpareIsPassedOverForANewOne) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2, 3}, 3, 4);
  f.local->unhealthy = {3, 4};
  f.local->caught_up = {4};
  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  ASSERT_EQ(f.spare_requests.size(), 1u);
  EXPECT_EQ(f.spare_requests[0].excluded, (NodeSet{1, 2, 3, 4}));
  f.AnswerSpare(5);
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(f.Submitted()->spare_node_id(), 5);
  EXPECT_EQ(f.Submitted()->node_endpoints().count(4), 0u) << "the old spare goes";
}

TEST(ViewHealthManagerTest, UnderPopulatedViewTakesTheSpareThenAsksForAnother) {
  Fixture f;
  f.config = SpreadConfig();
  // Three members against a target of 5: the spare is added and nobody removed. With four the view
  // is still short, so the next check asks for a fifth.
  f.local->view = View({1, 2, 3}, 5, 4);
  f.local->caught_up = {4};
  f.Check();
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 3, 4}));
  f.Choose();
  f.Check();
  ASSERT_EQ(f.spare_requests.size(), 1u);
  EXPECT_EQ(f.spare_requests[0].excluded, (NodeSet{1, 2, 3, 4}));
  // No node to be had: the check ends; the next one asks again.
  f.AnswerSpare(-1);
  EXPECT_EQ(f.Submitted(), nullptr);
  f.Check();
  EXPECT_EQ(f.spare_requests.size(), 1u);
}

// Desired chassis spread with two members in one chassis: the crowded member
// that is leaving the cluster is replaced, the spare is asked for outside
// every chassis that holds a member, and the leaving node is acknowledged
// once it is out of the view.
TEST(ViewHealthManagerTest, ChassisSpreadIsRestored) {
  Fixture f;
  // Members 1 and 2 share chassis 10. All chassis stand on rack 100, which the chassis level asked
  // for here accepts: the last check finds nothing to change.
  f.config = MakeConfig(
      {{1, 10}, {2, 10, Config::RemovalState::kMarkedForRemoval, false, true}, {3, 20}, {6, 20},
       {4, 30}, {5, 40}},
      {{10, 100}, {20, 100}, {30, 100}, {40, 100}}, Config::FaultToleranceStrictness::kChassis);
  f.local->view = View({1, 2, 3}, 3);
  f.Check();
  ASSERT_EQ(f.spare_requests.size(), 1u);
  // Nodes 1, 2 (chassis 10) and 3, 6 (chassis 20) are all excluded.
  EXPECT_EQ(f.spare_requests[0].excluded, (NodeSet{1, 2, 3, 6}));
  // The leaving node travels with the request as still to be acknowledged, but no acknowledgement
  // goes out while it is a member.
  EXPECT_EQ(f.spare_requests[0].to_ack, (NodeSet{2}));
  EXPECT_TRUE(f.acks.empty());
  f.AnswerSpare(4);
  f.Choose();

  f.local->caught_up = {4};
  f.Check();
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 3, 4}));
  f.Choose();

  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  ASSERT_EQ(f.acks.size(), 1u);
  EXPECT_EQ(f.acks[0], (std::vector<int64_t>{2}));
}

// All members are healthy and none is leaving, so the shared rack alone causes the change.
// Afterwards the members 1, 2 and 4 sit on racks 50, 100 and 300.
TEST(ViewHealthManagerTest, RackSpreadPrefersTheCrowdedMember) {
  Fixture f;
  // Chassis 10 and 20 share rack 100: members 2 and 3 are crowded.
  f.config = MakeConfig({{1, 5}, {2, 10}, {3, 20}, {4, 30}, {7, 20}},
                        {{5, 50}, {10, 100}, {20, 100}, {30, 300}},
                        Config::FaultToleranceStrictness::kRack);
  f.local->view = View({1, 2, 3}, 3, 4);
  f.local->caught_up = {4};
  f.Check();
  ASSERT_TRUE(f.Submitted());
  // The last crowded member met (none is leaving) is replaced by the spare.
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 4}));
}

// The view has two members too many, yet one check takes out one: each expected list has four. In
// the first row node 5 is leaving as well, but the unhealthy node 4 goes before it.
TEST(ViewHealthManagerTest, ShrinkOrder) {
  struct Case {
    const char* name;
    int64_t leaving;  // a member marked for removal that leaves the cluster; -1: none
    NodeSet unhealthy;
    std::vector<int64_t> expected;
  } cases[] = {
      {"unhealthy first", 5, {4}, {1, 2, 3, 5}},
      {"then a member leaving the cluster", 5, {}, {1, 2, 3, 4}},
      {"then the first member that is not the master", -1, {}, {1, 3, 4, 5}},
      {"this node unhealthy only: never chosen", -1, {1}, {1, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.config = SpreadConfig();
    for (Config::Node& node : *f.config->mutable_node_vec()) {
      if (node.id() != c.leaving) continue;
      node.mutable_removal_state()->set_status(Config::RemovalState::kMarkedForRemoval);
      node.set_remove_from_cluster(true);
    }
    f.local->view = View({1, 2, 3, 4, 5}, 3);
    f.local->unhealthy = c.unhealthy;
    f.Check();
    ASSERT_TRUE(f.Submitted());
    EXPECT_EQ(Members(*f.Submitted()), c.expected);
  }
}

// Members 3 and 4 share chassis 30. Without that the first member other than the master, node 2,
// would go; here node 4 goes and each remaining member has a chassis of its own.
TEST(ViewHealthManagerTest, ShrinkPrefersTheCrowdedMemberOverTheFirst) {
  Fixture f;
  f.config = MakeConfig({{1, 10}, {2, 20}, {3, 30}, {4, 30}}, {{10, 1}, {20, 2}, {30, 3}},
                        Config::FaultToleranceStrictness::kNode);
  f.local->view = View({1, 2, 3, 4}, 3);
  f.Check();
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 3}));
}

TEST(ViewHealthManagerTest, RemovalAcknowledgement) {
  Fixture f;
  f.config = SpreadConfig({{6, 60, Config::RemovalState::kMarkedForRemoval, false, false},
                           {7, 70, Config::RemovalState::kMarkedForRemoval, false, true},
                           {8, 80, Config::RemovalState::kOkToRemove, true, true}});
  f.local->view = View({1, 2, 3}, 3);
  f.Check();
  // 6 stays in the cluster: acknowledged at once; 7 leaves and is out of the
  // view: acknowledged by the decision; 8 was acknowledged before.
  ASSERT_EQ(f.acks.size(), 2u);
  EXPECT_EQ(f.acks[0], (std::vector<int64_t>{6}));
  EXPECT_EQ(f.acks[1], (std::vector<int64_t>{7}));
  EXPECT_EQ(f.Submitted(), nullptr);
}

// config stays null here. All members are healthy and the target is met, so the record drops the
// spare and leaves the members alone.
TEST(ViewHealthManagerTest, WithoutAConfigurationAHealthyViewLosesItsSpare) {
  Fixture f;
  f.local->view = View({1, 2, 3}, 3, 4);
  f.Check();
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_FALSE(f.Submitted()->has_spare_node_id());
}

TEST(ViewHealthManagerTest, ShrinkToZeroFaultToleranceIsRefused) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2}, 1);
  f.Check();
  EXPECT_EQ(f.Submitted(), nullptr);
  // The flag is global to the process. It is set back before the assertions, so a failed one
  // cannot leave it on for later tests.
  FLAGS_zentor_force_allow_degradation_to_zero_fault_tolerance = true;
  f.Check();
  FLAGS_zentor_force_allow_degradation_to_zero_fault_tolerance = false;
  ASSERT_TRUE(f.Submitted());
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1}));
}

TEST(ViewHealthManagerTest, ChecksRepeatAfterThePreviousOneFinished) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2, 3}, 3, 4);
  f.local->caught_up = {4};
  f.local->unhealthy = {2};
  f.vhm->KickoffViewHealthAlarm();
  f.vhm->KickoffViewHealthAlarm();
  f.runner->RunReady();
  ASSERT_EQ(f.local->views.size(), 1u) << "one chain only";
  // The check waits for its record for 3 s; the next one starts P after.
  f.runner->Advance(3000 * 1000);
  const int before = f.local->state_calls;
  f.Choose();
  // One millisecond short of the delay nothing has begun; the last one starts the check. The 3 s
  // spent waiting for the record are not deducted.
  f.runner->Advance((FLAGS_zentor_process_restart_time_ms - 1) * 1000);
  EXPECT_EQ(f.local->state_calls, before);
  f.runner->Advance(1000);
  EXPECT_EQ(f.local->state_calls, before + 1);
}

TEST(ViewHealthManagerTest, ReassertWaitsForTheRunningCheckAndItsRecord) {
  Fixture f;
  f.config = SpreadConfig();
  f.local->view = View({1, 2, 3}, 3, 4);
  f.local->caught_up = {4};
  f.local->unhealthy = {3};
  f.Check();
  ASSERT_EQ(f.local->views.size(), 1u);
  const int state_calls = f.local->state_calls;
  bool reasserted = false;
  // The check still holds the view lock, waiting for its record {1, 2, 4}. A reassertion built
  // from {1, 2, 3} would bring node 3 back.
  f.vhm->ReassertView([&] { reasserted = true; });
  f.runner->RunReady();
  EXPECT_EQ(f.local->state_calls, state_calls) << "waits for the view lock";
  f.Choose();
  ASSERT_EQ(f.local->views.size(), 1u);
  EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 4})) << "reads the view afresh";
  EXPECT_FALSE(reasserted);
  f.Choose();
  EXPECT_TRUE(reasserted);
}

TEST(ViewHealthManagerTest, RequestedChanges) {
  struct Case {
    const char* name;
    // A factor of 0 or more goes through NotifyClusterConfigChange and set_target is not read; a
    // factor of -1 calls SetTargetViewSize with it instead.
    int factor;
    bool upgrade;
    bool acceptor_grpc;
    int set_target;  // 0: none
    std::vector<std::pair<bool, int64_t>> expected;  // (grpc flags, target) per record
  } cases[] = {
      {"moves to grpc; target unchanged", 1, false, false, -1, {{true, 3}}},
      {"factor 2 sets target 5", 2, false, true, -1, {{false, 5}}},
      {"no grpc switch during an upgrade", 2, true, false, -1, {{false, 5}}},
      {"nothing to do", 1, false, true, -1, {}},
      {"target 0 is invalid", -1, false, true, 0, {}},
      {"same target again", -1, false, true, 3, {}},
      {"new target", -1, false, true, 4, {{false, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.local->view = View({1, 2, 3}, 3);
    f.local->supports_grpc = f.local->paxos_supports_grpc = c.acceptor_grpc;
    if (c.factor >= 0) {
      auto config = std::make_shared<Config>();
      config->set_metadata_fault_tolerance_factor(c.factor);
      f.vhm->NotifyClusterConfigChange(config, c.upgrade);
    } else {
      f.vhm->SetTargetViewSize(c.set_target);
    }
    f.runner->RunReady();
    // Records are chosen one by one, because the operation for the target waits until the gRPC one
    // is finished. In the first row that leaves one record: factor 1 gives 3, which the view
    // already has.
    for (const auto& [grpc, target] : c.expected) {
      ASSERT_TRUE(f.Submitted());
      EXPECT_EQ(f.Submitted()->supports_grpc(), grpc);
      EXPECT_EQ(f.Submitted()->paxos_supports_grpc(), grpc);
      EXPECT_EQ(f.Submitted()->target_view_size(), target);
      EXPECT_EQ(Members(*f.Submitted()), (std::vector<int64_t>{1, 2, 3}));
      f.Choose();
    }
    EXPECT_EQ(f.Submitted(), nullptr);
  }
}

TEST(ViewHealthManagerTest, NullConfigurationChangesNothing) {
  Fixture f;
  f.local->view = View({1, 2, 3}, 3);
  f.vhm->NotifyClusterConfigChange(nullptr, false);
  f.runner->RunReady();
  // The count stays 0 because the call returns before creating an operation, so the view is not
  // even read.
  EXPECT_EQ(f.local->state_calls, 0);
}

TEST(ViewHealthManagerTest, DestroyedManagerRunsNoDoneCallback) {
  Fixture f;
  f.local->view = View({1, 2, 3}, 3);
  bool reasserted = false;
  f.vhm->ReassertView([&] { reasserted = true; });
  f.runner->RunReady();
  ASSERT_EQ(f.local->views.size(), 1u);
  f.vhm.reset();
  // The double still holds the answer callback after the manager is gone. Post wrapped it with the
  // operation's muter, so this late answer reaches nothing.
  auto [view, cb] = std::move(f.local->views.front());
  f.local->views.pop_front();
  cb(true, 5);
  f.runner->RunReady();
  EXPECT_FALSE(reasserted);
}

TEST(ViewHealthManagerTest, DataCenterLevelAndUnknownLevelsAimAboveRacks) {
  for (int level : {static_cast<int>(Config::FaultToleranceStrictness::kDataCenter), 9}) {
    SCOPED_TRACE(level);
    Fixture f;
    f.config = SpreadConfig();
    f.config->mutable_fault_tolerance()->set_level(level);
    f.local->view = View({1, 2, 3}, 3);
    f.Check();
    // Racks are spread, the desired level is not reached: a spare is asked
    // for, outside the racks of the members.
    ASSERT_EQ(f.spare_requests.size(), 1u);
    EXPECT_EQ(f.spare_requests[0].excluded, (NodeSet{1, 2, 3}));
    // Healthy members alone are not enough: the flag stays false while the wanted spread is
    // missing.
    EXPECT_FALSE(f.vhm->IsViewOperational());
  }
}

TEST(ViewHealthManagerDeathTest, ViewRecordNotChosenEndsTheProcess) {
  // EXPECT_DEATH runs the block in a child process, so the fixture is built inside it. The failed
  // answer is only posted by cb; the check in SubmitAndFinish fires when the runner gets to it,
  // and its text is what the pattern matches.
  EXPECT_DEATH(
      {
        Fixture f;
        f.local->view = View({1, 2, 3}, 3);
        f.vhm->ReassertView(nullptr);
        f.runner->RunReady();
        LocalPaxos::ChosenCb cb = std::move(f.local->views.front().second);
        cb(false, -1);
        f.runner->RunReady();
      },
      "Check failed: success ");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
