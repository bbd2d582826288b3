// GetMaster and ResolveNode over scripted zeroconf records and peer
// registrations.
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <google/protobuf/stubs/callback.h>
#include <gtest/gtest.h>

#include "configs/node_config.pb.h"
#include "open_util/net/transport_endpoint.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/tasks/liveness_tasks.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::ControllerTestPeer;
using testing::TaskTestController;

// Only ResolveAll gives scripted answers; publishing does nothing and the single Resolve returns
// an empty result, so what a test finds depends on the records it put in through Add.
class FakeZeroconf : public net::ZeroconfClientInterface {
 public:
  void Publish(const std::string&, int64_t, uint16_t, const TxtRecords&) override {}
  bool Revoke(const std::string&, int64_t) override { return false; }
  // Indexing the map creates an empty entry for a name that was not scripted, so an unknown
  // service gives an empty answer and not a failure.
  ResolveAllResult ResolveAll(const std::string& service_name, bool) override {
    return records[service_name];
  }
  ResolveResult Resolve(const std::string&, int64_t, bool) override { return {}; }
  void Disconnect() override {}
  void Reconnect() override {}

  // The endpoint is built from ip and port while txt is passed separately, so a test can leave the
  // address out of the text records and still have one in the endpoint.
  void Add(const std::string& service, int64_t id, const std::string& ip, uint16_t port,
           TxtRecords txt) {
    records[service].emplace_back(id, 0, net::TcpEndpoint::Create(ip + ":" + std::to_string(port)),
                                  std::move(txt));
  }
  std::map<std::string, ResolveAllResult> records;
};

constexpr int64_t kCluster = 7;
const std::string kMaster = "zentor_master_7";
const std::string kView = "zentor_paxos_view_7";

// An empty ip leaves the "ipaddr" entry out altogether instead of adding an empty one.
net::ZeroconfClientInterface::TxtRecords Txt(int64_t node, const std::string& ip,
                                             int64_t cluster = kCluster) {
  net::ZeroconfClientInterface::TxtRecords txt{{"clusterid", std::to_string(cluster)},
                                               {"nodeid", std::to_string(node)}};
  if (!ip.empty()) txt["ipaddr"] = ip;
  return txt;
}

class MasterLookupTest : public ::testing::Test {
 protected:
  MasterLookupTest() { ControllerTestPeer::SetDiscovery(t_.controller(), &zeroconf_, kCluster); }

  struct Answer {
    int32_t error = -1;
    stub::GetMasterResult result;
  };
  // Runs one GetMaster call and hands back its error with its result. The closure writes to the
  // local done flag, so the controller must answer before the call returns; the expectation checks
  // that before the response is read.
  Answer GetMaster(int64_t previous) {
    auto rpc = t_.MakeRpc();
    stub::GetMasterArg arg;
    arg.set_previous_incarnation_id(previous);
    Answer a;
    bool done = false;
    t_.controller()->GetMaster(rpc.get(), &arg, &a.result,
                               google::protobuf::NewCallback(+[](bool* d) { *d = true; }, &done));
    EXPECT_TRUE(done) << "answered before returning";
    a.error = rpc->response().AppError();
    return a;
  }

  TaskTestController t_;
  FakeZeroconf zeroconf_;
};

// The records with ids 20 and 30 are the highest but must be skipped: the first names cluster 8
// and the second names none. That leaves 7, 9 and 9, so 9 wins, and of the two equal ones the
// record added first, port 9001, is taken.
TEST_F(MasterLookupTest, NewestMasterOfThisClusterWins) {
  zeroconf_.Add(kMaster, 7, "10.0.0.7", 9000, Txt(1, "10.0.0.7"));
  zeroconf_.Add(kMaster, 9, "10.0.0.9", 9001, Txt(2, "10.0.0.9"));
  zeroconf_.Add(kMaster, 9, "10.0.0.10", 9002, Txt(3, "10.0.0.10"));
  zeroconf_.Add(kMaster, 20, "10.0.0.20", 9003, Txt(4, "10.0.0.20", /*cluster=*/8));
  zeroconf_.Add(kMaster, 30, "10.0.0.30", 9004, {{"nodeid", "5"}});  // no cluster id
  Answer a = GetMaster(-1);
  EXPECT_EQ(a.error, ErrorProto::kNoError);
  EXPECT_EQ(a.result.incarnation_id(), 9);
  EXPECT_EQ(a.result.ip_address(), "10.0.0.9") << "the first among equals";
  EXPECT_EQ(a.result.port(), 9001);

  // The client knows a newer master than zeroconf shows.
  Answer stale = GetMaster(10);
  // The best record found has id 9, which is below the 10 the client has already seen, so the
  // client is told to retry and is not sent back to an older master.
  EXPECT_EQ(stale.error, ErrorProto::kRetry);
}

TEST_F(MasterLookupTest, AddressFromTxtOrFromTheResolvedEndpoint) {
  zeroconf_.Add(kMaster, 3, "10.0.0.3", 9000, Txt(1, ""));
  Answer a = GetMaster(-1);
  EXPECT_EQ(a.error, ErrorProto::kNoError);
  EXPECT_EQ(a.result.ip_address(), "10.0.0.3");
}

TEST_F(MasterLookupTest, NothingKnownIsRetryAndTheFixedAddressWinsAlways) {
  Answer none = GetMaster(-1);
  EXPECT_EQ(none.error, ErrorProto::kRetry);
  // Restores the flags when the test ends, so the fixed address does not leak into other tests.
  gflags::FlagSaver saver;
  FLAGS_zentor_master_ip = "192.0.2.1";
  auto config = std::make_shared<configs::NodeConfigProto>();
  config->set_zentor_port(4242);
  ControllerTestPeer::SetNodeConfig(t_.controller(), config);
  Answer fixed = GetMaster(123456);
  EXPECT_EQ(fixed.error, ErrorProto::kNoError);
  EXPECT_EQ(fixed.result.ip_address(), "192.0.2.1");
  EXPECT_EQ(fixed.result.port(), 4242);
  // The fixed address carries the largest possible id, so no previous id a client sends, here
  // 123456, can make it look stale.
  EXPECT_EQ(fixed.result.incarnation_id(), std::numeric_limits<int64_t>::max());
}

TEST_F(MasterLookupTest, ResolveNodeTriesZeroconfThenThePeersOnTheMaster) {
  zeroconf_.Add(kView, 2, "10.0.0.2", 7000, Txt(2, "10.0.0.2"));
  std::vector<std::string> answers;
  // Each lookup appends one entry to answers, "-" standing for a null endpoint. The queue is
  // drained before returning, so the entry is there when the test checks it.
  auto resolve = [&](int64_t node) {
    t_.controller()->ResolveNode(node, [&](std::shared_ptr<const net::TcpEndpoint> e) {
      answers.push_back(e ? e->ToString() : "-");
    });
    t_.RunUntilIdle();
  };
  resolve(2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], net::TcpEndpoint(net::Ip6Address(std::string("10.0.0.2")), 7000).ToString());

  // A registered peer, known on the master only; undecodable data is left out.
  t_.AddSession(1);
  PeerInfoProto peer;
  peer.set_node_id(3);
  peer.set_ip_addr_str("10.0.0.3");
  peer.set_port(7001);
  // The task receives raw pointers to the argument, result and rpc; this list owns them until the
  // test ends.
  std::vector<std::shared_ptr<void>> keep;
  auto do_register = [&](int64_t constituent, const std::string& data) {
    auto arg = std::make_shared<stub::RegisterLivenessArg>();
    *arg->mutable_session_info() = t_.MakeSessionInfo(1);
    arg->set_name_space("zentor_server");
    arg->set_constituent_id(constituent);
    arg->set_data(data);
    auto result = std::make_shared<stub::RegisterLivenessResult>();
    std::shared_ptr<net::ProtoRpc> rpc = t_.MakeRpc();
    keep.insert(keep.end(), {arg, result, rpc});
    t_.Queue(std::make_shared<Controller::RegisterLivenessTask>(t_.executor(), rpc.get(), arg.get(),
                                                                result.get(), [] {}));
    t_.RunUntilIdle();
    // A failed ASSERT leaves only this lambda, not the whole test.
    ASSERT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
  };
  do_register(3, peer.SerializeAsString());
  // This registration must succeed as well, so the "-" expected for node 4 comes from its data and
  // not from a refused request.
  do_register(4, "\xff\xff not a peer");
  resolve(3);
  resolve(4);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1], net::TcpEndpoint(net::Ip6Address(std::string("10.0.0.3")), 7001).ToString());
  EXPECT_EQ(answers[2], "-");

  // Node 3 is still registered; only the incarnation id changes, which shows that the peer list is
  // used by a master alone.
  ControllerTestPeer::SetMasterIncarnationId(t_.controller(), -1);
  resolve(3);
  EXPECT_EQ(answers.back(), "-") << "not master: no peer list";

  gflags::FlagSaver saver;
  FLAGS_zentor_force_use_view_record_for_resolve_percentage = 100;
  // Node 2 was found at the start of the test. With the flag at 100 the same lookup finds nothing,
  // and as the controller is no longer master the peers give no answer either.
  resolve(2);
  EXPECT_EQ(answers.back(), "-");
}

}  // namespace
}  // namespace tarvex::zentor::server
