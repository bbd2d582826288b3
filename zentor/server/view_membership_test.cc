/*
 * Checks how the controller publishes and withdraws its view and master records, and how it picks
 * a new view member. The fixture puts a recording zeroconf client and a scripted address lookup
 * into a task-test controller, and its advertisement runner is the controller's own component. A
 * test therefore posts a call, lets the runner go idle or moves the clock on, and then reads what
 * was recorded. The choice of a node is tested twice: as a table of cases on the static
 * PickViewNode, and through FetchNewNodeForView with peers that registered by liveness tasks.
 */
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/net/transport_endpoint.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/tasks/liveness_tasks.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::ControllerTestPeer;
using testing::TaskTestController;

// Records what the controller publishes and withdraws.
class RecordingZeroconf : public net::ZeroconfClientInterface {
 public:
  // The arguments of one Publish call; the fields stand in the order in which the braces in
  // Publish fill them.
  struct Record {
    std::string service;
    int64_t instance;
    uint16_t port;
    TxtRecords txt;
  };
  void Publish(const std::string& service, int64_t instance, uint16_t port, const TxtRecords& txt) override {
    published.push_back({service, instance, port, txt});
  }
  bool Revoke(const std::string& service, int64_t instance) override {
    revoked.emplace_back(service, instance);
    return true;
  }
  // The lookups answer with empty results, since these tests look only at what is published and
  // revoked.
  ResolveAllResult ResolveAll(const std::string&, bool) override { return {}; }
  ResolveResult Resolve(const std::string&, int64_t, bool) override { return {}; }
  void Disconnect() override {}
  void Reconnect() override {}

  std::vector<Record> published;
  std::vector<std::pair<std::string, int64_t>> revoked;
};


// Node 3 of cluster 8 on port 22222, publishing through a recording
// zeroconf client on the test's runner.
class ViewMembershipTest : public ::testing::Test {
 protected:
  // The advertisement runner is set to the controller's own component, so RunUntilIdle also runs
  // the queued publish and revoke closures before a test looks at the records.
  ViewMembershipTest() {
    Controller* c = t_.controller();
    ControllerTestPeer::SetDiscovery(c, &zeroconf_, 8);
    ControllerTestPeer::SetNodeId(c, 3);
    auto node_config = std::make_shared<configs::NodeConfigProto>();
    node_config->set_zentor_port(22222);
    ControllerTestPeer::SetNodeConfig(c, node_config);
    ControllerTestPeer::SetAdvertisementRunner(c, t_.controller()->encapsulated_component());
    // Counts down once per lookup and gives the address when the count reaches 0. Starting from 3,
    // the lookups leave 2, 1 and 0, so the first two return nothing and the third finds ip_. At 0
    // the address is there at once, and the counter stays at 0.
    c->set_own_ip_getter([this] { return ips_left_ > 0 && --ips_left_ > 0 ? std::string() : ip_; });
  }
  // Runs `fn` on the component, where the controller's work belongs, and returns when nothing is
  // left to do at the current time. Delayed work, such as a retry of the address lookup, waits for
  // Advance.
  void OnRunner(std::function<void()> fn) {
    t_.controller()->encapsulated_component()->Add(std::move(fn));
    t_.RunUntilIdle();
  }

  // Declared first and so destroyed last: the flags go back to their old values after the
  // controller is gone.
  gflags::FlagSaver saver_;
  TaskTestController t_;
  RecordingZeroconf zeroconf_;
  std::string ip_ = "192.0.2.5";
  int ips_left_ = 0;  // above 0: the lookups until an address is found
};

// The service name ends in the cluster id 8 and the instance is the node id 3; the withdrawal must
// use the same pair to hit the same record.
TEST_F(ViewMembershipTest, ViewRecordPublishedAndWithdrawn) {
  OnRunner([this] { t_.controller()->NotifyViewAddition(0); });
  ASSERT_EQ(zeroconf_.published.size(), 1u);
  const auto& record = zeroconf_.published[0];
  EXPECT_EQ(record.service, "zentor_paxos_view_8");
  EXPECT_EQ(record.instance, 3);
  EXPECT_EQ(record.port, 22222);
  EXPECT_EQ(record.txt, (net::ZeroconfClientInterface::TxtRecords{{"clusterid", "8"}, {"ipaddr", "192.0.2.5"}}));
  OnRunner([this] { t_.controller()->NotifyViewRemoval(); });
  EXPECT_EQ(zeroconf_.revoked, (std::vector<std::pair<std::string, int64_t>>{{"zentor_paxos_view_8", 3}}));
}

// The Paxos layer may tell the same membership twice: the record is
// published once (a second publish ends the process in the zeroconf
// client) and withdrawn once.
TEST_F(ViewMembershipTest, RepeatedNoticesPublishAndWithdrawOnce) {
  // Each notice runs to its end before the next, so the second one meets the flag that the first
  // has set.
  for (int i = 0; i < 2; ++i) OnRunner([this] { t_.controller()->NotifyViewAddition(0); });
  EXPECT_EQ(zeroconf_.published.size(), 1u);
  for (int i = 0; i < 2; ++i) OnRunner([this] { t_.controller()->NotifyViewRemoval(); });
  EXPECT_EQ(zeroconf_.revoked.size(), 1u);
  // The withdrawal cleared the flag, so a node that joins again gets a new record.
  OnRunner([this] { t_.controller()->NotifyViewAddition(0); });
  EXPECT_EQ(zeroconf_.published.size(), 2u);
}

TEST_F(ViewMembershipTest, AddressLookedUpAgainUntilFound) {
  ips_left_ = 3;  // found on the third lookup
  OnRunner([this] { t_.controller()->NotifyViewAddition(0); });
  EXPECT_TRUE(zeroconf_.published.empty());
  // The flag is in milliseconds and Advance takes microseconds, hence the factor 1000. This step
  // runs the second lookup, which still fails.
  t_.Advance(FLAGS_zentor_get_ip_addr_delay_ms * 1000LL);
  EXPECT_TRUE(zeroconf_.published.empty());
  t_.Advance(FLAGS_zentor_get_ip_addr_delay_ms * 1000LL);
  EXPECT_EQ(zeroconf_.published.size(), 1u);
}

TEST_F(ViewMembershipTest, NoAddressAfterTheRetriesEndsTheServer) {
  // Far more failures than the retry limit allows, so the address is never found.
  ips_left_ = 1000;
  OnRunner([this] { t_.controller()->NotifyViewAddition(0); });
  // Lookups 0 to 6 are retried; the eighth failure is fatal.
  t_.Advance(6 * FLAGS_zentor_get_ip_addr_delay_ms * 1000LL);
  // Only the seventh delay stands inside EXPECT_DEATH. It runs in a child process, so the first
  // six must have passed without ending the server.
  EXPECT_DEATH(t_.Advance(FLAGS_zentor_get_ip_addr_delay_ms * 1000LL),
               "Unable find non-vip ip address on this node. Retried 7 number of times");
}

// The master is master from the call on; its record and the owner's
// notice wait for this node's address.
TEST_F(ViewMembershipTest, MasterRecordOnceAnAddressIsFound) {
  const struct {
    const char* name;
    int lookups;  // until an address is found
    bool zeroconf;
  } rows[] = {
      {"an address at once", 0, true},
      {"an address on the third lookup", 3, true},
      {"no zeroconf: nothing published, the owner told", 0, false},
  };
  // Put back to true after the loop, before the fixture destroys the controller.
  ControllerTestPeer::SetInMemory(t_.controller(), false);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Controller* c = t_.controller();
    // The rows share one controller, so each row sets the zeroconf client, mastership, callback
    // and recorded list afresh.
    ControllerTestPeer::SetDiscovery(c, r.zeroconf ? &zeroconf_ : nullptr, 8);
    // An incarnation id of -1 means not master, which the assertion below confirms before the
    // call.
    ControllerTestPeer::SetMasterIncarnationId(c, -1);
    int told = 0;
    ControllerTestPeer::SetMasterAdvertisedCallback(c, [&told] { ++told; });
    zeroconf_.published.clear();
    ips_left_ = r.lookups;
    ASSERT_FALSE(c->IsMaster());
    OnRunner([c] { c->AdvertiseAsMaster(12, 0); });
    EXPECT_TRUE(c->IsMaster());
    // With 3 lookups this runs twice, and each time nothing may be published or told before the
    // delay passes. With 0 lookups it does not run at all.
    for (int i = 1; i < r.lookups; ++i) {
      EXPECT_EQ(told, 0);
      EXPECT_TRUE(zeroconf_.published.empty());
      t_.Advance(FLAGS_zentor_get_ip_addr_delay_ms * 1000LL);
    }
    // The owner is told once in each row, also when there is no zeroconf client to publish with.
    EXPECT_EQ(told, 1);
    if (!r.zeroconf) {
      EXPECT_TRUE(zeroconf_.published.empty());
      continue;
    }
    ASSERT_EQ(zeroconf_.published.size(), 1u);
    const auto& record = zeroconf_.published[0];
    EXPECT_EQ(record.service, "zentor_master_8");
    // The instance is the incarnation id 12 given to AdvertiseAsMaster, unlike the view record,
    // which uses the node id. The node id travels in the text records instead.
    EXPECT_EQ(record.instance, 12);
    EXPECT_EQ(record.port, 22222);
    EXPECT_EQ(record.txt, (net::ZeroconfClientInterface::TxtRecords{
                              {"clusterid", "8"}, {"nodeid", "3"}, {"ipaddr", "192.0.2.5"}}));
  }
  ControllerTestPeer::SetInMemory(t_.controller(), true);
}

TEST_F(ViewMembershipTest, WithoutZeroconfNothingIsPublished) {
  // With a null client both notices return before they look up an address or queue anything.
  ControllerTestPeer::SetDiscovery(t_.controller(), nullptr, 8);
  OnRunner([this] {
    t_.controller()->NotifyViewAddition(0);
    t_.controller()->NotifyViewRemoval();
  });
  EXPECT_TRUE(zeroconf_.published.empty());
  EXPECT_TRUE(zeroconf_.revoked.empty());
}

PeerInfoProto Peer(int64_t node_id, std::string ip = "") {
  PeerInfoProto peer;
  peer.set_node_id(node_id);
  peer.set_ip_addr_str(ip.empty() ? "10.0.0." + std::to_string(node_id) : ip);
  peer.set_port(static_cast<int32_t>(9000 + node_id));
  return peer;
}

// One call of PickViewNode and the node it must return; -1 stands for none.
struct PickCase {
  const char* name;
  std::vector<int64_t> peers;
  std::set<int64_t> exclude;
  std::set<int64_t> avoid;
  std::vector<int64_t> config_nodes;  // empty with `config_known` false: none known
  bool config_known;
  int64_t picked;
};

class PickViewNodeTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickViewNodeTest, Picks) {
  const PickCase& c = GetParam();
  std::vector<PeerInfoProto> peers;
  for (const int64_t id : c.peers) peers.push_back(Peer(id));
  const std::unordered_set<int64_t> config(c.config_nodes.begin(), c.config_nodes.end());
  // A null configuration means unknown, which differs from an empty set. The exclude and avoid
  // sets are always given here, even when empty.
  auto [node, endpoint] = Controller::PickViewNode(peers, c.config_known ? &config : nullptr, &c.exclude, &c.avoid);
  EXPECT_EQ(node, c.picked);
  if (c.picked < 0) {
    EXPECT_FALSE(endpoint);
  } else {
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->ToString(), "10.0.0." + std::to_string(c.picked) + ":" + std::to_string(9000 + c.picked));
  }
}

// The last two cases turn on the order of the filters. With configuration {2}, peer 1 drops out
// and the avoided peer 2 is the fallback. With configuration {3}, peers 1 and 2 both drop out
// before the avoid list is looked at, so the answer is -1 and not 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickViewNodeTest,
    ::testing::Values(PickCase{"FirstNotAvoided", {1, 2, 3}, {1}, {2}, {}, false, 3},
                      PickCase{"LastAvoidedAsFallback", {1, 2, 3}, {1}, {2, 3}, {}, false, 3},
                      PickCase{"AllExcluded", {1, 2, 3}, {1, 2, 3}, {}, {}, false, -1},
                      PickCase{"NoPeers", {}, {}, {}, {}, false, -1},
                      PickCase{"NotInTheConfiguration", {1, 2, 3}, {}, {}, {2, 3}, true, 2},
                      PickCase{"NeverAFallbackOutsideTheConfiguration", {1, 2}, {}, {2}, {2}, true, 2},
                      PickCase{"OutsideTheConfigurationEvenAvoided", {1, 2}, {}, {1}, {3}, true, -1}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// Peer 1 would win by its position, but its address does not parse, so peer 2 is taken. The null
// sets also show that each filter may be missing.
TEST(PickViewNodeBadAddressTest, APeerWithABadAddressIsLeftOut) {
  std::vector<PeerInfoProto> peers = {Peer(1, "not-an-address"), Peer(2)};
  auto [node, endpoint] = Controller::PickViewNode(peers, nullptr, nullptr, nullptr);
  EXPECT_EQ(node, 2);
}

// The master's pick among the servers registered in "zentor_server".
TEST_F(ViewMembershipTest, FetchNewNodeForViewReadsTheRegisteredPeers) {
  // Starts from -2, a value the controller does not give, so a callback that never ran cannot pass
  // for the answer -1.
  auto fetch = [this](std::set<int64_t> exclude) {
    int64_t picked = -2;
    OnRunner([this, &picked, exclude] {
      t_.controller()->FetchNewNodeForView(
          std::make_shared<const std::set<int64_t>>(exclude), std::make_shared<const std::set<int64_t>>(),
          [&picked](int64_t node, std::shared_ptr<const net::TcpEndpoint>) { picked = node; });
    });
    return picked;
  };
  EXPECT_EQ(fetch({}), -1);  // nobody registered yet
  // The tasks get raw pointers to argument, result and RPC, so these vectors keep them alive until
  // RunUntilIdle. The vectors hold pointers, so their growth does not move the messages.
  std::vector<std::unique_ptr<stub::RegisterLivenessArg>> args;
  std::vector<std::unique_ptr<stub::RegisterLivenessResult>> results;
  std::vector<net::ProtoRpc::Ptr> rpcs;
  for (int64_t node : {5, 6}) {
    t_.AddSession(node);
    auto arg = std::make_unique<stub::RegisterLivenessArg>();
    *arg->mutable_session_info() = t_.MakeSessionInfo(node);
    arg->set_name_space("zentor_server");
    arg->set_constituent_id(node);
    // The registration carries the serialized peer record as its data; node id, address and port
    // for the pick come from there.
    arg->set_data(Peer(node).SerializeAsString());
    results.push_back(std::make_unique<stub::RegisterLivenessResult>());
    rpcs.push_back(t_.MakeRpc());
    t_.Queue(std::make_shared<Controller::RegisterLivenessTask>(t_.executor(), rpcs.back().get(), arg.get(),
                                                                results.back().get(), [] {}));
    args.push_back(std::move(arg));
  }
  t_.RunUntilIdle();
  EXPECT_EQ(fetch({}), 5);
  EXPECT_EQ(fetch({5}), 6);
  // Both peers are still registered; the loss of mastership alone makes the answer -1.
  ControllerTestPeer::SetMasterIncarnationId(t_.controller(), -1);
  EXPECT_EQ(fetch({}), -1);
}

}  // namespace
}  // namespace tarvex::zentor::server
