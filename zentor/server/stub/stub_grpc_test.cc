// The coordination stub's gRPC path: the client wrapper as the stub's
// transport switch, against the fake server exported over gRPC with mutual
// TLS on loopback (certificates made by the openssl CLI). A second fake
// serves the stub's SunRPC endpoint, so the call counts show the path.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "open_util/net/protorpc_client_repository.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"
#include "zentor/server/stub/stub.h"
#include "zentor/testing/fake_zentor_server.h"

namespace tarvex::zentor::server::stub {
namespace {

using zentor::testing::FakeRpcService;
using zentor::testing::FakeZentorServer;
using zentor::testing::GrpcTlsServer;

// The operations' closures hold the driver: one for the binary.
std::shared_ptr<thread::EventDriver> ClientDriver() {
  static auto* ed = new std::shared_ptr<thread::EventDriver>(
      std::make_shared<thread::EventDriver>(1, "stub_grpc_test"));
  return *ed;
}

class StubGrpcTest : public zentor::testing::TlsCertificatesTest {
 protected:
  void SetUp() override {
    TlsCertificatesTest::SetUp();
    if (HasFatalFailure()) return;
    FLAGS_zentor_grpc_credentials_dir = dir_.path();
    FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("marker");
    zentor::testing::InstallNodeCredentials(dir_.path(), Ca(), pairs_["node"]);
  }
  // A stub whose SunRPC endpoint is sunrpc_fake_'s and whose gRPC port is
  // the gRPC server's.
  Stub::Ptr MakeStub(int grpc_port) {
    auto context = std::make_shared<Stub::Context>();
    context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ClientDriver());
    context->grpc_client_repository = Utils::CreateGrpcClientRepository(
        ClientDriver(), 1, dir_.path() + "/", "ca.crt", "server.crt", "server.key",
        dir_.Path("ip_cn.json"), false);
    context->grpc_port_getter = [grpc_port](uint16_t) { return static_cast<uint16_t>(grpc_port); };
    context->grpc_client_switch_creator =
        ProtoRpcOverGrpcClientWrapper::SwitchCreator(ProtoRpcOverGrpcClientWrapper::kCoordinationStub);
    return Stub::CreatePtr(sunrpc_fake_.endpoint(), context);
  }
  ErrorProto::Type LookupKey(const Stub::Ptr& stub) {
    auto p = std::make_shared<std::promise<ErrorProto::Type>>();
    auto f = p->get_future();
    auto arg = std::make_shared<LookupKeyArg>();
    FakeRpcService::FillRequiredFields(arg.get());
    stub->LookupKey(arg, [p](ErrorProto::Type e, std::shared_ptr<std::string>,
                             std::shared_ptr<LookupKeyResult>) { p->set_value(e); });
    EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return f.get();
  }

  ::tarvex::testing::ScopedTempDir dir_{"stub_grpc"};
  FakeZentorServer sunrpc_fake_;
};

TEST_F(StubGrpcTest, CallsTakeTheGrpcPath) {
  GrpcTlsServer grpc(GrpcTlsServer::Tls(Ca(), pairs_["node"]), false);
  FakeZentorServer grpc_fake;  // destroyed first: it holds the transport
  grpc_fake.protorpc_server()->AddTransport(grpc.transport());
  Stub::Ptr stub = MakeStub(grpc.port());
  EXPECT_EQ(stub->remote_endpoint()->ToString(), "127.0.0.1:" + std::to_string(grpc.port()));
  EXPECT_EQ(LookupKey(stub), ErrorProto::kNoError);
  EXPECT_EQ(grpc_fake.service()->CallCount("LookupKey"), 1);
  EXPECT_EQ(sunrpc_fake_.service()->CallCount("LookupKey"), 0);
  EXPECT_FALSE(stub->HadAuthError());
  stub.reset();
}

// A server that TLS rejects: the caller sees kAuthenticationError, the stub
// reports the auth error, and nothing falls back to SunRPC.
TEST_F(StubGrpcTest, RejectedServerNeverFallsBackToSunRpc) {
  GrpcTlsServer grpc(GrpcTlsServer::Tls(Ca(), pairs_["expired"]), false);
  FakeZentorServer grpc_fake;
  grpc_fake.protorpc_server()->AddTransport(grpc.transport());
  Stub::Ptr stub = MakeStub(grpc.port());
  EXPECT_EQ(LookupKey(stub), ErrorProto::kAuthenticationError);
  EXPECT_TRUE(stub->HadAuthError());
  // The rebuilt client (hold time 0) is refused the same way.
  EXPECT_EQ(LookupKey(stub), ErrorProto::kAuthenticationError);
  EXPECT_EQ(grpc_fake.service()->CallCount("LookupKey"), 0);
  EXPECT_EQ(sunrpc_fake_.service()->CallCount("LookupKey"), 0);
  stub.reset();
}

}  // namespace
}  // namespace tarvex::zentor::server::stub
