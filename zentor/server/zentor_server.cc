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
#include "zentor/server/controller.h"

DEFINE_int64(zentor_server_duplicate_request_window_msecs, 60000,
             "A request re-sent with the same call id within this many milliseconds of the first one's answer (or "
             "while the first one runs) gets that answer and is not run again. 0 or less: off.");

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
    protorpc_server_ = std::make_shared<net::ProtoRpcServer>(sunrpc_transport_);
  }
  protorpc_server_->set_duplicate_request_window_msecs(FLAGS_zentor_server_duplicate_request_window_msecs);

  // The gRPC transport is not served by this server: its clients use the
  // SunRPC port (or the in-process transport), so secure gRPC is never in
  // force here.
  controller_ = std::make_shared<Controller>(this, std::move(node_config), std::move(ed), protorpc_server_.get(),
                                             http_server_.get(), 0, std::move(master_advertised_callback), in_memory);
  controller_->set_using_secure_grpc_getter([this] { return using_secure_grpc(); });
  if (http_server_) http_server_->RegisterInitializedzHandler();

  LOG(INFO) << "Exporting zentor service.";
  protorpc_server_->ExportService(controller_, &muter_);
  if (local_transport_) local_transport_->Start();
}

ZentorServer::~ZentorServer() {
  muter_.MuteCallbacks();
  protorpc_server_->UnexportService(stub::RpcService::descriptor()->full_name());
  controller_.reset();
  connection_multiplexer_.reset();
  if (sunrpc_server_) sunrpc_server_->Stop();
  protorpc_server_.reset();
  local_transport_.reset();
  sunrpc_transport_.reset();
  http_server_.reset();
}

uint16_t ZentorServer::port() const { return connection_multiplexer_ ? connection_multiplexer_->port() : 0; }

}  // namespace tarvex::zentor::server
