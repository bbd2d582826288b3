// A ProtoRpc server over SunRPC on a loopback port that exports one
// service: the peer a stub test talks to. It owns its event driver (two
// workers) and stops listening when destroyed; the service outlives it only
// if the test keeps its own reference.
//
// Threads: built and destroyed on the test's thread; the service's methods
// run on the server's event driver.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/service.h>

#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {
class ProtoRpcServer;
class ServerProtoRpcTransportSunRpc;
class SunRpcServer;
}  // namespace tarvex::net
namespace tarvex::thread {
class EventDriver;
}

namespace tarvex::testing {

class LoopbackRpcServer {
 public:
  // `name` names the event driver's threads. With `export_service` false
  // the service is not exported (a peer that answers nothing).
  LoopbackRpcServer(std::shared_ptr<google::protobuf::Service> service, const std::string& name,
                    bool export_service = true);
  ~LoopbackRpcServer();

  LoopbackRpcServer(const LoopbackRpcServer&) = delete;
  LoopbackRpcServer& operator=(const LoopbackRpcServer&) = delete;

  // 127.0.0.1 and the listening port.
  const net::TcpEndpoint::PtrConst& endpoint() const { return endpoint_; }
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return server_; }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<net::SunRpcServer> sunrpc_server_;
  std::shared_ptr<net::ServerProtoRpcTransportSunRpc> transport_;
  std::shared_ptr<net::ProtoRpcServer> server_;
  net::TcpEndpoint::PtrConst endpoint_;
};

}  // namespace tarvex::testing
