// The server's gRPC listener against openssl-made certificates: what it is
// at start (closed in secure mode without credential files), the watched
// credential files rebuilding it, the controller's one reset per pending
// request, and callers whose certificate name the address-to-name map
// refuses.
#include "testing/base/bounded_wait.h"
#include "zentor/server/zentor_server.h"

#include <arpa/inet.h>
#include <gflags/gflags.h>
#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/qa/test_port_allocator.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_int32(zentor_grpc_port);
DECLARE_string(zentor_grpc_server_bind_address);
DECLARE_bool(zentor_in_test_mode);
DECLARE_bool(zentor_test_secure_grpc_enable);

namespace tarvex::zentor::server {
namespace {

using ::tarvex::testing::TestCertificates;
using zentor::testing::InstallNodeCredentials;

constexpr char kMappedName[] = "mapped-name.tarvex.local";

bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// True when nothing listens on 127.0.0.1:port.
bool ConnectRefused(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

class GrpcResetTest : public zentor::testing::TlsCertificatesTest {
 protected:
  void SetUp() override {
    TlsCertificatesTest::SetUp();
    if (HasFatalFailure()) return;
    tls_dir_ = dir_.path() + "/tls";
    ASSERT_EQ(mkdir(tls_dir_.c_str(), 0700), 0);
    FLAGS_zentor_no_paxos = false;
    FLAGS_zentor_node_id = 1;
    FLAGS_zentor_cluster_id = 2;
    FLAGS_zentor_data_dir = dir_.path() + "/zentor";
    FLAGS_zentor_master_ip = "127.0.0.1";
    FLAGS_zentor_in_test_mode = true;
    FLAGS_zentor_test_secure_grpc_enable = true;
    FLAGS_zentor_grpc_credentials_dir = tls_dir_;
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.path() + "/marker";
    FLAGS_zentor_node_ip_cn_map_json_file_name = dir_.path() + "/ip_cn.json";
    FLAGS_zentor_grpc_server_bind_address = "127.0.0.1";
    FLAGS_zentor_grpc_port = 0;
    FLAGS_zentor_grpc_server_restart_wait_interval_ms = 100;
    node_config_->set_data_dirpath(dir_.path());
    node_config_->set_zentor_port(qa::TestPortAllocator::NextPort());
    node_config_->set_zentor_grpc_port(qa::TestPortAllocator::NextPort());
  }
  void TearDown() override {
    server_.reset();
    ed_->Shutdown();
  }

  void Start() {
    server_ = std::make_unique<ZentorServer>(ed_, node_config_, nullptr, /*in_memory=*/false);
  }
  int port() const { return node_config_->zentor_grpc_port(); }
  void Install(const char* pair) { InstallNodeCredentials(tls_dir_, Ca(), pairs_[pair]); }
  void Rewrite(const std::string& name, const std::string& text) {
    const std::string path = tls_dir_ + "/" + name;
    std::ofstream(path + ".tmp") << text;
    std::rename((path + ".tmp").c_str(), path.c_str());
  }

  // One GetMaster over gRPC as a peer with `client` (null: no TLS) that
  // expects the server's certificate to name `server_name`.
  net::ProtoRpcStatus::Type Call(const char* client, const std::string& server_name) {
    std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::InsecureChannelCredentials();
    if (client) {
      grpc::SslCredentialsOptions options;
      options.pem_root_certs = Ca();
      options.pem_private_key = pairs_[client].key_pem;
      options.pem_cert_chain = pairs_[client].cert_pem;
      credentials = grpc::SslCredentials(options);
    }
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride(server_name);
    auto transport =
        std::make_shared<ZentorGrpcClientTransport>("127.0.0.1:" + std::to_string(port()), 1, credentials, args);
    auto rpc_client = std::make_shared<net::ProtoRpcClient>(transport);
    stub::RpcService_Stub service(rpc_client.get());
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_request()->SetTimeoutMsecs(5000);
    stub::GetMasterArg arg;
    arg.set_previous_incarnation_id(-1);
    stub::GetMasterResult result;
    std::promise<void> done;
    service.GetMaster(rpc.get(), &arg, &result,
                      google::protobuf::NewCallback(&done, &std::promise<void>::set_value));
    ::tarvex::testing::AwaitOrAbort(done.get_future());
    return rpc->response().Status();
  }
  net::ProtoRpcStatus::Type Call(const char* client) { return Call(client, FLAGS_grpc_server_default_cn); }

  gflags::FlagSaver saver_;
  ::tarvex::testing::ScopedTempDir dir_{"grpc_reset"};
  std::string tls_dir_;
  std::shared_ptr<configs::NodeConfigProto> node_config_ = std::make_shared<configs::NodeConfigProto>();
  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(4, "grpc_reset_test");
  std::unique_ptr<ZentorServer> server_;
};

// Secure mode fails closed without credential files; outside it the port
// listens in clear, and with the files always with mutual TLS.
TEST_F(GrpcResetTest, ListenerAtStart) {
  struct Case {
    const char* name;
    bool secure_mode;
    bool files;
    bool closed;
    bool using_secure_grpc;
    bool tls_peer_served;
    bool multi_tenancy = false;
  } cases[] = {
      {"secure mode, no files", true, false, true, false, false},
      {"secure mode, files", true, true, false, true, true},
      {"secure mode, files, multi-tenancy", true, true, false, true, true, true},
      {"insecure mode, files", false, true, false, false, true},
      {"insecure mode, no files", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::tarvex::testing::ScopedTempDir tls("grpc_reset_tls");
    FLAGS_zentor_grpc_credentials_dir = tls.path();
    if (c.files) InstallNodeCredentials(tls.path(), Ca(), pairs_["node"]);
    // The cached cluster configuration no longer turns secure mode off.
    ::tarvex::testing::ScopedTempDir data("grpc_reset_data");
    FLAGS_zentor_data_dir = data.path();
    configs::ClusterConfigProto cached;
    cached.set_cluster_id(2);
    cached.set_cluster_incarnation_id(1);
    cached.set_multi_tenancy_enabled(c.multi_tenancy);
    std::ofstream(data.Path("cached_cluster_config.protobin")) << cached.SerializeAsString();
    FLAGS_zentor_test_secure_grpc_enable = c.secure_mode;
    ::tarvex::testing::LogCapture log;
    Start();
    EXPECT_EQ(server_->grpc_port(), port());
    EXPECT_EQ(ConnectRefused(port()), c.closed);
    EXPECT_EQ(server_->using_secure_grpc(), c.using_secure_grpc);
    EXPECT_EQ(Call("node") == net::ProtoRpcStatus::kNoError, c.tls_peer_served);
    EXPECT_EQ(log.text().find("stays closed") != std::string::npos, c.closed) << log.text();
    server_.reset();
  }
}

// What the watches compare: the three files' bytes against those the
// running stack was built with. The resets they schedule wait a minute
// here, so every row sees the stack built at start.
TEST_F(GrpcResetTest, CredentialsChangedTable) {
  FLAGS_zentor_grpc_server_restart_wait_interval_ms = 60000;
  Install("node");
  Start();
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"nothing", [] {}, false},
      {"certificate written again", [&] { Rewrite("server.crt", pairs_["node"].cert_pem); }, false},
      {"certificate replaced", [&] { Rewrite("server.crt", pairs_["mapped"].cert_pem); }, true},
      {"key alone", [&] { Rewrite("server.key", pairs_["node"].key_pem + "\n"); }, true},
      {"CA replaced", [&] { Rewrite("ca.crt", Ca("other_ca")); }, true},
      {"a file missing", [&] { std::remove((tls_dir_ + "/server.key").c_str()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install("node");
    c.change();
    EXPECT_EQ(server_->CheckGrpcCredentialsChanged(), c.changed);
  }
  EXPECT_EQ(server_->grpc_reset_count(), 0u);
}

// Built closed for want of files; the files appear and the watches open
// the port in secure mode; then each watched change either rebuilds the
// stack or, unchanged, leaves it.
TEST_F(GrpcResetTest, WatchedFilesRebuildTheListener) {
  Start();
  ASSERT_TRUE(ConnectRefused(port()));
  Install("node");
  ASSERT_TRUE(WaitFor([&] { return server_->grpc_reset_count() == 1; }));
  EXPECT_TRUE(server_->using_secure_grpc());
  EXPECT_EQ(Call("node"), net::ProtoRpcStatus::kNoError);

  struct Step {
    const char* name;
    std::function<void()> change;
    uint64_t resets;
    const char* server_name;
  } steps[] = {
      {"same certificate written again", [&] { Rewrite("server.crt", pairs_["node"].cert_pem); }, 1,
       FLAGS_grpc_server_default_cn.c_str()},
      {"key alone", [&] { Rewrite("server.key", pairs_["node"].key_pem + "\n"); }, 2,
       FLAGS_grpc_server_default_cn.c_str()},
      {"certificate and key replaced", [&] { Install("mapped"); }, 3, kMappedName},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ::tarvex::testing::LogCapture log;
    s.change();
    if (s.resets == server_->grpc_reset_count()) {
      ASSERT_TRUE(WaitFor([&] { return log.text().find("skipped as no change") != std::string::npos; }));
    }
    ASSERT_TRUE(WaitFor([&] { return server_->grpc_reset_count() >= s.resets; }));
    // Time for a second, wrong reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(server_->grpc_reset_count(), s.resets);
    EXPECT_TRUE(server_->using_secure_grpc());
    EXPECT_EQ(Call("node", s.server_name), net::ProtoRpcStatus::kNoError);
  }
  // The replaced certificate no longer names the old server.
  EXPECT_NE(Call("node"), net::ProtoRpcStatus::kNoError);
}

// Requests made while a reset is pending are dropped; once it ran, the
// next request schedules another.
TEST_F(GrpcResetTest, RequestsWhilePendingMakeOneReset) {
  FLAGS_zentor_grpc_server_restart_wait_interval_ms = 300;
  Install("node");
  Start();
  server_->controller()->ResetGrpcServer(true);
  server_->controller()->ResetGrpcServer(true);
  ASSERT_TRUE(WaitFor([&] { return server_->grpc_reset_count() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(server_->grpc_reset_count(), 1u);
  EXPECT_EQ(Call("node"), net::ProtoRpcStatus::kNoError);
  server_->controller()->ResetGrpcServer(true);
  EXPECT_TRUE(WaitFor([&] { return server_->grpc_reset_count() == 2; }));
  EXPECT_EQ(Call("node"), net::ProtoRpcStatus::kNoError);
}

// A caller at an address the map names must present a certificate of that
// name; callers at other addresses need only the CA's signature.
TEST_F(GrpcResetTest, CallerNameMustMatchTheMap) {
  Install("node");
  struct Case {
    const char* map;
    const char* client;
    bool served;
  } cases[] = {
      {R"({"127.0.0.1": "mapped-name.tarvex.local"})", "node", false},
      {R"({"127.0.0.1": "mapped-name.tarvex.local"})", "mapped", true},
      {R"({"127.0.0.9": "mapped-name.tarvex.local"})", "node", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " " + c.client);
    std::ofstream(FLAGS_zentor_node_ip_cn_map_json_file_name) << c.map;
    ::tarvex::testing::LogCapture log;
    Start();
    EXPECT_EQ(Call(c.client) == net::ProtoRpcStatus::kNoError, c.served);
    // Other callers (the in-server client, with the node's own
    // certificate) may be refused too: only a refusal is looked for.
    if (!c.served) {
      EXPECT_NE(log.text().find("Refusing the gRPC caller"), std::string::npos);
    }
    server_.reset();
  }
}

TEST(CallerAddressTest, PeerTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"ipv4:10.0.0.1:5000", "10.0.0.1"},
      {"ipv6:[fe80::1]:5000", "fe80::1"},
      {"ipv6:[fe80::1%25eth0]:5000", "fe80::1"},
      {"ipv6:[::ffff:127.0.0.1]:80", "127.0.0.1"},
      {"ipv6:[::ffff]:80", "::ffff"},
      {"ipv6:[::1", ""},
      {"unix:/tmp/socket", ""},
  };
  for (const auto& [peer, address] : cases) {
    EXPECT_EQ(ZentorServer::CallerAddress(peer), address) << peer;
  }
}

}  // namespace
}  // namespace tarvex::zentor::server
