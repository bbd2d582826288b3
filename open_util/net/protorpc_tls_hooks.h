// Where the TLS module plugs its ProtoRpc transports into the SunRPC
// transport: the TLS ports mapped to a plaintext port, the transports that
// carry a client's requests instead of SunRPC and the listener that runs
// beside a SunRPC server, and the identity that gives them their
// certificates. Until the module installs its transports, none exists; until
// an identity is installed, none has credentials.
//
// Every transport a factory makes also implements TLSTransportInterface.
#pragma once

#include <gflags/gflags.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/sunrpc_connection.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/tls_transport_interface.h"
#include "open_util/thread/event_driver.h"

DECLARE_bool(force_sunrpc_port_for_tls);

namespace tarvex::net {

class ProtoRpcTlsHooks {
 public:
  using TrustChainPtr = TLSTransportInterface::TrustChainPtr;

  struct Transports {
    // Whether TLS transports use our own TLS sockets ("fizz") rather than gRPC.
    std::function<bool()> should_use_fizz;
    // The TLS port mapped to a plaintext port; 0 when none.
    std::function<uint16_t(uint16_t port)> get_fizz_port;
    std::function<uint16_t(uint16_t port)> get_grpc_port;

    // Client transports to 'endpoint' ("address:port").
    std::function<std::shared_ptr<ProtoRpcClient::Transport>(
        const std::string& endpoint, const SunRpcConnection::Params& conn_params,
        const TrustChainPtr& trust_chain, std::shared_ptr<thread::EventDriver> ed)>
        make_fizz_client;
    std::function<std::shared_ptr<ProtoRpcClient::Transport>(const std::string& endpoint,
                                                             const TrustChainPtr& trust_chain)>
        make_grpc_client;
    // Listeners on a TLS port.
    std::function<std::shared_ptr<ProtoRpcServer::Transport>(
        uint16_t port, const SunRpcServer::Params& server_params,
        const SunRpcConnection::Params& conn_params, const TrustChainPtr& trust_chain,
        std::shared_ptr<thread::EventDriver> ed)>
        make_fizz_server;
    std::function<std::shared_ptr<ProtoRpcServer::Transport>(uint16_t port, int num_shards,
                                                             const TrustChainPtr& trust_chain)>
        make_grpc_server;
  };

  // The identity's answers (util::misc::Identity in a program).
  struct IdentityFns {
    std::function<TrustChainPtr(bool use_node_identity)> get_client_params;
    std::function<TrustChainPtr()> get_server_params;
    // Calls the closure after each change of the file; returns the watch id.
    std::function<int64_t(const std::string& path, std::function<void()> cb)> register_cert_file_changes;
    // False when the id was not registered.
    std::function<bool(int64_t watch_id)> cancel_cert_file_watch;
  };

  // Empty members leave that answer "no" and that transport unmade.
  static void InstallTransports(Transports transports);
  static void InstallIdentity(IdentityFns fns);

  static bool ShouldUseFizzForTLSTransport();
  static uint16_t GetFizzPort(uint16_t port);
  static uint16_t GetGrpcPort(uint16_t port);
  // Null when no factory is installed.
  static std::shared_ptr<ProtoRpcClient::Transport> MakeFizzClientTransport(
      const std::string& endpoint, const SunRpcConnection::Params& conn_params,
      const TrustChainPtr& trust_chain, std::shared_ptr<thread::EventDriver> ed);
  static std::shared_ptr<ProtoRpcClient::Transport> MakeGrpcClientTransport(
      const std::string& endpoint, const TrustChainPtr& trust_chain);
  static std::shared_ptr<ProtoRpcServer::Transport> MakeFizzServerTransport(
      uint16_t port, const SunRpcServer::Params& server_params,
      const SunRpcConnection::Params& conn_params, const TrustChainPtr& trust_chain,
      std::shared_ptr<thread::EventDriver> ed);
  static std::shared_ptr<ProtoRpcServer::Transport> MakeGrpcServerTransport(
      uint16_t port, int num_shards, const TrustChainPtr& trust_chain);

  // Null without an installed identity or when it has no credentials.
  static TrustChainPtr GetGrpcClientParams(bool use_node_identity);
  static TrustChainPtr GetGrpcServerParams();
  // -1 without an installed identity.
  static int64_t RegisterCertFileChanges(const std::string& path, std::function<void()> cb);
  static bool CancelCertFileWatch(int64_t watch_id);
};

}  // namespace tarvex::net
