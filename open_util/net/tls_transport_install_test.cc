// ProtoRpc calls end to end through the SunRPC transports with their port
// moved to our own TLS 1.3 transports, certificates made for the test.
#include "open_util/net/tls_transport_install.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/net/tls_client_transport.h"
#include "open_util/net/tls_server_transport.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/net/testing/tls_test_certs.h"

namespace tarvex::net {
namespace {

using Chain = CertificateTrustChain;
using tarvex::testing::TestCertificates;
using testing::MakeChain;
using namespace std::chrono_literals;

// The reply carries a prefix, which tells a real answer from the request text sent back. The
// closure runs last, since it signals that the reply is complete.
class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const test::EchoArg* a, test::EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text("echo:" + a->text());
    done->Run();
  }
};

// True once a plain TCP connection to the port is accepted (bounded).
bool WaitForListener(uint16_t port) {
  // At most 1000 tries with 5 ms between them, about 5 seconds of waiting plus the connects.
  for (int i = 0; i < 1000; ++i) {
    // A new socket for each try, as a socket cannot be relied on for another connect after a
    // failed one.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

ProtoRpcStatus::Type CallEcho(ProtoRpcClient* client, const std::string& text, std::string* got) {
  test::EchoArg arg;
  arg.set_text(text);
  test::EchoRet ret;
  auto call = ProtoRpc::CreatePtr(false);
  std::promise<void> done;
  // Turns the asynchronous call into a blocking one: the closure sets the promise, and reply and
  // status are read after that.
  client->CallMethod(
      test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg, &ret,
      google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
  if (done.get_future().wait_for(60s) != std::future_status::ready) return ProtoRpcStatus::kTimeout;
  *got = ret.text();
  return call->response().Status();
}

TEST(TlsTransportInstallTest, ProtoRpcCallsRunOverOurTls) {
  std::string why;
  std::unique_ptr<TestCertificates> certs = TestCertificates::Make(&why);
  if (!certs) GTEST_SKIP() << why;
  TestCertificates::Pair s, c;
  ASSERT_TRUE(certs->Issue("server", FLAGS_grpc_net_server_default_cn, "ca", 2, &s, &why)) << why;
  ASSERT_TRUE(certs->Issue("client", "client.test", "ca", 2, &c, &why)) << why;
  // Static, so the captureless callbacks below can reach them; they are reset by hand at the end.
  static std::shared_ptr<Chain> server_chain, client_chain;
  server_chain = MakeChain(certs->CaPem("ca"), &s);
  client_chain = MakeChain(certs->CaPem("ca"), &c);

  gflags::FlagSaver saver;
  // The opt-out marker must not exist, or the port would go to gRPC instead of our own TLS.
  FLAGS_protorpc_tls_nofizz_marker_path = certs->dir() + "/no-such-marker";
  FLAGS_force_transport_mode = "fizz";
  // The TLS listener takes the SunRPC port number itself.
  FLAGS_force_sunrpc_port_for_tls = true;
  FLAGS_fizz_client_starting_backoff_interval_msecs = 10;
  InstallTlsTransports();
  // Without this the calls could pass over another transport and prove nothing about ours.
  ASSERT_TRUE(ProtoRpcTlsHooks::ShouldUseFizzForTLSTransport());
  {
    // Checks just the types the factories return; this block's handles are gone before the real
    // server is set up.
    auto ed = std::make_shared<thread::EventDriver>(1, "install_check");
    auto made = ProtoRpcTlsHooks::MakeFizzServerTransport(1, SunRpcServer::Params(),
                                                         SunRpcConnection::Params(), server_chain,
                                                         ed);
    EXPECT_NE(dynamic_cast<FizzServerTransport*>(made.get()), nullptr);
    auto client = ProtoRpcTlsHooks::MakeFizzClientTransport("127.0.0.1:1", SunRpcConnection::Params(),
                                                           client_chain, ed);
    EXPECT_NE(dynamic_cast<FizzClientTransport*>(client.get()), nullptr);
  }

  static std::mutex watch_mu;
  static std::vector<std::function<void()>> watchers;
  ProtoRpcTlsHooks::IdentityFns fns;
  fns.get_client_params = [](bool) -> TLSTransportInterface::TrustChainPtr { return client_chain; };
  fns.get_server_params = []() -> TLSTransportInterface::TrustChainPtr { return server_chain; };
  // Keeps the callback instead of watching a file, so the test can play a renewal by calling it.
  // The id is the new count: 1 for the first, 2 for the second.
  fns.register_cert_file_changes = [](const std::string&, std::function<void()> cb) -> int64_t {
    std::lock_guard<std::mutex> l(watch_mu);
    watchers.push_back(std::move(cb));
    return static_cast<int64_t>(watchers.size());
  };
  fns.cancel_cert_file_watch = [](int64_t) { return true; };
  // Comes before the server and client below, which get their trust chains through these
  // functions.
  ProtoRpcTlsHooks::InstallIdentity(std::move(fns));

  auto ed = std::make_shared<thread::EventDriver>(2, "fizz_e2e");
  auto sunrpc_server = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
  sunrpc_server->StartListening();
  // Read after StartListening; the client and both waits use this number.
  const uint16_t port = sunrpc_server->listen_port();
  auto server_transport = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server);
  auto server = std::make_shared<ProtoRpcServer>(server_transport);
  server->ExportService(std::make_shared<EchoImpl>());
  ASSERT_TRUE(WaitForListener(port));

  auto client_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port, SunRpcClient::Params()));
  // The echoes would also work in plaintext, so this is what shows that the port moved to TLS.
  EXPECT_TRUE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Echo"));
  auto client = std::make_unique<ProtoRpcClient>(client_transport);
  // The last text is 204800 bytes. A TLS record holds at most 16384, so it spans at least 13
  // records and has to be put together again.
  for (const std::string& text : {std::string("one"), std::string("two"), std::string(200 * 1024, 'z')}) {
    std::string got;
    EXPECT_EQ(CallEcho(client.get(), text, &got), ProtoRpcStatus::kNoError);
    EXPECT_EQ(got, "echo:" + text);
  }

  // Renewed certificate files: both ends reload, later calls flow again
  // (a call may meet the closed connection once while the client reconnects).
  std::vector<std::function<void()>> to_run;
  {
    // Copied under the lock and run outside it: a callback that registers again would otherwise
    // wait for watch_mu forever.
    std::lock_guard<std::mutex> l(watch_mu);
    to_run = watchers;
  }
  // One watcher from the server end and one from the client end.
  ASSERT_EQ(to_run.size(), 2u);
  for (auto& fn : to_run) fn();
  ASSERT_TRUE(WaitForListener(port));
  bool ok = false;
  // At most 20 tries with 20 ms pauses, 400 ms in all besides the calls themselves.
  for (int i = 0; i < 20 && !ok; ++i) {
    std::string got;
    ok = CallEcho(client.get(), "after reload", &got) == ProtoRpcStatus::kNoError &&
         got == "echo:after reload";
    if (!ok) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ok);

  // Users go before what they use: client before server, and the shared driver after both.
  client.reset();
  client_transport.reset();
  server.reset();
  server_transport.reset();
  sunrpc_server->Stop();
  ed->Shutdown();
  ProtoRpcTlsHooks::InstallTransports({});
  // The empty table replaces the callbacks before the static chains they return are reset.
  ProtoRpcTlsHooks::InstallIdentity({});
  // With null, ShouldOverrideWithTLSTransport answers false again for tests that follow in this
  // process.
  TlsTransportHooks::InstallShouldOverride(nullptr);
  {
    std::lock_guard<std::mutex> l(watch_mu);
    watchers.clear();
  }
  server_chain.reset();
  client_chain.reset();
}

}  // namespace
}  // namespace tarvex::net
