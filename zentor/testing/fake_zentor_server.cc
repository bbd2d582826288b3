/*
 * Assembles a loopback coordination server around one scripted service and takes it down again.
 * The constructor makes the event driver first, then the service, the SunRPC listener, the two
 * transports and the ProtoRpc server, as each is handed to a later one. A call then goes from
 * either transport through the ProtoRpc server to the service.
 */
#include "zentor/testing/fake_zentor_server.h"

#include "open_util/misc/program.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"

namespace tarvex::zentor::testing {

std::string FakeZentorServer::LocalServerName() {
  return misc::Program::ProgramName() + "_ZentorServer";
}

FakeZentorServer::FakeZentorServer(std::shared_ptr<thread::ClosureRunner> timer_runner,
                                   int32_t max_unanswered_per_connection)
    : ed_(std::make_shared<thread::EventDriver>(2, "fake_zentor")) {
  service_ = std::make_shared<FakeRpcService>(timer_runner ? std::move(timer_runner) : ed_);
  net::SunRpcServer::Params params;
  if (max_unanswered_per_connection >= 1) {
    params.max_unresponded_requests_per_connection = max_unanswered_per_connection;
  }
  sunrpc_server_ = std::make_shared<net::SunRpcServer>(ed_, 0, 1, params);
  sunrpc_server_->StartListening();
  sunrpc_transport_ = std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc_server_);
  local_transport_ = std::make_shared<net::ServerProtoRpcTransportLocal>(LocalServerName());
  server_ = std::make_shared<net::ProtoRpcServer>(
      std::vector<net::ProtoRpcServer::Transport::Ptr>{sunrpc_transport_, local_transport_});
  server_->set_duplicate_request_window_msecs(60000);
  server_->ExportService(service_);
  local_transport_->Start();
  // The port is read from the running listener, and SetMaster gets the same number, so GetMaster
  // leads a client back here.
  endpoint_ = std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("127.0.0.1")),
                                                 sunrpc_server_->listen_port());
  service_->SetMaster("127.0.0.1", sunrpc_server_->listen_port(), 1);
}

FakeZentorServer::~FakeZentorServer() {
  service_->Stop();
  // Take-down goes from the top: the ProtoRpc server, its transports, then the listener beneath
  // them.
  server_.reset();
  local_transport_.reset();
  sunrpc_transport_.reset();
  sunrpc_server_->Stop();
}

}  // namespace tarvex::zentor::testing
