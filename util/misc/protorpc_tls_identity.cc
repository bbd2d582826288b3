/*
 * Gives the ProtoRpc TLS hooks four Identity functions: trust chains for clients and servers, and
 * registering and cancelling watches of certificate files. Trust chains are asked for when a hook
 * is called, not during installation.
 */
#include "util/misc/protorpc_tls_identity.h"

#include "open_util/net/protorpc_tls_hooks.h"
#include "util/misc/cert_util.h"

namespace tarvex::util::misc {

void InstallIdentityForProtoRpcTransports() {
  net::ProtoRpcTlsHooks::IdentityFns fns;
  fns.get_client_params = [](bool use_node_identity) -> net::TLSTransportInterface::TrustChainPtr {
    return Identity::GetGrpcClientParams(use_node_identity);
  };
  fns.get_server_params = []() -> net::TLSTransportInterface::TrustChainPtr {
    return Identity::GetGrpcServerParams();
  };
  fns.register_cert_file_changes = &Identity::RegisterCertFileChanges;
  fns.cancel_cert_file_watch = &Identity::CancelCertFileWatch;
  net::ProtoRpcTlsHooks::InstallIdentity(std::move(fns));
}

}  // namespace tarvex::util::misc
