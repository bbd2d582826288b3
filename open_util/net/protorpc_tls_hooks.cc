#include "open_util/net/protorpc_tls_hooks.h"

#include <mutex>

DEFINE_bool(force_sunrpc_port_for_tls, false,
            "When set, the SunRPC server transport stops its SunRPC server before it starts a "
            "TLS listener, so that the TLS listener can take the port.");

namespace tarvex::net {

namespace {

std::mutex& HooksMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}
ProtoRpcTlsHooks::ClientFactory& Client() {
  static auto* f = new ProtoRpcTlsHooks::ClientFactory();
  return *f;
}
ProtoRpcTlsHooks::ServerFactory& Server() {
  static auto* f = new ProtoRpcTlsHooks::ServerFactory();
  return *f;
}

}  // namespace

void ProtoRpcTlsHooks::InstallClientFactory(ClientFactory factory) {
  std::lock_guard<std::mutex> l(HooksMutex());
  Client() = std::move(factory);
}

void ProtoRpcTlsHooks::InstallServerFactory(ServerFactory factory) {
  std::lock_guard<std::mutex> l(HooksMutex());
  Server() = std::move(factory);
}

std::vector<std::shared_ptr<ProtoRpcClient::Transport>> ProtoRpcTlsHooks::MakeClientTransports(
    const SunRpcClient& client, uint16_t port) {
  ClientFactory f;
  {
    std::lock_guard<std::mutex> l(HooksMutex());
    f = Client();
  }
  return f ? f(client, port) : std::vector<std::shared_ptr<ProtoRpcClient::Transport>>();
}

std::shared_ptr<ProtoRpcServer::Transport> ProtoRpcTlsHooks::MakeServerTransport(
    SunRpcServer* server, uint16_t port) {
  ServerFactory f;
  {
    std::lock_guard<std::mutex> l(HooksMutex());
    f = Server();
  }
  return f ? f(server, port) : nullptr;
}

}  // namespace tarvex::net
