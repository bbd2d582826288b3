#include "zentor/server/zentor_server.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "configs/node_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_client.h"
#include "open_util/qa/test_port_allocator.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_int32(zentor_grpc_port);

namespace tarvex::zentor::server {
namespace {

// Flags and node configuration of a network-mode server on `dir`.
std::shared_ptr<configs::NodeConfigProto> ServerSettings(const std::string& dir, bool paxos) {
  FLAGS_zentor_no_paxos = !paxos;
  FLAGS_zentor_node_id = 1;
  FLAGS_zentor_cluster_id = 2;
  FLAGS_zentor_data_dir = dir + "/zentor";
  FLAGS_zentor_master_ip = "127.0.0.1";
  FLAGS_zentor_in_test_mode = true;
  FLAGS_zentor_grpc_credentials_dir = dir;
  FLAGS_zentor_grpc_port = 0;
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  node_config->set_data_dirpath(dir);
  node_config->set_zentor_port(qa::TestPortAllocator::NextPort());
  node_config->set_zentor_grpc_port(qa::TestPortAllocator::NextPort());
  return node_config;
}

// Network mode: SunRPC and the pages on the node's port; ProtoRpc over gRPC
// (the Paxos peers' transport) only with the log kept through Paxos.
class ZentorServerTest : public ::testing::TestWithParam<bool> {};

TEST_P(ZentorServerTest, NetworkModeServesAndStops) {
  const bool paxos = GetParam();
  tarvex::testing::ScopedTempDir dir;
  gflags::FlagSaver saver;
  auto node_config = ServerSettings(dir.path(), paxos);

  std::mutex mu;
  std::condition_variable cv;
  bool master = false;
  auto ed = std::make_shared<thread::EventDriver>(4, "zentor_server_test");
  {
    ZentorServer server(ed, node_config, [&] {
      std::lock_guard<std::mutex> l(mu);
      master = true;
      cv.notify_all();
    }, /*in_memory=*/false);
    EXPECT_EQ(server.port(), node_config->zentor_port());
    EXPECT_EQ(server.grpc_port(), paxos ? node_config->zentor_grpc_port() : 0);
    // Without credential files the gRPC listener is not secure.
    EXPECT_FALSE(server.using_secure_grpc());
    // Over the file log the server is master at once (mastership through
    // Paxos is the Paxos tests' business).
    if (!paxos) {
      std::unique_lock<std::mutex> l(mu);
      EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return master; }));
      EXPECT_EQ(server.controller()->master_incarnation_id(), 1);
    }
  }
  ed->Shutdown();
}

// A call re-sent with its call id (here over a new connection, as after a
// connection loss) gets the first answer and does not run again: a second
// run of ReserveSessionId would reserve another id. Each port the server's
// clients call keeps that promise: SunRPC (on the file log) and ProtoRpc
// over gRPC (only with the log kept through Paxos, here a one-node cluster;
// it serves callers of mutual TLS only).
enum class Port { kSunRpc, kGrpc };
class ZentorServerResendTest : public zentor::testing::TlsCertificatesTest,
                               public ::testing::WithParamInterface<Port> {};

TEST_P(ZentorServerResendTest, ResentCallGetsTheFirstAnswer) {
  const bool grpc = GetParam() == Port::kGrpc;
  tarvex::testing::ScopedTempDir dir;
  gflags::FlagSaver saver;
  auto node_config = ServerSettings(dir.path(), /*paxos=*/grpc);
  // One node forms its cluster and becomes master of it.
  FLAGS_zentor_form_cluster = grpc;
  FLAGS_zentor_new_cluster_target_view_size = 1;
  FLAGS_zentor_address_manager_disable = grpc;
  if (grpc) zentor::testing::InstallNodeCredentials(dir.path(), Ca(), pairs_["node"]);
  std::promise<void> advertised;
  auto ed = std::make_shared<thread::EventDriver>(4, "zentor_server_test");
  {
    ZentorServer server(ed, node_config, [&] { advertised.set_value(); }, /*in_memory=*/false);
    ASSERT_EQ(advertised.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stub::ReserveSessionIdArg arg;
    arg.set_master_incarnation_id(server.controller()->master_incarnation_id());
    auto frame = [&](int64_t call_id) {
      net::ProtoRpcRequestHeader header;
      header.set_service_name(stub::RpcService::descriptor()->full_name());
      header.set_method_name("ReserveSessionId");
      header.mutable_protorpc_id()->set_incarnation_id(5);
      header.mutable_protorpc_id()->set_request_id(call_id);
      header.set_client_send_time_usecs(1);
      header.set_timeout_msecs(10000);
      header.set_arg_proto_size(arg.ByteSizeLong());
      return net::ProtoRpc::MakeFrame(header)->ToString() + arg.SerializeAsString();
    };
    // A transport of its own: a new connection (gRPC channels share none
    // when their subchannel pool is local).
    auto connect = [&]() -> std::shared_ptr<net::ProtoRpcClient::Transport> {
      if (!grpc) {
        return std::make_shared<net::ClientProtoRpcTransportSunRpc>(std::make_shared<net::SunRpcClient>(
            ed, net::Ip6Address("127.0.0.1"), server.port(), net::SunRpcClient::Params()));
      }
      grpc::SslCredentialsOptions options;
      options.pem_root_certs = Ca();
      options.pem_private_key = pairs_["node"].key_pem;
      options.pem_cert_chain = pairs_["node"].cert_pem;
      grpc::ChannelArguments args;
      args.SetSslTargetNameOverride(FLAGS_grpc_server_default_cn);
      args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
      return std::make_shared<ZentorGrpcClientTransport>("127.0.0.1:" + std::to_string(server.grpc_port()), 1,
                                                         grpc::SslCredentials(options), args);
    };
    // The reserved id of one send of `call_id` on a connection of its own.
    auto reserve = [&](int64_t call_id) -> int64_t {
      auto transport = connect();
      std::promise<std::tuple<net::ProtoRpcStatus::Type, std::string, std::string>> answered;
      transport->SendRequest(ZeroCopyBuffer::FromString(frame(call_id)), 10000, false,
                             [&](net::ProtoRpcStatus::Type status, const std::string& error,
                                 std::shared_ptr<const net::TcpConnectionHandle>, ZeroCopyBuffer::Ptr response) {
                               answered.set_value({status, error, response ? response->ToString() : ""});
                             },
                             nullptr, stub::RpcService::descriptor()->full_name(), "ReserveSessionId");
      auto [status, error, bytes] = answered.get_future().get();
      EXPECT_EQ(status, net::ProtoRpcStatus::kNoError) << error;
      ZeroCopyBuffer buffer(0);
      buffer.Append(bytes);
      net::ProtoRpcResponseHeader header;
      if (net::ProtoRpc::ParseFrameHeader(&buffer, &header) != 0) return -1;
      EXPECT_EQ(header.status(), net::ProtoRpcStatus::kNoError) << header.error_detail();
      stub::ReserveSessionIdResult result;
      if (!result.ParseFromString(buffer.ToString())) return -1;
      return result.session_id();
    };
    const int64_t first = reserve(1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(reserve(1), first) << "the re-sent call ran again";
    EXPECT_GT(reserve(2), first);
  }
  ed->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Ports, ZentorServerResendTest, ::testing::Values(Port::kSunRpc, Port::kGrpc),
                         [](const ::testing::TestParamInfo<Port>& info) {
                           return std::string(info.param == Port::kGrpc ? "GrpcOnPaxos" : "SunRpcOnFileLog");
                         });

INSTANTIATE_TEST_SUITE_P(Logs, ZentorServerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Paxos" : "FileLog");
                         });

}  // namespace
}  // namespace tarvex::zentor::server
