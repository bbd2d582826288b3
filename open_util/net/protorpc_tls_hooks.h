#pragma once

// Where the TLS module plugs its ProtoRpc transports into the SunRPC
// transport: for a plaintext port that moves to TLS, the client transports
// that replace SunRPC and the server listener that runs beside it. Until the
// module installs its factories, no TLS transport exists.

#include <gflags/gflags.h>

#include <functional>
#include <memory>
#include <vector>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"

DECLARE_bool(force_sunrpc_port_for_tls);

namespace tarvex::net {

class SunRpcClient;
class SunRpcServer;

class ProtoRpcTlsHooks {
 public:
  using ClientFactory = std::function<std::vector<std::shared_ptr<ProtoRpcClient::Transport>>(
      const SunRpcClient& client, uint16_t port)>;
  using ServerFactory =
      std::function<std::shared_ptr<ProtoRpcServer::Transport>(SunRpcServer* server, uint16_t port)>;

  static void InstallClientFactory(ClientFactory factory);
  static void InstallServerFactory(ServerFactory factory);
  static std::vector<std::shared_ptr<ProtoRpcClient::Transport>> MakeClientTransports(
      const SunRpcClient& client, uint16_t port);
  static std::shared_ptr<ProtoRpcServer::Transport> MakeServerTransport(SunRpcServer* server,
                                                                        uint16_t port);
};

}  // namespace tarvex::net
