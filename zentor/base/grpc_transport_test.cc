// The coordination service's gRPC transports on loopback, with certificates
// the openssl CLI makes for the test: round trips, deadlines, refused peers
// in both directions, destruction with calls in flight, and the client
// repository's expected server names.
#include "zentor/base/grpc_transport.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <thread>

#include "open_util/net/protorpc_client_repository.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"

DECLARE_string(grpc_server_default_cn);
DECLARE_string(zentor_enforce_secure_grpc_marker_file);
DECLARE_int32(v);

namespace tarvex::zentor {
namespace {

using net::ProtoRpcStatus;
using testing::GrpcTlsServer;
using testing::Outcomes;
using ::tarvex::testing::TestCertificates;

// The certificates are issued once and shared by the whole suite, while each test gets its own
// temporary directory and event driver. Tests put the server before the repository and client, so
// locals are torn down client side first.
class GrpcTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    // Each entry gives the pair's name, the certificate's name and the issuing CA; the -1 in
    // "expired" makes a certificate that is already out of date. Only "foreign" comes from
    // other_ca, so it alone fails the chain check against Ca(). The result is released into a raw
    // static pointer, which TearDownTestSuite deletes.
    certs_ = net::testing::IssueCertificates(
                 {{"node", FLAGS_grpc_server_default_cn, "ca"},
                  {"wrong_cn", "wrong-name.tarvex.local", "ca"},
                  {"expired", FLAGS_grpc_server_default_cn, "ca", -1},
                  {"foreign", FLAGS_grpc_server_default_cn, "other_ca"},
                  {"mapped", "mapped-name.tarvex.local", "ca"}},
                 &pairs_, &why)
                 .release();
    if (!certs_) why_ = new std::string(why);
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so Ca() never dereferences a null
    // certs_. The message is evaluated only on failure, the one case in which why_ has been set.
    ASSERT_NE(certs_, nullptr) << *why_;  // openssl is a listed package
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("marker");
    // Must come before Repository(), which is given these same three file names in this directory.
    testing::InstallNodeCredentials(dir_.path(), Ca(), pairs_["node"]);
  }
  static std::string Ca(const char* which = "ca") { return certs_->CaPem(which); }
  // The lookup uses operator[], so a misspelt pair name yields an empty pair instead of an error.
  std::shared_ptr<grpc::ServerCredentials> ServerTls(const char* pair) {
    return GrpcTlsServer::Tls(Ca(), pairs_[pair]);
  }
  std::shared_ptr<net::ProtoRpcClientRepository> Repository(const std::string& map_file = "") {
    return Utils::CreateGrpcClientRepository(ed_, 1, dir_.path() + "/", "ca.crt", "server.crt",
                                             "server.key", map_file, false);
  }
  // A transport of a repository client to the server (use_default_cn as given).
  net::ProtoRpcClient::Ptr Client(const std::shared_ptr<net::ProtoRpcClientRepository>& repo,
                                  int port, bool use_default_cn = true,
                                  const std::string& service = "svc") {
    // The flag is passed by address and so needs a named variable; it lives only until Client
    // returns.
    bool arg = use_default_cn;
    return repo->Allocate(net::TcpEndpoint(net::Ip6Address("127.0.0.1"), port), service,
                          net::TcpEndpoint(net::Ip6Address(), 0), &arg);
  }
  // Null if the client carries another kind of transport. The pointer owns nothing: it is good
  // only while the client keeps its transport.
  static ZentorGrpcClientTransport* Of(const net::ProtoRpcClient::Ptr& client) {
    return dynamic_cast<ZentorGrpcClientTransport*>(client->GetTransport().get());
  }
  // Goes straight to the transport, past ProtoRpc's own framing, which is why arbitrary bytes such
  // as "x" can serve as a frame. The callback writes into slot i of 'outcomes', which must still
  // exist when the callback runs.
  void Send(const net::ProtoRpcClient::Ptr& client, const std::string& frame, int timeout_msecs,
            Outcomes* outcomes, int i) {
    client->GetTransport()->SendRequest(ZeroCopyBuffer::FromString(frame), timeout_msecs, false,
                                        outcomes->Done(i), nullptr, "svc", "m");
  }

  static TestCertificates* certs_;
  static std::map<std::string, TestCertificates::Pair> pairs_;
  static std::string* why_;
  ::tarvex::testing::ScopedTempDir dir_{"grpc_transport"};
  thread::EventDriver::Ptr ed_ = std::make_shared<thread::EventDriver>(1, "grpc_transport_test");
};

TestCertificates* GrpcTransportTest::certs_ = nullptr;
std::map<std::string, TestCertificates::Pair> GrpcTransportTest::pairs_;
std::string* GrpcTransportTest::why_ = nullptr;

TEST_F(GrpcTransportTest, FramesRoundTripOverMutualTls) {
  GrpcTlsServer server(ServerTls("node"));
  auto repo = Repository();
  auto client = Client(repo, server.port());
  ZentorGrpcClientTransport* transport = Of(client);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->ServerDescription(), "GrpcServer: 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(transport->IsTransportSecure("any", "thing"));
  Outcomes outcomes;
  // The sizes cover an empty frame, which must still count as a request and get "re:" back, a
  // short one and one of 100000 bytes.
  const std::vector<std::string> frames = {"", "frame", std::string(100000, 'x')};
  // The first frame goes out with a time-out of 0 and is still expected to succeed, so 0 must not
  // act as a deadline that has already passed.
  for (size_t i = 0; i < frames.size(); ++i) Send(client, frames[i], i == 0 ? 0 : 10000, &outcomes, i);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(outcomes.Wait(i));
    const auto o = outcomes.Get(i);
    EXPECT_EQ(o.status, ProtoRpcStatus::kNoError) << o.error;
    // Compared inside EXPECT_TRUE so that a mismatch prints the index and not 100000 characters.
    EXPECT_TRUE(o.response == "re:" + frames[i]) << i;
  }
  EXPECT_FALSE(transport->auth_failed());
  // The handler stores the connection before it responds, so it is set once an answer has arrived.
  // Only the remote address is checked below, as the client's port is picked by the system.
  auto conn = server.last_connection();
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->local_endpoint()->ToString(), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(conn->remote_endpoint()->ip().IpAddrStr(false), "127.0.0.1");
}

TEST_F(GrpcTransportTest, PassedDeadlineIsATimeout) {
  GrpcTlsServer server(ServerTls("node"));
  // Set before sending: the handler then keeps the respond function, and nothing but the 300 ms
  // deadline can end the call.
  server.set_hold(true);
  auto repo = Repository();
  auto client = Client(repo, server.port());
  // Starts from true, which a new transport does not have, so the last check can tell a flag left
  // alone from one reset to false.
  Of(client)->SetAuthFlagsForTesting(true, false);
  Outcomes outcomes;
  Send(client, "slow", 300, &outcomes, 0);
  ASSERT_TRUE(outcomes.Wait(0));
  EXPECT_EQ(outcomes.Get(0).status, ProtoRpcStatus::kTimeout);
  EXPECT_EQ(outcomes.Get(0).error, "Deadline Exceeded");
  EXPECT_FALSE(outcomes.Get(0).has_response);
  // A time-out says nothing about authentication.
  EXPECT_TRUE(Of(client)->auth_failed());
}

// Servers the client must not trust, and clients the server must not take.
TEST_F(GrpcTransportTest, RefusedPeers) {
  // The two flags describe only what the client learned about authentication. A wrong name sets
  // both, and an expired or foreign certificate sets auth_failed alone. When the server rejects
  // the client during the handshake neither is set, but when the handshake passes and the
  // transport answers UNAUTHENTICATED, auth_failed is set.
  struct Case {
    const char* name;
    const char* server_pair;  // null: a server without TLS
    bool server_requires_client_certificate;
    const char* client_pair;  // null: a client without a certificate
    bool auth_failed;
    bool cn_mismatch;
    const char* error;        // empty: gRPC's own text
  } cases[] = {
      {"server certificate with another name", "wrong_cn", true, "node", true, true,
       "Grpc server authentication failure."},
      {"expired server certificate", "expired", true, "node", true, false,
       "Grpc server authentication failure."},
      {"server certificate of another CA", "foreign", true, "node", true, false,
       "Grpc server authentication failure."},
      {"server without TLS", nullptr, true, "node", true, false,
       "Grpc server authentication failure."},
      {"client without a certificate, server requires one", "node", true, nullptr, false, false, ""},
      {"client without a certificate, server asks for none", "node", false, nullptr, true, false,
       "Unauthenticated client request recieved."},
      {"client certificate of another CA", "node", true, "foreign", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrpcTlsServer server(c.server_pair ? GrpcTlsServer::Tls(Ca(), pairs_[c.server_pair],
                                                            c.server_requires_client_certificate)
                                       : nullptr);
    // Credentials are built by hand, not through Repository(), because the client's pair changes
    // by case. With no pair, the key and chain stay empty and the client presents no certificate.
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = Ca();
    if (c.client_pair) {
      options.pem_private_key = pairs_[c.client_pair].key_pem;
      options.pem_cert_chain = pairs_[c.client_pair].cert_pem;
    }
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride(FLAGS_grpc_server_default_cn);
    ZentorGrpcClientTransport transport("127.0.0.1:" + std::to_string(server.port()), 1,
                                        grpc::SslCredentials(options), args);
    Outcomes outcomes;
    // The 10 s deadline is shorter than the 30 s that Wait allows, so a stuck call shows up as a
    // wrong status and not as a missing outcome.
    transport.SendRequest(ZeroCopyBuffer::FromString("x"), 10000, false, outcomes.Done(0), nullptr,
                          "", "");
    ASSERT_TRUE(outcomes.Wait(0));
    const auto o = outcomes.Get(0);
    EXPECT_EQ(o.status, ProtoRpcStatus::kTransportError) << o.error;
    if (*c.error) {
      EXPECT_EQ(o.error, c.error);
    }
    // Read as soon as the callback has run, so the transport has to set its flags before it calls
    // back.
    EXPECT_EQ(transport.auth_failed(), c.auth_failed);
    EXPECT_EQ(transport.cn_mismatch(), c.cn_mismatch);
    // Zero in each case, including the one where the handshake succeeds: the refusal comes before
    // the frame reaches the handler.
    EXPECT_EQ(server.handled(), 0);
  }
}

TEST_F(GrpcTransportTest, DestroyedWithCallsInFlightRunsNoCallback) {
  // Raises verbosity so that the destruction message searched for below is logged; the end of the
  // test sets it back to 0.
  FLAGS_v = 3;
  ::tarvex::testing::LogCapture log;
  auto server = std::make_unique<GrpcTlsServer>(ServerTls("node"));
  server->set_hold(true);
  // Declared outside the block so that it outlives the first client; a callback run during
  // destruction would be counted here.
  Outcomes outcomes;
  {
    auto repo = Repository();
    auto client = Client(repo, server->port());
    Send(client, "one", 0, &outcomes, 0);
    Send(client, "two", 0, &outcomes, 1);
    // Both calls must have reached the server before the client goes away; otherwise the count of
    // 2 in the log would depend on timing.
    ASSERT_TRUE(server->WaitHeld(2));
    // Hands the client back under the same endpoint and service it was allocated with. The end of
    // the block then drops the last local references to client and repository.
    repo->Release(client, net::TcpEndpoint(net::Ip6Address("127.0.0.1"), server->port()), "svc",
                  net::TcpEndpoint(net::Ip6Address(), 0));
  }
  EXPECT_NE(log.text().find("Destroyed 2 contexts during destruction."), std::string::npos);
  // Late answers go nowhere; the server still answers what it holds.
  for (auto& respond : server->TakeHeld()) respond(ZeroCopyBuffer::FromString("late"), nullptr);
  server->set_hold(true);
  auto repo = Repository();
  auto client = Client(repo, server->port());
  Send(client, "held", 0, &outcomes, 2);
  // TakeHeld emptied the list, so a count of 1 can only be the new call.
  ASSERT_TRUE(server->WaitHeld(1));
  // The server transport answers its unanswered calls CANCELLED on destruction.
  server->DestroyTransport();
  ASSERT_TRUE(outcomes.Wait(2));
  // The client reports the server's CANCELLED as kTimeout, not as a transport error.
  EXPECT_EQ(outcomes.Get(2).status, ProtoRpcStatus::kTimeout);
  // Slots 0 and 1 add nothing even after their late answers, so the single callback is that of
  // slot 2.
  EXPECT_EQ(outcomes.TotalCalls(), 1);
  FLAGS_v = 0;
}

// Without TLS files but with secure gRPC enforced, nothing is sent.
TEST_F(GrpcTransportTest, UnreadableCredentialsSendNothing) {
  GrpcTlsServer server(nullptr);
  // Enforcement is switched on and the key removed before the repository is built, since that is
  // when the credentials are read. The CA and certificate files stay: one missing file is enough.
  ASSERT_TRUE(Utils::SetEnforceSecureGrpc());
  std::remove(dir_.Path("server.key").c_str());
  auto repo = Repository();
  auto client = Client(repo, server.port());
  Outcomes outcomes;
  Send(client, "x", 10000, &outcomes, 0);
  ASSERT_TRUE(outcomes.Wait(0));
  EXPECT_EQ(outcomes.Get(0).status, ProtoRpcStatus::kTransportError);
  EXPECT_EQ(outcomes.Get(0).error, "Grpc TLS credentials could not be read.");
  // The server listens in plain text and could have taken the call, so zero shows that the client
  // did not fall back to an insecure channel.
  EXPECT_EQ(server.handled(), 0);
}

// With use_default_cn false the expected name comes from the map, looked
// up for a loopback server under the node's own address.
TEST_F(GrpcTransportTest, ExpectedServerNameFromTheMap) {
  FLAGS_zentor_in_test_mode = true;  // the node's own address is 127.0.0.1
  GrpcTlsServer server(ServerTls("mapped"));
  const std::string map_file = dir_.Path("ip_cn.json");
  // The temporary stream closes at the end of the statement, so the map is complete on disk before
  // a repository reads it.
  std::ofstream(map_file) << R"({"127.0.0.1": "mapped-name.tarvex.local"})";
  struct Case {
    const char* name;
    bool use_default_cn;
    std::string map_file;
    ProtoRpcStatus::Type status;
  } cases[] = {
      {"default name", true, map_file, ProtoRpcStatus::kTransportError},
      {"mapped name", false, map_file, ProtoRpcStatus::kNoError},
      {"map unreadable: default name", false, dir_.Path("missing.json"),
       ProtoRpcStatus::kTransportError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so no pooled client or loaded map carries over from the one
    // before.
    auto repo = Repository(c.map_file);
    auto client = Client(repo, server.port(), c.use_default_cn);
    Outcomes outcomes;
    Send(client, "x", 10000, &outcomes, 0);
    ASSERT_TRUE(outcomes.Wait(0));
    EXPECT_EQ(outcomes.Get(0).status, c.status) << outcomes.Get(0).error;
  }
  FLAGS_zentor_in_test_mode = false;
}

}  // namespace
}  // namespace tarvex::zentor
