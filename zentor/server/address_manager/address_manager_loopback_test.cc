// Two address managers serving each other over SunRPC on loopback, each on
// a serial component of its own event driver: a node without a map
// bootstraps it from its peer, finds the peer as master through probes,
// and a push from a loopback peer replaces the map.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/storage/proto_file_util.h"
#include "zentor/server/address_manager/address_manager.h"

namespace tarvex::zentor::server {
namespace {

constexpr int64_t kClusterId = 41;

// One coordination server's address manager behind its own SunRPC port.
class Node {
 public:
  // Listens right away, on a port the system picks, so that endpoint() is known before Start and
  // both addresses can go into the map first. An incarnation of -1 makes a node that is not
  // master.
  Node(int64_t node_id, int64_t master_incarnation_id)
      : node_id_(node_id),
        master_incarnation_id_(master_incarnation_id),
        ed_(std::make_shared<thread::EventDriver>(3, "am_node")) {
    sunrpc_server_ = std::make_shared<net::SunRpcServer>(ed_, 0, 1, net::SunRpcServer::Params());
    sunrpc_server_->StartListening();
    transport_ = std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc_server_);
    server_ = std::make_shared<net::ProtoRpcServer>(std::vector<net::ProtoRpcServer::Transport::Ptr>{transport_});
  }
  // Takes the service away before the manager it leads to, and the manager before its runner. The
  // service is exported only by Start, hence the test of 'am_'.
  ~Node() {
    if (am_) server_->UnexportService(AddressManagerRpcService::descriptor()->full_name());
    server_.reset();
    transport_.reset();
    sunrpc_server_->Stop();
    am_.reset();
    cr_.reset();
  }

  std::string endpoint() const { return "127.0.0.1:" + std::to_string(sunrpc_server_->listen_port()); }

  void Start(const std::string& data_dir) {
    AddressManager::ControllerView view;
    view.node_id = node_id_;
    view.cluster_id = kClusterId;
    view.zentor_port = sunrpc_server_->listen_port();
    view.own_ip = "127.0.0.1";
    view.master_incarnation_id = [id = master_incarnation_id_] { return id; };
    // With grpc not enforced, plaintext pushes and probes are judged by the peer's address alone,
    // and here that is loopback.
    view.enforce_grpc = [] { return false; };
    view.event_driver = ed_;
    view.non_vip_ip_address = [] { return std::string("127.0.0.1"); };
    // One closure at a time, as the AddressManager constructor checks.
    cr_ = thread::EventDriver::EncapsulateComponent(ed_, ed_->CreateComponent(1, false, "address_manager"), true);
    // A grpc port of 0 matches no listening port and the grpc repository is null, so the traffic
    // in this test goes over SunRPC.
    am_ = std::make_shared<AddressManager>(view, cr_, AddressManager::EndpointFilePath(data_dir), 0, nullptr);
    server_->ExportService(am_);
  }
  const std::shared_ptr<AddressManager>& am() const { return am_; }

 private:
  const int64_t node_id_;
  const int64_t master_incarnation_id_;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<net::SunRpcServer> sunrpc_server_;
  std::shared_ptr<net::ServerProtoRpcTransportSunRpc> transport_;
  std::shared_ptr<net::ProtoRpcServer> server_;
  std::shared_ptr<thread::ClosureRunner> cr_;
  std::shared_ptr<AddressManager> am_;
};

// Polls up to 1000 times with 10 ms between, so about ten seconds, and checks once more after the
// last sleep.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A missing map reads as empty, so a poll can compare before the bootstrap has finished. std::map
// gives a fixed order for comparing and printing.
std::map<int64_t, std::string> Entries(const std::shared_ptr<const ZentorEndpointProto>& proto) {
  if (!proto) return {};
  return std::map<int64_t, std::string>(proto->endpoint_map().begin(), proto->endpoint_map().end());
}

TEST(AddressManagerLoopbackTest, BootstrapProbeAndPushBetweenTwoServers) {
  gflags::FlagSaver saver;
  ::tarvex::testing::ScopedTempDir dir_a("am_a");
  ::tarvex::testing::ScopedTempDir dir_b("am_b");
  // Declared after the directories, so both nodes are gone before their files are removed. Node 1
  // is master with incarnation 5; node 2 is not master.
  Node a(1, 5);
  Node b(2, -1);
  ZentorEndpointProto map;
  (*map.mutable_endpoint_map())[1] = a.endpoint();
  (*map.mutable_endpoint_map())[2] = b.endpoint();
  // Has to be in place before a.Start, because the constructor reads the file once.
  ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(map, AddressManager::EndpointFilePath(dir_a.path()), "_tmp", false, false));
  a.Start(dir_a.path());

  // Set before b.Start, whose constructor reads it; with an empty directory, B has to fetch the
  // map from A.
  FLAGS_zentor_endpt_info_remote_endpt_for_bootstrap = a.endpoint();
  b.Start(dir_b.path());
  const std::map<int64_t, std::string> want(map.endpoint_map().begin(), map.endpoint_map().end());
  // The bootstrap runs as an operation in the background, so the map appears some time after Start
  // returns.
  ASSERT_TRUE(WaitFor([&] { return Entries(b.am()->endpoint_proto()) == want; }));
  std::string error;
  // Needs no waiting: the file is written before the map is installed, so once the map is visible
  // the file is there.
  EXPECT_EQ(Entries(ProtoFileUtil::LoadProtoFromFile<ZentorEndpointProto>(
                AddressManager::EndpointFilePath(dir_b.path()), false, &error)),
            want);
  auto resolved = b.am()->ResolveNode(1);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->ToString(), a.endpoint());
  resolved = b.am()->ResolveNode(2);  // itself, at its own address
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->ToString(), b.endpoint());

  // B is not master: its first look-up finds nothing and probes both.
  stub::GetMasterResult result;
  EXPECT_FALSE(b.am()->GetMaster(-1, &result));
  // Repeated look-ups that find nothing ask for more probes, but at most one waits to start at a
  // time. Passing -1 accepts whichever master is found.
  ASSERT_TRUE(WaitFor([&] { return b.am()->GetMaster(-1, &result); }));
  EXPECT_EQ(result.incarnation_id(), 5);
  EXPECT_EQ(result.ip_address(), "127.0.0.1");
  // A's endpoint has a single colon, so the text after it is the port.
  EXPECT_EQ(result.port(), std::stoi(a.endpoint().substr(a.endpoint().find(':') + 1)));

  // A push from B (a loopback peer) replaces A's map whole.
  auto pusher_ed = std::make_shared<thread::EventDriver>(1, "am_pusher");
  auto context = std::make_shared<AddressManagerStub::Context>();
  context->protorpc_client_repository = std::make_shared<net::ProtoRpcClientRepository>(
      pusher_ed, -1, net::ProtoRpcClientRepository::SunRpcTransportCreator);
  auto stub = AddressManagerStub::CreatePtr(net::TcpEndpoint::Create(a.endpoint()), context);
  auto push = std::make_shared<PushIpInfoArg>();
  // Must equal the server's cluster id, or the push is refused with kClusterIdMismatch.
  push->set_cluster_id(kClusterId);
  (*push->mutable_endpoint_proto()->mutable_endpoint_map())[1] = a.endpoint();
  (*push->mutable_endpoint_proto()->mutable_endpoint_map())[3] = "127.0.0.3:22222";
  // Shared with the callback, so the promise still exists if the answer comes after the wait below
  // has given up.
  auto pushed = std::make_shared<std::promise<ErrorProto::Type>>();
  stub->PushIpInfo(push, [pushed](ErrorProto::Type e, std::shared_ptr<std::string>, std::shared_ptr<PushIpInfoResult>) {
    pushed->set_value(e);
  });
  auto f = pushed->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), ErrorProto::kNoError);
  // Needs no polling either: A answers the push after installing the map. Node 2 is missing from
  // the result because a push replaces the map and does not merge into it.
  EXPECT_EQ(Entries(a.am()->endpoint_proto()),
            (std::map<int64_t, std::string>{{1, a.endpoint()}, {3, "127.0.0.3:22222"}}));
  stub.reset();
}

}  // namespace
}  // namespace tarvex::zentor::server
