/*
 * Holds one process-wide set of installed functions behind a mutex and forwards each static call
 * to the matching one. A forwarder copies its function under the lock and calls the copy after the
 * lock is released, so an installed function may be slow or call these hooks itself. When no
 * function is installed, the forwarder answers with a fixed value: false, 0, null or -1.
 */
#include "open_util/net/protorpc_tls_hooks.h"

#include <mutex>

DEFINE_bool(force_sunrpc_port_for_tls, false,
            "Whether to continue using the sunrpc port for tls transport. This is useful for "
            "backwards compatibility with older tools. In production, fizz servers use a different "
            "set of ports.");

namespace tarvex::net {

namespace {

struct Hooks {
  std::mutex mu;
  ProtoRpcTlsHooks::Transports transports;
  ProtoRpcTlsHooks::IdentityFns identity;
};

Hooks& GetHooks() {
  // Allocated once and never deleted, so threads still running while the process exits can use the
  // mutex and the functions after static destructors have begun.
  static Hooks* h = new Hooks();
  return *h;
}

// A copy of one installed function, taken under the lock.
template <typename T>
T Get(T ProtoRpcTlsHooks::Transports::*member) {
  // The return value is copied before the guard is destroyed, so a concurrent install cannot
  // change the function halfway through the copy.
  std::lock_guard<std::mutex> l(GetHooks().mu);
  return GetHooks().transports.*member;
}
template <typename T>
T Get(T ProtoRpcTlsHooks::IdentityFns::*member) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  return GetHooks().identity.*member;
}

}  // namespace

void ProtoRpcTlsHooks::InstallTransports(Transports transports) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  // Replaces the whole struct: a member left empty removes the function installed before it. A
  // call that has already copied the old function may still run it after this returns, so what it
  // captures has to stay valid that long.
  GetHooks().transports = std::move(transports);
}

void ProtoRpcTlsHooks::InstallIdentity(IdentityFns fns) {
  std::lock_guard<std::mutex> l(GetHooks().mu);
  // The old functions are destroyed while the lock is held. The mutex is not recursive, so
  // destructors of their captures must not call these hooks.
  GetHooks().identity = std::move(fns);
}

bool ProtoRpcTlsHooks::ShouldUseFizzForTLSTransport() {
  auto f = Get(&Transports::should_use_fizz);
  return f && f();
}

uint16_t ProtoRpcTlsHooks::GetFizzPort(uint16_t port) {
  auto f = Get(&Transports::get_fizz_port);
  return f ? f(port) : 0;
}

uint16_t ProtoRpcTlsHooks::GetGrpcPort(uint16_t port) {
  auto f = Get(&Transports::get_grpc_port);
  return f ? f(port) : 0;
}

std::shared_ptr<ProtoRpcClient::Transport> ProtoRpcTlsHooks::MakeFizzClientTransport(
    const std::string& endpoint, const SunRpcConnection::Params& conn_params,
    const TrustChainPtr& trust_chain, std::shared_ptr<thread::EventDriver> ed) {
  auto f = Get(&Transports::make_fizz_client);
  return f ? f(endpoint, conn_params, trust_chain, std::move(ed)) : nullptr;
}

std::shared_ptr<ProtoRpcClient::Transport> ProtoRpcTlsHooks::MakeGrpcClientTransport(
    const std::string& endpoint, const TrustChainPtr& trust_chain) {
  auto f = Get(&Transports::make_grpc_client);
  return f ? f(endpoint, trust_chain) : nullptr;
}

std::shared_ptr<ProtoRpcServer::Transport> ProtoRpcTlsHooks::MakeFizzServerTransport(
    uint16_t port, const SunRpcServer::Params& server_params,
    const SunRpcConnection::Params& conn_params, const TrustChainPtr& trust_chain,
    std::shared_ptr<thread::EventDriver> ed) {
  auto f = Get(&Transports::make_fizz_server);
  return f ? f(port, server_params, conn_params, trust_chain, std::move(ed)) : nullptr;
}

std::shared_ptr<ProtoRpcServer::Transport> ProtoRpcTlsHooks::MakeGrpcServerTransport(
    uint16_t port, int num_shards, const TrustChainPtr& trust_chain) {
  auto f = Get(&Transports::make_grpc_server);
  return f ? f(port, num_shards, trust_chain) : nullptr;
}

ProtoRpcTlsHooks::TrustChainPtr ProtoRpcTlsHooks::GetGrpcClientParams(bool use_node_identity) {
  auto f = Get(&IdentityFns::get_client_params);
  return f ? f(use_node_identity) : nullptr;
}

ProtoRpcTlsHooks::TrustChainPtr ProtoRpcTlsHooks::GetGrpcServerParams() {
  auto f = Get(&IdentityFns::get_server_params);
  return f ? f() : nullptr;
}

int64_t ProtoRpcTlsHooks::RegisterCertFileChanges(const std::string& path,
                                                  std::function<void()> cb) {
  auto f = Get(&IdentityFns::register_cert_file_changes);
  return f ? f(path, std::move(cb)) : -1;
}

bool ProtoRpcTlsHooks::CancelCertFileWatch(int64_t watch_id) {
  auto f = Get(&IdentityFns::cancel_cert_file_watch);
  return f ? f(watch_id) : false;
}

}  // namespace tarvex::net
