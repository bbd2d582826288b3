// The process-level object of one coordination server: the endpoints through
// which clients reach it and the Controller that serves them. In-memory mode
// (the coordination client's in-process server) serves over the in-process
// ProtoRpc transport only; network mode serves SunRPC and the status pages
// on the node's zentor_port through one connection multiplexer, and ProtoRpc
// over gRPC on its gRPC port (--zentor_grpc_server_bind_address).
//
// Threads: construction and destruction on any one thread; the service runs
// on the controller's event driver and the network event driver. The
// service exports carry `muter_`: destruction mutes it first and waits for
// calls already running, so no call reaches a destroyed controller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::configs {
class NodeConfigProto;
}
namespace grpc {
class Server;
}
namespace tarvex::thread {
class ServerCqThreadPool;
}
namespace tarvex::zentor {
class ProtoRpcOverGrpcServerTransport;
}
namespace tarvex::net {
class ConnectionMultiplexer;
class HttpServer;
class ProtoRpcServer;
class ServerProtoRpcTransportLocal;
class ServerProtoRpcTransportSunRpc;
class SunRpcServer;
}  // namespace tarvex::net

namespace tarvex::zentor::server {

class Controller;

class ZentorServer {
 public:
  // The name of the in-process transport the client's in-memory stub
  // reaches: the program name followed by "_ZentorServer".
  static std::string LocalServerName();

  // `ed` runs the controller's work (more than one worker). Ends the process
  // on any failure.
  ZentorServer(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<configs::NodeConfigProto> node_config,
               std::function<void()> master_advertised_callback, bool in_memory);
  ~ZentorServer();

  ZentorServer(const ZentorServer&) = delete;
  ZentorServer& operator=(const ZentorServer&) = delete;

  const std::shared_ptr<Controller>& controller() const { return controller_; }
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return protorpc_server_; }
  // Network mode: the multiplexed port (SunRPC and HTTP); 0 in memory.
  uint16_t port() const;
  // True while the gRPC server runs in secure mode (read by the controller).
  bool using_secure_grpc() const { return using_secure_grpc_.load(); }
  // Network mode: the port the gRPC server listens on; 0 in memory.
  int32_t grpc_port() const { return grpc_port_; }

 private:
  std::shared_ptr<net::SunRpcServer> sunrpc_server_;
  std::shared_ptr<net::ServerProtoRpcTransportSunRpc> sunrpc_transport_;
  std::shared_ptr<net::ServerProtoRpcTransportLocal> local_transport_;
  std::shared_ptr<net::ProtoRpcServer> protorpc_server_;
  std::shared_ptr<net::HttpServer> http_server_;
  std::shared_ptr<net::ConnectionMultiplexer> connection_multiplexer_;
  // Network mode: ProtoRpc frames over gRPC (the Paxos peers' transport),
  // with mutual TLS when the credential files are there.
  std::shared_ptr<void> grpc_service_;
  std::unique_ptr<grpc::Server> grpc_server_;
  std::shared_ptr<thread::ServerCqThreadPool> grpc_server_cq_tpool_;
  std::shared_ptr<ProtoRpcOverGrpcServerTransport> grpc_server_transport_;
  std::shared_ptr<net::ProtoRpcServer> protorpc_grpc_server_;
  int32_t grpc_port_ = 0;
  std::shared_ptr<Controller> controller_;
  thread::CallbackMuter muter_;
  std::atomic<bool> using_secure_grpc_{false};
};

}  // namespace tarvex::zentor::server
