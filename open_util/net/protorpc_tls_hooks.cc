#include "open_util/net/protorpc_tls_hooks.h"

#include <mutex>

DEFINE_bool(force_sunrpc_port_for_tls, false,
            "When set, the SunRPC server transport stops its SunRPC server before it starts a "
            "TLS listener, so that the TLS listener can take the port.");

namespace tarvex::net {

namespace {

struct Hooks {
  std::mutex mu;
  ProtoRpcTlsHooks::ClientFactory client;
  ProtoRpcTlsHooks::ServerFactory server;
  ProtoRpcTlsHooks::IdentityFns identity;
};

Hooks& GetHooks() {
  static Hooks* h = new Hooks();
  return *h;
}

template <typename T>
T Copy(const T& member) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  return member;
}

}  // namespace

void ProtoRpcTlsHooks::InstallClientFactory(ClientFactory factory) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  GetHooks().client = std::move(factory);
}

void ProtoRpcTlsHooks::InstallServerFactory(ServerFactory factory) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  GetHooks().server = std::move(factory);
}

void ProtoRpcTlsHooks::InstallIdentity(IdentityFns fns) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  GetHooks().identity = std::move(fns);
}

std::vector<std::shared_ptr<ProtoRpcClient::Transport>> ProtoRpcTlsHooks::MakeClientTransports(
    const SunRpcClient& client, uint16_t port, const TrustChainPtr& trust_chain,
    int64_t fizz_connections) {
  ClientFactory f = Copy(GetHooks().client);
  return f ? f(client, port, trust_chain, fizz_connections)
           : std::vector<std::shared_ptr<ProtoRpcClient::Transport>>();
}

std::shared_ptr<ProtoRpcServer::Transport> ProtoRpcTlsHooks::MakeServerTransport(
    SunRpcServer* server, uint16_t port, const TrustChainPtr& trust_chain) {
  ServerFactory f = Copy(GetHooks().server);
  return f ? f(server, port, trust_chain) : nullptr;
}

ProtoRpcTlsHooks::TrustChainPtr ProtoRpcTlsHooks::GetGrpcClientParams(bool use_node_identity) {
  auto f = Copy(GetHooks().identity.get_client_params);
  return f ? f(use_node_identity) : nullptr;
}

ProtoRpcTlsHooks::TrustChainPtr ProtoRpcTlsHooks::GetGrpcServerParams() {
  auto f = Copy(GetHooks().identity.get_server_params);
  return f ? f() : nullptr;
}

int64_t ProtoRpcTlsHooks::RegisterCertFileChanges(const std::string& path,
                                                  std::function<void()> cb) {
  auto f = Copy(GetHooks().identity.register_cert_file_changes);
  return f ? f(path, std::move(cb)) : -1;
}

bool ProtoRpcTlsHooks::CancelCertFileWatch(int64_t watch_id) {
  auto f = Copy(GetHooks().identity.cancel_cert_file_watch);
  return f ? f(watch_id) : false;
}

}  // namespace tarvex::net
