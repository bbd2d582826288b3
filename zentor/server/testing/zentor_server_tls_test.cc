// zentor_server with its port moved to TLS (--force_transport_mode=fizz):
// the coordination service answers over our TLS transport on the TLS port
// mapped to zentor_port, while a plaintext SunRPC call on zentor_port is
// refused and the status pages still answer there; a TLS listener that
// could not start is a start-up failure of one line and exit status 1.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "open_util/net/net_utils.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_port_mappings.pb.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/testing/tls_test_certs.h"
#include "open_util/net/tls_transport_install.h"
#include "open_util/thread/event_driver.h"
#include "open_util/qa/test_port_allocator.h"
#include "open_util/thread/module.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/misc/process_util.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/testing/server_process.h"
#include "zentor/server/testing/startup_checks.h"

namespace tarvex::zentor::server::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::tarvex::testing::TestCertificates;

// A coordination-service client of [::1]:port through the SunRPC transport,
// which moves to TLS when the process's settings move the port.
class ServiceClient {
 public:
  // Each member is built from the one before it, so the order of the declarations below matters:
  // the event driver, the transport on it, the client on the transport, and the stub on a raw
  // pointer to the client. Whether the port moves to TLS is settled here, from the flags as they
  // stand during construction; later flag changes do not alter an existing client.
  explicit ServiceClient(uint16_t port)
      : ed_(std::make_shared<thread::EventDriver>(1, "tls_test")),
        transport_(net::ProtoRpcClientRepository::SunRpcTransportCreator(
            ed_, net::TcpEndpoint(net::Ip6Address(in6addr_any), 0),
            net::TcpEndpoint(net::Ip6Address(in6addr_loopback), port))),
        client_(std::make_shared<net::ProtoRpcClient>(transport_)),
        service_(client_.get()) {}
  // Takes things down in the reverse order of construction: the client goes before the transport
  // it was built on, and the event driver is shut down last because the transport was created on
  // it.
  ~ServiceClient() {
    client_.reset();
    transport_.reset();
    ed_->Shutdown();
  }

  // Asks the transport about the one method this client calls, without sending anything, so it can
  // be checked before the server answers.
  bool secure() const { return transport_->IsTransportSecure(stub::RpcService::descriptor()->full_name(), "GetMaster"); }

  // The defaults describe a call that did not end, so GetMaster can return an untouched Outcome
  // when its wait runs out.
  struct Outcome {
    net::ProtoRpcStatus::Type status = net::ProtoRpcStatus::kTimeout;
    std::string detail;
    int32_t master_port = 0;
  };
  // Turns the asynchronous stub call into a blocking one: the callback fulfils a promise and this
  // thread waits for it. It reports failures in the Outcome rather than asserting, since one
  // caller retries and another expects an error.
  Outcome GetMaster() {
    auto rpc = net::ProtoRpc::CreatePtr(false);
    // The call gives up by itself after 2 s, which lets the caller's 20 s loop try several times.
    // The 30 s wait below is a backstop, reached only if the callback does not run at all.
    rpc->mutable_request()->SetTimeoutMsecs(2000);
    stub::GetMasterArg arg;
    arg.set_previous_incarnation_id(-1);
    stub::GetMasterResult result;
    std::promise<void> done;
    service_.GetMaster(rpc.get(), &arg, &result, google::protobuf::NewCallback(&done, &std::promise<void>::set_value));
    Outcome o;
    if (done.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "GetMaster never ended";
      return o;
    }
    o.status = rpc->response().Status();
    o.detail = rpc->response().ErrorDetail();
    // The port is copied only from a successful reply. After an error it stays 0, which cannot be
    // mistaken for the port a caller is waiting for.
    if (o.status == net::ProtoRpcStatus::kNoError) o.master_port = result.port();
    return o;
  }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  net::ProtoRpcClient::Transport::Ptr transport_;
  std::shared_ptr<net::ProtoRpcClient> client_;
  stub::RpcService_Stub service_;
};

// Tests a port by really listening on it and closing the socket at once, so the answer holds for
// that moment only. It serves both ways: to pick free ports before a server starts, and to show
// afterwards that the server has taken one.
bool FreeOnLoopback(uint16_t port) {
  std::string why;
  const int fd = net::NetUtils::TryStartListening(port, 1, false, "::1", &why);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A plaintext port with a fizz mapping, outside the test port allocator's
// and the ephemeral ranges, free on [::1] together with its fizz port.
std::pair<uint16_t, uint16_t> PickMappedPort() {
  std::vector<uint16_t> candidates;
  // 24 ports here and 7 in the next line make 31 candidates.
  for (uint16_t p = 63768; p <= 63791; ++p) candidates.push_back(p);
  for (uint16_t p : {64000, 64001, 64002, 64003, 64005, 64006, 64007}) candidates.push_back(p);
  // Seeding with the process id makes test processes that run side by side try the ports in
  // different orders, rather than all reaching for the same first one.
  std::shuffle(candidates.begin(), candidates.end(), std::mt19937(static_cast<unsigned>(getpid())));
  for (uint16_t p : candidates) {
    const uint16_t fizz = net::ProtoRpcOverTLSUtil::GetFizzPort(p);
    // Both are needed, as the server listens on the plaintext port for its status pages and on the
    // fizz port for TLS. A candidate with either one in use is passed over.
    if (FreeOnLoopback(p) && FreeOnLoopback(fizz)) return {p, fizz};
  }
  // Zero stands for no free pair; callers must check for it before they start a server.
  return {0, 0};
}

// The node's key, certificate (of the name its clients check) and CA in
// `tls_dir`, and a client pair of the same CA; null after a test failure.
std::unique_ptr<TestCertificates> WriteNodeCertificates(const std::string& tls_dir,
                                                        TestCertificates::Pair* client_pair) {
  std::string why;
  std::unique_ptr<TestCertificates> certs = TestCertificates::Make(&why);
  TestCertificates::Pair server_pair;
  // The steps stop at the first failure, so the reason reported is that step's, and Issue is not
  // reached when Make returned null. Both pairs come from the same CA, which lets server and
  // client each verify the other against the one ca.crt.
  if (!certs || !certs->Issue("server", FLAGS_grpc_net_server_default_cn, "ca", 2, &server_pair, &why) ||
      !certs->Issue("client", "client.test", "ca", 2, client_pair, &why)) {
    ADD_FAILURE() << why;
    return nullptr;
  }
  // Only the owner may enter, as the directory holds a private key. The three file names below are
  // the ones the server looks for in --ssl_credentials_dir.
  mkdir(tls_dir.c_str(), 0700);
  std::ofstream(tls_dir + "/server.key") << server_pair.key_pem;
  std::ofstream(tls_dir + "/server.crt") << server_pair.cert_pem;
  std::ofstream(tls_dir + "/ca.crt") << certs->CaPem("ca");
  // The caller gets the issuer back because the client side of the test still needs the CA's
  // certificate to build its own trust chain.
  return certs;
}

// A socket listening on [::1]:port while it lives.
TEST(ZentorServerTlsTest, ServesOverTlsAndRefusesPlaintextCalls) {
  // The guard keeps the initializers from being run a second time when something earlier in this
  // process has already run them.
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  ::tarvex::testing::ScopedTempDir dir("zentor_server_tls");
  const std::string tls_dir = dir.Path("tls");
  TestCertificates::Pair client_pair;
  std::unique_ptr<TestCertificates> certs = WriteNodeCertificates(tls_dir, &client_pair);
  ASSERT_TRUE(certs);
  // A path where no file is made. This process and the server are both given it, so a marker file
  // present on the machine cannot affect either side.
  const std::string no_marker = dir.Path("no-nofizz-marker");

  // The flags set below belong to the whole process; the saver puts them back at the end of the
  // test, so that the next one does not inherit them.
  gflags::FlagSaver saver;
  FLAGS_force_transport_mode = "fizz";
  FLAGS_protorpc_tls_nofizz_marker_path = no_marker;
  net::InstallTlsTransports();
  // Static because the hook below is a lambda without captures and stays installed after this test
  // returns. The assignment is kept apart from the declaration so that a repeated run in the same
  // process takes its new certificates, not those of the first run.
  static std::shared_ptr<net::CertificateTrustChain> client_chain;
  client_chain = net::testing::MakeChain(certs->CaPem("ca"), &client_pair);
  net::ProtoRpcTlsHooks::IdentityFns fns;
  fns.get_client_params = [](bool) -> net::TLSTransportInterface::TrustChainPtr { return client_chain; };
  // This process is only a client, so it has no server identity to offer.
  fns.get_server_params = []() -> net::TLSTransportInterface::TrustChainPtr { return nullptr; };
  // The certificates do not change during the test, so nothing is watched: registering returns a
  // fixed id and cancelling reports success.
  fns.register_cert_file_changes = [](const std::string&, std::function<void()>) -> int64_t { return 1; };
  fns.cancel_cert_file_watch = [](int64_t) { return true; };
  // The identity has to be in place before the first ServiceClient is made, as that is where the
  // TLS transport comes from.
  net::ProtoRpcTlsHooks::InstallIdentity(std::move(fns));

  // Picked just before the server starts, to keep short the time in which another process could
  // take one of the two ports.
  const auto [port, fizz_port] = PickMappedPort();
  ASSERT_NE(port, 0) << "no mapped port free with its fizz port";

  ServerProcess::Options o;
  o.binary = ProgramPath("zentor_server");
  o.dir = dir.Path("node");
  o.port = port;
  o.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=::1", "--force_transport_mode=fizz",
                   "--ssl_credentials_dir=" + tls_dir, "--protorpc_tls_nofizz_marker_path=" + no_marker};
  ServerProcess server(o);
  ASSERT_TRUE(server.Start()) << server.output();

  // Over TLS: on the fizz port, once the server is master.
  ServiceClient tls_client(port);
  // The client was given zentor_port, not the fizz port: the move to the mapped port is made by
  // the transport, and this confirms it before any call is sent.
  EXPECT_TRUE(tls_client.secure());
  ServiceClient::Outcome over_tls;
  // Start returns before the server is master, so early calls may fail or name another port. The
  // loop ends only when the reply names this server's port or 20 s have passed, and it pumps the
  // server for 200 ms between tries. The deadline is checked between calls, so a last call can run
  // up to 2 s past it.
  for (const auto end = steady_clock::now() + std::chrono::seconds(20);
       over_tls.master_port != port && steady_clock::now() < end;) {
    over_tls = tls_client.GetMaster();
    if (over_tls.master_port != port) server.Pump(milliseconds(200));
  }
  EXPECT_EQ(over_tls.status, net::ProtoRpcStatus::kNoError) << over_tls.detail << "\n" << server.output();
  EXPECT_EQ(over_tls.master_port, port) << server.output();
  // The fizz port was free when it was picked, so failing to listen on it now shows that the
  // server holds it.
  EXPECT_FALSE(FreeOnLoopback(fizz_port)) << "nothing listens on the fizz port " << fizz_port;

  // In clear on zentor_port: the coordination service is not served there.
  FLAGS_force_transport_mode = "sunrpc";
  // The flag is changed only around this construction, since that is when the transport is chosen.
  // The check of secure() comes after the flag is back at fizz, and so also shows that the client
  // kept its plaintext transport.
  ServiceClient plain_client(port);
  FLAGS_force_transport_mode = "fizz";
  EXPECT_FALSE(plain_client.secure());
  const ServiceClient::Outcome in_clear = plain_client.GetMaster();
  // The server must answer with a refusal, not leave the call to time out. The exact detail tells
  // this refusal apart from other transport errors, such as a failed connection.
  EXPECT_EQ(in_clear.status, net::ProtoRpcStatus::kTransportError) << server.output();
  EXPECT_EQ(in_clear.detail, "Unexpected api on transport.");

  // The status pages share zentor_port and stay plaintext HTTP.
  const CurlReply summary = Curl("GET", "http://[::1]:" + std::to_string(port) + "/");
  EXPECT_EQ(summary.code, 200) << summary.body;
  EXPECT_NE(summary.body.find("Zentor Node Id: 1"), std::string::npos) << summary.body;

  EXPECT_TRUE(server.Stop()) << server.output();
}

// What would stop the TLS listener, or leave it closed while the server
// reports itself ready, each as one error line and exit status 1.
TEST(ZentorServerTlsTest, ListenerFailuresAreOneLineAndExitOne) {
  ::tarvex::testing::ScopedTempDir dir("zentor_server_tls_startup");
  const std::string tls_dir = dir.Path("tls");
  TestCertificates::Pair client_pair;
  std::unique_ptr<TestCertificates> certs = WriteNodeCertificates(tls_dir, &client_pair);
  ASSERT_TRUE(certs);
  gflags::FlagSaver saver;
  FLAGS_force_transport_mode = "fizz";
  const auto [mapped, fizz_port] = PickMappedPort();
  ASSERT_NE(mapped, 0) << "no mapped port free with its fizz port";
  // Only the fizz port is held and the mapped plaintext port stays free, so the first row gets
  // past zentor_port and fails at the TLS listener. It has to be held until the loop ends.
  BusyPort busy(fizz_port);
  ASSERT_TRUE(busy.held()) << "port " << fizz_port;
  uint16_t unmapped = qa::TestPortAllocator::NextPort();
  // A port has a TLS mapping when the message has a field named after it, such as
  // fizz_port_for_40000 for port 40000. The allocator may hand out a mapped port, so ports are
  // drawn until one has no such field.
  while (net::TLSPortConfigProto::descriptor()->FindFieldByName("fizz_port_for_" + std::to_string(unmapped))) {
    unmapped = qa::TestPortAllocator::NextPort();
  }
  const std::string mapped_text = std::to_string(mapped), unmapped_text = std::to_string(unmapped);

  // The port selects the case: the mapped one gets as far as binding its TLS port, while the
  // unmapped one is refused for having no TLS port or, with the extra flag, for sharing
  // zentor_port.
  struct Row {
    const char* what;
    uint16_t port;  // zentor_port
    std::vector<std::string> flags;
    std::string line;  // the error line's message
  };
  const Row rows[] = {
      {"its TLS port in use", mapped, {},
       "cannot listen on [::1]:" + std::to_string(fizz_port) + " (bind): Address already in use (the TLS port)"},
      {"no TLS port mapped to zentor_port", unmapped, {},
       "zentor_port " + unmapped_text + " moved to TLS has no fizz TLS port (fizz_port_for_" + unmapped_text + ")"},
      {"the TLS listener on zentor_port itself", unmapped, {"--force_sunrpc_port_for_tls"},
       "the TLS listener cannot take zentor_port " + unmapped_text +
           " (--force_sunrpc_port_for_tls): its status pages and SunRPC listen there"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The two rows on the unmapped port share this name; the second simply writes the same text
    // again.
    const std::string node = dir.Path("node_" + std::to_string(row.port) + ".txt");
    // All rows share one data directory. That works because each runs as node 1 of cluster 1, so
    // an identity left by one row does not make the next fail for another reason.
    std::ofstream(node) << "zentor_port: " << row.port << "\ndata_dirpath: \"" << dir.path() << "\"\n";
    // A server that starts after all is stopped by the time limit.
    std::vector<std::string> argv = {"/usr/bin/timeout",
                                     "-k",
                                     "5",
                                     "30",
                                     ProgramPath("zentor_server"),
                                     "--testing_read_node_config_from_path=" + node,
                                     "--zentor_node_id=1",
                                     "--zentor_cluster_id=1",
                                     "--zentor_master_ip=::1",
                                     "--zentor_no_paxos",
                                     "--allow_program_multiple_instances",
                                     "--connection_multiplexer_bind_address=::1",
                                     "--sunrpc_server_bind_address=::1",
                                     "--http_server_bind_address=::1",
                                     "--force_transport_mode=fizz",
                                     "--ssl_credentials_dir=" + tls_dir,
                                     "--protorpc_tls_nofizz_marker_path=" + dir.Path("no-nofizz-marker")};
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    std::string out, err;
    // As timeout returns 124 when it has to stop the server, a listener failure that the server
    // overlooks shows up as a wrong status after 30 s.
    const int32_t status = util::misc::UncheckedSystemCall(argv, true, "", &out, &err);
    EXPECT_EQ(status, 1) << err;
    ExpectOneStartupError(err, row.line);
  }
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
