// What a remote coordination stub asks of its transport switch (the gRPC
// client wrapper) before each call: whether the call must go over gRPC,
// where the gRPC server is, and how a finished call converts (the switch
// may change its mode on transport, encryption and authentication errors).
//
// The switch belongs to one stub and is destroyed with it. It hands every
// gRPC client it makes to `Params::new_client_cb`, the first one while it
// is being created, from whatever thread it makes them on; the stub mutes
// that callback before it destroys the switch. The queries may be called
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/base/error.pb.h"

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server::stub {

class GrpcClientSwitch {
 public:
  struct Params {
    std::function<void(net::ProtoRpcClient::Ptr)> new_client_cb;
    std::string server_ip;
    std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository;
    uint16_t grpc_port = 0;
    // The full name of the service the stub calls.
    std::string service_name;
    // Start on gRPC (true) or on SunRPC (false).
    bool use_grpc = true;
  };
  using Creator = std::function<std::unique_ptr<GrpcClientSwitch>(Params params)>;

  virtual ~GrpcClientSwitch() = default;
  virtual bool RequiresGrpc() const = 0;
  virtual net::TcpEndpoint::PtrConst grpc_endpoint() const = 0;
  virtual std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(
      const net::ProtoRpc* rpc) = 0;
  virtual bool HadAuthError() const = 0;
};

}  // namespace tarvex::zentor::server::stub
