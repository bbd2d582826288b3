// A FakeRpcService served the way a coordination server serves RpcService:
// a ProtoRpc server over SunRPC on a loopback port of its own and, in
// process, under the local name the in-process stub reaches
// (<program name>_ZentorServer). The ProtoRpc server answers a duplicate
// call id once (its duplicate window is on), as a coordination server must.
//
// Threads: the servers run on an event driver of their own; everything
// here may be called from any thread. The destructor stops the fake
// (answering its held calls) before the servers go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "open_util/net/protorpc_server.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/event_driver.h"
#include "zentor/testing/fake_rpc_service.h"

namespace tarvex::net {
class ServerProtoRpcTransportLocal;
class ServerProtoRpcTransportSunRpc;
class SunRpcServer;
}  // namespace tarvex::net

namespace tarvex::zentor::testing {

class FakeZentorServer {
 public:
  // Delays and hold times run on 'timer_runner' (the server's own event
  // driver when null). 'max_unanswered_per_connection' is the SunRPC
  // server's limit of unanswered calls per connection (its default when
  // below 1). GetMaster answers this server by default.
  explicit FakeZentorServer(std::shared_ptr<thread::ClosureRunner> timer_runner = nullptr,
                            int32_t max_unanswered_per_connection = -1);
  ~FakeZentorServer();

  FakeRpcService* service() const { return service_.get(); }
  // 127.0.0.1 and the SunRPC port.
  net::TcpEndpoint::PtrConst endpoint() const { return endpoint_; }
  uint16_t port() const { return endpoint_->port(); }
  // For more transports (gRPC).
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return server_; }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return ed_; }

  static std::string LocalServerName();

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<FakeRpcService> service_;
  std::shared_ptr<net::SunRpcServer> sunrpc_server_;
  std::shared_ptr<net::ServerProtoRpcTransportSunRpc> sunrpc_transport_;
  std::shared_ptr<net::ServerProtoRpcTransportLocal> local_transport_;
  std::shared_ptr<net::ProtoRpcServer> server_;
  net::TcpEndpoint::PtrConst endpoint_;
};

}  // namespace tarvex::zentor::testing
