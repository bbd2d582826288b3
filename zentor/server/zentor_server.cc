#include "zentor/server/zentor_server.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <string>
#include <utility>
#include <vector>

#include "configs/node_config.pb.h"
#include "open_util/misc/program.h"
#include "open_util/net/connection_multiplexer.h"
#include "open_util/net/http_server.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/utils.h"
#include "zentor/server/controller.h"
#include "zentor/server/rpc_drop_filter.h"
#include "open_util/thread/cq_tpool.h"

#include <grpcpp/grpcpp.h>

DEFINE_int64(zentor_server_duplicate_request_window_msecs, 60000,
             "A request re-sent with the same call id within this many milliseconds of the first one's answer (or "
             "while the first one runs) gets that answer and is not run again. 0 or less: off.");

DEFINE_string(zentor_grpc_server_bind_address, "",
              "Address on which the coordination server's gRPC server listens (\"::\" for every address); empty: "
              "the SunRPC server's bind address.");
DECLARE_int32(zentor_grpc_port);
DECLARE_string(sunrpc_server_bind_address);
DECLARE_bool(zentor_no_paxos);

namespace tarvex::zentor::server {

std::string ZentorServer::LocalServerName() { return misc::Program::ProgramName() + "_ZentorServer"; }

ZentorServer::ZentorServer(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<configs::NodeConfigProto> node_config,
                           std::function<void()> master_advertised_callback, bool in_memory) {
  CHECK(node_config);
  const uint16_t zentor_port = static_cast<uint16_t>(node_config->zentor_port());
  if (in_memory) {
    LOG(INFO) << "Starting in-memory zentor server.";
    local_transport_ = std::make_shared<net::ServerProtoRpcTransportLocal>(LocalServerName());
    protorpc_server_ = std::make_shared<net::ProtoRpcServer>(local_transport_);
  } else {
    auto network_ed = std::make_shared<thread::EventDriver>(2, "");
    sunrpc_server_ = std::make_shared<net::SunRpcServer>(network_ed, 0, 2, net::SunRpcServer::Params());
    http_server_ = std::make_shared<net::HttpServer>(network_ed, 0, 1, net::HttpServer::Params());
    connection_multiplexer_ =
        std::make_shared<net::ConnectionMultiplexer>(network_ed, zentor_port, http_server_, sunrpc_server_);
    sunrpc_transport_ = std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc_server_);
    protorpc_server_ = std::make_shared<net::ProtoRpcServer>(
        RpcDropFilter::WrapServerTransport(sunrpc_transport_, RpcDropFilter::Release::kForget, nullptr));
  }
  protorpc_server_->set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);

  // The in-process server opens no port at all; a server on the local file
  // log has no peers, and its clients use the SunRPC port.
  if (!in_memory && !FLAGS_zentor_no_paxos) {
    const int32_t port = FLAGS_zentor_grpc_port > 0 ? FLAGS_zentor_grpc_port : node_config->zentor_grpc_port();
    std::string credentials_dir =
        (!FLAGS_zentor_grpc_credentials_dir.empty() ? FLAGS_zentor_grpc_credentials_dir : node_config->data_dirpath()) +
        "/";
    LOG(INFO) << "Reading Grpc TLS credentials from " << credentials_dir;
    const Utils::GrpcCredentialContent credentials = Utils::ReadGrpcCredentialsFromFiles(
        credentials_dir, FLAGS_zentor_ca_cert_file_name, FLAGS_zentor_node_cert_file_name,
        FLAGS_zentor_node_key_file_name);
    bool secure = Utils::IsZentorUsingSecureGrpcInTestMode() || Utils::ShouldEnforceSecureGrpc();
    if (Utils::IsZentorInTestMode() && !Utils::IsZentorUsingSecureGrpcInTestMode()) secure = false;
    grpc::ServerBuilder builder;
    std::shared_ptr<grpc::ServerCredentials> server_credentials;
    if (credentials) {
      grpc::SslServerCredentialsOptions options(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
      options.pem_root_certs = credentials->ca_cert;
      options.pem_key_cert_pairs.push_back({credentials->node_key, credentials->node_cert});
      server_credentials = grpc::SslServerCredentials(options);
    } else {
      secure = false;
      server_credentials = grpc::InsecureServerCredentials();
    }
    using_secure_grpc_ = secure;
    int selected_port = 0;
    const std::string& bind = FLAGS_zentor_grpc_server_bind_address.empty() ? FLAGS_sunrpc_server_bind_address
                                                                             : FLAGS_zentor_grpc_server_bind_address;
    const std::string address = bind.find(':') == std::string::npos ? bind : "[" + bind + "]";
    builder.AddListeningPort(address + ":" + std::to_string(port), server_credentials, &selected_port);
    auto service = std::make_shared<ProtoRpcOverGrpcServerTransport::GrpcService>();
    builder.RegisterService(service.get());
    std::unique_ptr<grpc::ServerCompletionQueue> cq = builder.AddCompletionQueue();
    grpc_server_ = builder.BuildAndStart();
    CHECK(grpc_server_ && selected_port > 0) << "Grpc listen failed : " << selected_port;
    LOG(INFO) << " Grpc Listen port : " << selected_port << " using_secure_grpc = " << using_secure_grpc_.load();
    grpc_server_cq_tpool_ = std::make_shared<thread::ServerCqThreadPool>(std::move(cq), 2, "");
    grpc_server_transport_ =
        std::make_shared<ProtoRpcOverGrpcServerTransport>(grpc_server_cq_tpool_, service.get(), selected_port);
    grpc_service_ = service;
    grpc_port_ = selected_port;
    protorpc_grpc_server_ = std::make_shared<net::ProtoRpcServer>(
        RpcDropFilter::WrapServerTransport(grpc_server_transport_, RpcDropFilter::Release::kFinishLate, ed));
    protorpc_grpc_server_->set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);
  }

  controller_ = std::make_shared<Controller>(this, std::move(node_config), std::move(ed), protorpc_server_.get(),
                                             http_server_.get(), grpc_port_, std::move(master_advertised_callback), in_memory);
  controller_->set_using_secure_grpc_getter([this] { return using_secure_grpc(); });
  if (http_server_) http_server_->RegisterInitializedzHandler();

  LOG(INFO) << "Exporting zentor service.";
  protorpc_server_->ExportService(controller_, &muter_);
  if (protorpc_grpc_server_) protorpc_grpc_server_->ExportService(controller_, &muter_);
  if (local_transport_) local_transport_->Start();
}

ZentorServer::~ZentorServer() {
  muter_.MuteCallbacks();
  protorpc_server_->UnexportService(stub::RpcService::descriptor()->full_name());
  if (protorpc_grpc_server_) protorpc_grpc_server_->UnexportService(stub::RpcService::descriptor()->full_name());
  controller_.reset();
  if (grpc_server_) {
    grpc_server_->Shutdown();
    grpc_server_cq_tpool_->ShutDown();
  }
  protorpc_grpc_server_.reset();
  grpc_server_transport_.reset();
  grpc_server_cq_tpool_.reset();
  grpc_server_.reset();
  grpc_service_.reset();
  connection_multiplexer_.reset();
  if (sunrpc_server_) sunrpc_server_->Stop();
  protorpc_server_.reset();
  local_transport_.reset();
  sunrpc_transport_.reset();
  http_server_.reset();
}

uint16_t ZentorServer::port() const { return connection_multiplexer_ ? connection_multiplexer_->port() : 0; }

}  // namespace tarvex::zentor::server
