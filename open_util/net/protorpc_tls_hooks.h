#pragma once

// Where the TLS module plugs its ProtoRpc transports into the SunRPC
// transport: for a plaintext port that moves to TLS, the client transports
// that replace SunRPC and the server listener that runs beside it, and the
// identity that gives them their certificates. Until the module installs its
// factories, no TLS transport exists; until an identity is installed, none
// has credentials.
//
// Every transport a factory returns also implements TLSTransportInterface.

#include <gflags/gflags.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/tls_transport_interface.h"

DECLARE_bool(force_sunrpc_port_for_tls);

namespace tarvex::net {

class SunRpcClient;
class SunRpcServer;

class ProtoRpcTlsHooks {
 public:
  using TrustChainPtr = TLSTransportInterface::TrustChainPtr;
  // The transports that carry a client's requests for the plaintext 'port':
  // 'fizz_connections' of them with our own TLS, one with gRPC; none when the
  // port has no TLS mapping.
  using ClientFactory = std::function<std::vector<std::shared_ptr<ProtoRpcClient::Transport>>(
      const SunRpcClient& client, uint16_t port, const TrustChainPtr& trust_chain,
      int64_t fizz_connections)>;
  // The listener beside the SunRPC server of the plaintext 'port'; null when
  // the port has no TLS mapping.
  using ServerFactory = std::function<std::shared_ptr<ProtoRpcServer::Transport>(
      SunRpcServer* server, uint16_t port, const TrustChainPtr& trust_chain)>;

  // The identity's answers (util::misc::Identity in a program).
  struct IdentityFns {
    std::function<TrustChainPtr(bool use_node_identity)> get_client_params;
    std::function<TrustChainPtr()> get_server_params;
    // Calls the closure after each change of the file; returns the watch id.
    std::function<int64_t(const std::string& path, std::function<void()> cb)> register_cert_file_changes;
    // False when the id was not registered.
    std::function<bool(int64_t watch_id)> cancel_cert_file_watch;
  };

  static void InstallClientFactory(ClientFactory factory);
  static void InstallServerFactory(ServerFactory factory);
  static void InstallIdentity(IdentityFns fns);

  static std::vector<std::shared_ptr<ProtoRpcClient::Transport>> MakeClientTransports(
      const SunRpcClient& client, uint16_t port, const TrustChainPtr& trust_chain,
      int64_t fizz_connections);
  static std::shared_ptr<ProtoRpcServer::Transport> MakeServerTransport(
      SunRpcServer* server, uint16_t port, const TrustChainPtr& trust_chain);

  // Null without an installed identity or when it has no credentials.
  static TrustChainPtr GetGrpcClientParams(bool use_node_identity);
  static TrustChainPtr GetGrpcServerParams();
  // -1 without an installed identity.
  static int64_t RegisterCertFileChanges(const std::string& path, std::function<void()> cb);
  static bool CancelCertFileWatch(int64_t watch_id);
};

}  // namespace tarvex::net
