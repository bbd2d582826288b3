// The client wrapper over real gRPC on loopback, with certificates the
// openssl CLI makes for the test: what the issue's TLS failures become for
// the caller, the reset once per hold time, and a certificate renamed over
// in the credential directory reaching the next client.
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <fstream>

#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"

DECLARE_string(grpc_server_default_cn);
DECLARE_string(zentor_grpc_credentials_dir);
DECLARE_string(zentor_enforce_secure_grpc_marker_file);
DECLARE_bool(zentor_test_secure_grpc_enable);

namespace tarvex::zentor::server::stub {
namespace {

using W = ProtoRpcOverGrpcClientWrapper;
using net::ProtoRpcStatus;
using zentor::testing::GrpcTlsServer;
using zentor::testing::Outcomes;
using ::tarvex::testing::TestCertificates;

class WrapperTlsTest : public testing::TlsCertificatesTest {
 protected:
  void SetUp() override {
    TlsCertificatesTest::SetUp();
    if (HasFatalFailure()) return;
    FLAGS_zentor_grpc_credentials_dir = dir_.path();
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("marker");
    FLAGS_zentor_grpc_stub_reset_hold_time_ms = 0;
    zentor::testing::InstallNodeCredentials(dir_.path(), certs_->CaPem("ca"), pairs_["node"]);
  }
  W::Ptr Make() {
    auto repo = Utils::CreateGrpcClientRepository(ed_, 1, dir_.path() + "/", "ca.crt", "server.crt",
                                                  "server.key", dir_.Path("ip_cn.json"), false);
    return W::CreatePtr(
        [this](const net::ProtoRpcClient::Ptr& client) {
          std::lock_guard<std::mutex> l(mu_);
          client_ = client;
        },
        net::Ip6Address("127.0.0.1"), repo, static_cast<uint16_t>(port_),
        "tarvex.zentor.server.stub.RpcService", W::kCoordinationStub, true);
  }
  // Sends one frame on the wrapper's current client and converts its end
  // as the ProtoRpc client would have finished it.
  std::pair<ErrorProto::Type, std::string> Call(W* w, int timeout_msecs = 10000) {
    net::ProtoRpcClient::Ptr client;
    {
      std::lock_guard<std::mutex> l(mu_);
      client = client_;
    }
    Outcomes outcomes;
    client->GetTransport()->SendRequest(ZeroCopyBuffer::FromString("frame"), timeout_msecs, false,
                                        outcomes.Done(0), nullptr, "svc", "m");
    EXPECT_TRUE(outcomes.Wait(0));
    const Outcomes::Outcome o = outcomes.Get(0);
    net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_response()->SetStatus(o.status);
    if (!o.error.empty()) rpc->mutable_response()->SetErrorDetail(o.error);
    return w->ProtoRpcErrorConverter(rpc.get());
  }

  ::tarvex::testing::ScopedTempDir dir_{"grpc_wrapper_tls"};
  thread::EventDriver::Ptr ed_ = std::make_shared<thread::EventDriver>(1, "wrapper_tls_test");
  std::mutex mu_;
  net::ProtoRpcClient::Ptr client_;
  int port_ = 0;
};

TEST_F(WrapperTlsTest, WhatTheCallerSees) {
  struct Case {
    const char* name;
    const char* server_pair;
    bool hold;
    int timeout_msecs;
    ErrorProto::Type error;
    bool had_auth_error;
  } cases[] = {
      {"trusted server", "node", false, 10000, ErrorProto::kNoError, false},
      {"passed deadline", "node", true, 300, ErrorProto::kTimeout, false},
      {"expired certificate", "expired", false, 10000, ErrorProto::kAuthenticationError, true},
      {"certificate of another CA", "foreign", false, 10000, ErrorProto::kAuthenticationError,
       true},
      {"server without TLS", nullptr, false, 10000, ErrorProto::kAuthenticationError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrpcTlsServer server(c.server_pair ? GrpcTlsServer::Tls(certs_->CaPem("ca"), pairs_[c.server_pair])
                                       : nullptr);
    server.set_hold(c.hold);
    port_ = server.port();
    W::Ptr w = Make();
    EXPECT_EQ(Call(w.get(), c.timeout_msecs).first, c.error);
    EXPECT_EQ(w->had_auth_error(), c.had_auth_error);
    // TLS is in force: nothing moves the peer to plaintext.
    EXPECT_EQ(w->mode(), W::GrpcMode);
  }
}

// A server whose certificate has another name: both flags are set, the
// failures of one hold time make one reset, and the rebuilt client expects
// the name the address-to-name map gives, so it reaches the server.
TEST_F(WrapperTlsTest, NameMismatchResetsOncePerHoldTime) {
  GrpcTlsServer server(GrpcTlsServer::Tls(certs_->CaPem("ca"), pairs_["wrong_cn"]));
  port_ = server.port();
  std::ofstream(dir_.Path("ip_cn.json")) << R"({"127.0.0.1": "wrong-name.tarvex.local"})";
  // Test mode (the node's own address is 127.0.0.1) with secure gRPC.
  FLAGS_zentor_in_test_mode = true;
  FLAGS_zentor_test_secure_grpc_enable = true;
  FLAGS_zentor_grpc_stub_reset_hold_time_ms = 600000;
  W::Ptr w = Make();
  net::ProtoRpcClient::Ptr first = client_;
  auto* transport = dynamic_cast<ZentorGrpcClientTransport*>(first->GetTransport().get());
  Outcomes outcomes;
  for (int i = 0; i < 2; ++i) {
    transport->SendRequest(ZeroCopyBuffer::FromString("frame"), 10000, false, outcomes.Done(i),
                           nullptr, "svc", "m");
  }
  // The second failure is judged by the rebuilt client's transport, which
  // has not failed yet: a transport error, and no second reset.
  const ErrorProto::Type expected[] = {ErrorProto::kAuthenticationError,
                                       ErrorProto::kTransportError};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(outcomes.Wait(i));
    net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_response()->SetStatus(outcomes.Get(i).status);
    EXPECT_EQ(w->ProtoRpcErrorConverter(rpc.get()).first, expected[i]) << i;
  }
  EXPECT_TRUE(transport->auth_failed());
  EXPECT_TRUE(transport->cn_mismatch());
  EXPECT_EQ(w->num_resets(), 1);
  EXPECT_NE(client_, first);
  EXPECT_EQ(server.handled(), 0);
  EXPECT_EQ(Call(w.get()).first, ErrorProto::kNoError);
  EXPECT_EQ(server.handled(), 1);
  EXPECT_TRUE(w->had_auth_error());
  FLAGS_zentor_in_test_mode = false;
  FLAGS_zentor_test_secure_grpc_enable = false;
}

// The credential files renamed over: the watch sees it and the next client
// presents the new certificate.
TEST_F(WrapperTlsTest, RenamedCertificateReachesTheNextClient) {
  zentor::testing::InstallNodeCredentials(dir_.path(), certs_->CaPem("ca"), pairs_["foreign"]);
  GrpcTlsServer server(GrpcTlsServer::Tls(certs_->CaPem("ca"), pairs_["node"]));
  port_ = server.port();
  std::mutex mu;
  std::condition_variable cv;
  std::string seen;
  auto watch = Utils::SetWatchOnFileUpdate(dir_.Path("server.crt"), [&](ZeroCopyBuffer::Ptr buf) {
    std::lock_guard<std::mutex> l(mu);
    seen = buf ? buf->ToString() : "";
    cv.notify_all();
  });
  {
    W::Ptr w = Make();
    EXPECT_EQ(Call(w.get()).first, ErrorProto::kTransportError);  // the server refuses it
  }
  zentor::testing::InstallNodeCredentials(dir_.path(), certs_->CaPem("ca"), pairs_["node"]);
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20),
                            [&] { return seen == pairs_["node"].cert_pem; }));
  }
  W::Ptr w = Make();
  EXPECT_EQ(Call(w.get()).first, ErrorProto::kNoError);
  EXPECT_EQ(server.handled(), 1);
}

}  // namespace
}  // namespace tarvex::zentor::server::stub
