// Ports that move to TLS: the whitelist of APIs that stay on SunRPC, the
// client's choice of transport and the server's split-port filter, with
// fake TLS transports installed through the hooks.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_native_sunrpc_whitelist.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/net/testing/fake_tls_transports.h"
#include "open_util/net/tls_transport_hooks.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::net {
namespace {

using test::EchoArg;
using test::EchoRet;
using testing::FakeTlsModule;

// The static counter gives each call its own file (whitelist.1, whitelist.2), all in one directory
// that lasts until the process exits. The temporary stream closes at the end of its statement, so
// the text is on disk before the path is returned.
std::string WriteTemp(const std::string& text) {
  static const ::tarvex::testing::ScopedTempDir dir("protorpc_whitelist");
  static int files = 0;
  const std::string path = dir.Path("whitelist." + std::to_string(++files));
  std::ofstream(path) << text;
  return path;
}

TEST(NativeSunrpcWhitelistTest, Rows) {
  const std::string path = WriteTemp(R"(
    port_vec { server_port: 100 svc_vec { svc_full_name: "a.S" method_name_vec: "M1" } }
    port_vec { server_port: 100 svc_vec { svc_full_name: "a.S" method_name_vec: "M2" } }
    port_vec { server_port: 200 svc_vec { svc_full_name: "a.S" all_methods: true method_name_vec: "M1" } }
    port_vec { server_port: 300 svc_vec { svc_full_name: "nodot" all_methods: true } }
  )");
  // Port 100 lists a.S twice, and both entries must count: M1 and M2 are forced, M3 is not. On
  // port 200 all_methods covers "Any" although only M1 is named. A service name without a dot
  // matches nothing, even with all_methods.
  NativeSunrpcWhitelist w(path);
  struct Row {
    const char* svc;
    const char* method;
    uint16_t port;
    bool forced;
  } rows[] = {
      {"a.S", "M1", 100, true},  {"a.S", "M2", 100, true},   {"a.S", "M3", 100, false},
      {"a.S", "Any", 200, true}, {"a.S", "M1", 999, false},  {"b.S", "M1", 100, false},
      {"nodot", "X", 300, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(w.ShouldForceSunRpcForPerformance(r.svc, r.method, r.port), r.forced)
        << r.svc << "." << r.method << "@" << r.port;
  }
  // A file that is missing and one whose entry names neither port nor service both leave a
  // whitelist that forces nothing.
  NativeSunrpcWhitelist missing("/nonexistent/whitelist.txt");
  EXPECT_FALSE(missing.ShouldForceSunRpcForPerformance("a.S", "M1", 100));
  const std::string bad_path = WriteTemp("port_vec { svc_vec { } }");
  NativeSunrpcWhitelist unparsable(bad_path);
  EXPECT_FALSE(unparsable.ShouldForceSunRpcForPerformance("a.S", "M1", 100));
  unlink(bad_path.c_str());

  // Even with an empty whitelist the split-port filter lets one built-in service through, whatever
  // the method; a.S is refused because no row names it.
  AllowedSunrpcFilterForSplitPort empty(100, &missing);
  EXPECT_TRUE(empty.IsApiAllowed("tarvex.vantor.stub.RpcService", "Anything"));
  EXPECT_FALSE(empty.IsApiAllowed("a.S", "M1"));
  AllowedSunrpcFilterForSplitPort filter(100, &w);
  EXPECT_TRUE(filter.IsApiAllowed("a.S", "M2"));
  EXPECT_FALSE(filter.IsApiAllowed("a.S", "M3"));
  unlink(path.c_str());
}

uint16_t g_override_port = 0;
// Installed as the override check. Tests switch the answer through the global without
// reinstalling; the zero test keeps port 0 from matching while the global is at its resting value
// of 0.
bool OverridePort(uint16_t port) { return port != 0 && port == g_override_port; }

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
  // Behaves like Echo; the tests need a second method so that one can be whitelisted while the
  // other moves to TLS.
  void Once(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    Echo(c, a, r, done);
  }
};

std::pair<ProtoRpcStatus::Type, std::string> Call(ProtoRpcClient* client, const char* method) {
  EchoArg arg;
  arg.set_text("t");
  EchoRet ret;
  auto call = ProtoRpc::CreatePtr(false);
  // The closure and the call point at these stack objects, so the function must not return before
  // the closure has run. The unary plus turns the lambda into a plain function pointer, from which
  // NewCallback can deduce its argument types.
  std::promise<void> done;
  client->CallMethod(test::EchoService::descriptor()->FindMethodByName(method), call.get(), &arg,
                     &ret, google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
  ::tarvex::testing::AwaitOrAbort(done.get_future());
  return {call->response().Status(), call->response().ErrorDetail()};
}

TEST(ProtoRpcTlsOverrideTest, WhitelistedApisStayOnSunRpc) {
  auto ed = std::make_shared<thread::EventDriver>(2, "tls_override");
  auto sunrpc_server = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
  sunrpc_server->StartListening();
  const uint16_t port = sunrpc_server->listen_port();
  // The server asked for port 0, so the real port is known only once it listens; the whitelist
  // text has to be built after that and be in place before a transport is created.
  FLAGS_protorpc_api_whitelist_for_native_sunrpc_file_path = WriteTemp(
      "port_vec { server_port: " + std::to_string(port) +
      " svc_vec { svc_full_name: \"tarvex.net.test.EchoService\" method_name_vec: \"Echo\" } }");
  TlsTransportHooks::InstallShouldOverride(&OverridePort);
  FakeTlsModule tls;
  g_override_port = port;

  auto transport = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server);
  ASSERT_TRUE(transport->filter());
  auto server = std::make_shared<ProtoRpcServer>(transport);
  server->ExportService(std::make_shared<EchoImpl>());
  // One exported service means one registration on the single TLS listener. The default fake
  // mapping is the gRPC one, two above the plaintext port: 5000 would give 5002.
  ASSERT_EQ(tls.listeners().size(), 1u);
  EXPECT_EQ(tls.listeners()[0]->registrations, 1);
  EXPECT_EQ(tls.listeners()[0]->ListenPort(), port + 2);
  transport->MaybeInitializeGrpcOverride(port);  // a second start does nothing
  EXPECT_EQ(tls.listeners().size(), 1u);
  EXPECT_EQ(tls.listeners()[0]->registrations, 1);

  auto sunrpc_client = std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port,
                                                      SunRpcClient::Params());
  auto client_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(sunrpc_client);
  EXPECT_FALSE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Echo"));
  EXPECT_TRUE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Once"));
  ProtoRpcClient client(client_transport);
  EXPECT_EQ(Call(&client, "Echo").first, ProtoRpcStatus::kNoError);
  // The error text is the fake client's mark that the request reached it. Had Once gone over
  // SunRPC, the server's filter would have answered with the other message checked below.
  EXPECT_EQ(Call(&client, "Once"), std::make_pair(ProtoRpcStatus::kTransportError,
                                                  std::string("sent over fake tls")));

  // A client that does not know of the move sends everything over SunRPC;
  // the split-port filter refuses what is not whitelisted.
  g_override_port = 0;
  auto plain_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port, SunRpcClient::Params()));
  EXPECT_FALSE(plain_transport->IsTransportSecure("tarvex.net.test.EchoService", "Once"));
  ProtoRpcClient plain(plain_transport);
  // The server transport was built while the override was on and keeps its filter although the
  // global is now 0, so Echo passes and Once is refused.
  EXPECT_EQ(Call(&plain, "Echo").first, ProtoRpcStatus::kNoError);
  EXPECT_EQ(Call(&plain, "Once"), std::make_pair(ProtoRpcStatus::kTransportError,
                                                 std::string("Unexpected api on transport.")));
  server.reset();
  transport.reset();
  sunrpc_server->Stop();
  TlsTransportHooks::InstallShouldOverride(nullptr);
  unlink(FLAGS_protorpc_api_whitelist_for_native_sunrpc_file_path.c_str());
}

// Waits up to ten seconds for 'pred'.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The predicate is tested before the deadline, so a condition that comes true during the last
  // sleep still counts. The steady clock keeps changes of the wall clock from altering the limit.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives each test a listening SunRPC server whose port the override claims. The tests create the
// fake module and the transports as locals, so these are gone before TearDown stops the server and
// then shuts down the driver it runs on.
class TlsCertReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ed_ = std::make_shared<thread::EventDriver>(2, "tls_reload");
    sunrpc_server_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
    sunrpc_server_->StartListening();
    port_ = sunrpc_server_->listen_port();
    g_override_port = port_;
    TlsTransportHooks::InstallShouldOverride(&OverridePort);
  }
  void TearDown() override {
    TlsTransportHooks::InstallShouldOverride(nullptr);
    g_override_port = 0;
    sunrpc_server_->Stop();
    ed_->Shutdown();
  }
  // Needs a fake module with client credentials installed first; without credentials, building the
  // transport for the overridden port ends the process.
  std::shared_ptr<ClientProtoRpcTransportSunRpc> MakeClient() {
    return std::make_shared<ClientProtoRpcTransportSunRpc>(std::make_shared<SunRpcClient>(
        ed_, Ip6Address("127.0.0.1"), port_, SunRpcClient::Params()));
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<SunRpcServer> sunrpc_server_;
  uint16_t port_ = 0;
};

TEST_F(TlsCertReloadTest, TransportsFollowThePortMapping) {
  gflags::FlagSaver saver;
  // Three differs from the single gRPC client, so the client count also shows which kind was
  // built. The saver restores the flag when the test ends.
  FLAGS_fizz_num_connections_per_client = 3;
  const std::string fizz_endpoint = "127.0.0.1:" + std::to_string(port_ + 1);
  const std::string grpc_endpoint = "127.0.0.1:" + std::to_string(port_ + 2);
  struct Row {
    const char* name;
    bool use_fizz, fizz_mapped;
    const char* kind;
    size_t clients;
    std::string endpoint;
    uint16_t listen_port;
    int num_shards;
  } rows[] = {
      {"fizz", true, true, "fizz", 3, fizz_endpoint, static_cast<uint16_t>(port_ + 1), 0},
      {"fizz without a fizz port", true, false, "grpc", 1, grpc_endpoint,
       static_cast<uint16_t>(port_ + 2), 1},
      {"grpc", false, true, "grpc", 1, grpc_endpoint, static_cast<uint16_t>(port_ + 2), 1},
  };
  // With port 5000 the rows expect 5001 for fizz and 5002 for gRPC. Choosing fizz without a mapped
  // fizz port falls back to gRPC, and a mapped fizz port is ignored when fizz is not chosen. Only
  // the gRPC listener factory takes a shard count, hence 0 in the fizz row.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new module for each row starts the client and listener lists empty. Declared first, it is
    // destroyed after the transports that use it.
    FakeTlsModule tls;
    tls.SetMapping(r.use_fizz, r.fizz_mapped, /*grpc_mapped=*/true);
    auto server = std::make_unique<ServerProtoRpcTransportSunRpc>(sunrpc_server_);
    auto client = MakeClient();
    ASSERT_EQ(tls.clients().size(), r.clients);
    for (const auto& c : tls.clients()) {
      EXPECT_EQ(c->kind, r.kind);
      EXPECT_EQ(c->endpoint, r.endpoint);
    }
    ASSERT_EQ(tls.listeners().size(), 1u);
    EXPECT_EQ(tls.listeners()[0]->kind, r.kind);
    EXPECT_EQ(tls.listeners()[0]->ListenPort(), r.listen_port);
    EXPECT_EQ(tls.listeners()[0]->num_shards, r.num_shards);
  }
}

TEST_F(TlsCertReloadTest, CertFileChangesReloadEveryTransport) {
  FakeTlsModule tls;
  tls.SetMapping(/*use_fizz=*/true, true, true);
  gflags::FlagSaver saver;
  FLAGS_fizz_num_connections_per_client = 3;
  auto server = std::make_unique<ServerProtoRpcTransportSunRpc>(sunrpc_server_);
  auto client = MakeClient();
  ASSERT_EQ(tls.clients().size(), 3u);
  ASSERT_EQ(tls.listeners().size(), 1u);
  // The server transport is built first, so its path comes first. There are two watches, not four:
  // the three fizz connections share the one held by their client transport.
  EXPECT_EQ(tls.watched_paths(),
            (std::vector<std::string>{"/certs/server.key", "/certs/client.key"}));
  EXPECT_EQ(tls.active_watches(), 2);
  EXPECT_EQ(tls.clients()[0]->chain()->pem_root_certs, "client-1");
  EXPECT_EQ(tls.listeners()[0]->chain()->pem_root_certs, "server-1");

  tls.SetChains("client-2", "server-2");
  tls.FireCertChange();
  // One change must reload all three connections, not just the first, and exactly once each; the
  // server side gets its own chain.
  for (const auto& c : tls.clients()) {
    EXPECT_EQ(c->reloads, 1);
    EXPECT_EQ(c->chain()->pem_root_certs, "client-2");
  }
  EXPECT_EQ(tls.listeners()[0]->reloads, 1);
  EXPECT_EQ(tls.listeners()[0]->chain()->pem_root_certs, "server-2");

  // Renewed files not readable yet: the current certificates stay.
  tls.SetChains("", "");
  tls.FireCertChange();
  EXPECT_EQ(tls.clients()[0]->reloads, 1);
  EXPECT_EQ(tls.listeners()[0]->reloads, 1);

  // Destruction cancels the watches; a later change reaches nobody.
  client.reset();
  server.reset();
  EXPECT_EQ(tls.active_watches(), 0);
  tls.FireCertChange();
  EXPECT_EQ(tls.clients()[0]->reloads, 1);
}

TEST_F(TlsCertReloadTest, QaCycleReloadsUntilDestroyed) {
  FakeTlsModule tls;
  gflags::FlagSaver saver;
  // Zero delays let the cycle repeat at once, so several rounds fit into the wait.
  FLAGS_protorpc_random_sleep_min_secs = 0;
  FLAGS_protorpc_random_sleep_max_secs = 0;
  FLAGS_protorpc_reload_certs_in_debug_builds_secs = 0;
  auto server = std::make_unique<ServerProtoRpcTransportSunRpc>(sunrpc_server_);
  auto client = MakeClient();
  tls.SetChains("client-qa", "server-qa");
  client->ReloadCertsInQaBuilds();
  server->ReloadCertsInQaBuilds();
  auto fake_client = tls.clients().at(0);
  auto listener = tls.listeners().at(0);
  // Each reload method was called only once, so a count of three shows that the cycle schedules
  // itself again.
  EXPECT_TRUE(WaitFor([&] { return fake_client->reloads >= 3 && listener->reloads >= 3; }));
  EXPECT_EQ(fake_client->chain()->pem_root_certs, "client-qa");
  EXPECT_EQ(listener->chain()->pem_root_certs, "server-qa");
  client.reset();
  server.reset();
  // A closure already queued is muted: the counts stay still.
  const int c = fake_client->reloads, l = listener->reloads;
  // At zero delay a cycle still alive would add reloads within these 20 milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake_client->reloads, c);
  EXPECT_EQ(listener->reloads, l);
}

TEST_F(TlsCertReloadTest, ForcedPortStopsTheSunRpcServer) {
  FakeTlsModule tls;
  gflags::FlagSaver saver;
  FLAGS_force_sunrpc_port_for_tls = true;
  ServerProtoRpcTransportSunRpc server(sunrpc_server_);
  // Building the transport stops the SunRPC server itself, yet a TLS listener is still made.
  // TearDown then calls Stop a second time, which has to be harmless.
  EXPECT_TRUE(sunrpc_server_->stopped());
  EXPECT_EQ(tls.listeners().size(), 1u);
}

TEST_F(TlsCertReloadTest, ConfigurationErrorsStopTheProcess) {
  // The fixture already runs event driver threads, and a bare fork would copy only the calling
  // one. This style runs the test binary afresh for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* name;
    const char* server_root;
    bool no_mapping;
    const char* message;
  } rows[] = {
      {"no credentials", "", false, "no server credentials"},
      {"no port mapping", "server-1", true, "no TLS listener for port"},
  };
  // An empty root stands for missing credentials. The second row supplies credentials, so the
  // missing port mapping is the only thing left to stop the process.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DEATH(
        {
          FakeTlsModule tls;
          tls.SetChains("client-1", r.server_root);
          if (r.no_mapping) tls.SetMapping(false, false, false);
          ServerProtoRpcTransportSunRpc server(sunrpc_server_);
        },
        r.message);
  }
  EXPECT_DEATH(
      {
        FakeTlsModule tls;
        tls.SetChains("", "server-1");
        MakeClient();
      },
      "no client credentials");
}

TEST(ProtoRpcTlsFlagsTest, FizzConnectionsBelowOneAreRefused) {
  gflags::FlagSaver saver;
  // SetCommandLineOption returns an empty string when the value is refused and leaves the flag as
  // it was. The 1 is the untouched setting, so tests that change this flag must restore it.
  EXPECT_EQ(gflags::SetCommandLineOption("fizz_num_connections_per_client", "0"), "");
  EXPECT_EQ(FLAGS_fizz_num_connections_per_client, 1);
  EXPECT_NE(gflags::SetCommandLineOption("fizz_num_connections_per_client", "4"), "");
}

}  // namespace
}  // namespace tarvex::net
