/*
 * Builds an RPC server in layers (event driver, SunRPC server, transport, ProtoRpc server) and
 * takes it down from the top.
 */
#include "testing/net/loopback_rpc_server.h"

#include <vector>

#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::testing {

LoopbackRpcServer::LoopbackRpcServer(std::shared_ptr<google::protobuf::Service> service,
                                     const std::string& name, bool export_service)
    : ed_(std::make_shared<thread::EventDriver>(2, name)) {
  sunrpc_server_ = std::make_shared<net::SunRpcServer>(ed_, 0, 1, net::SunRpcServer::Params());
  sunrpc_server_->StartListening();
  transport_ = std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc_server_);
  server_ = std::make_shared<net::ProtoRpcServer>(
      std::vector<net::ProtoRpcServer::Transport::Ptr>{transport_});
  if (export_service) server_->ExportService(std::move(service));
  // Comes after StartListening, so that the endpoint gets the port of a server already listening.
  endpoint_ = std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("127.0.0.1")),
                                                 sunrpc_server_->listen_port());
}

LoopbackRpcServer::~LoopbackRpcServer() {
  // The upper layers are let go first. Members are destroyed after this body, so ed_ is still held
  // while Stop runs.
  server_.reset();
  transport_.reset();
  sunrpc_server_->Stop();
}

}  // namespace tarvex::testing
