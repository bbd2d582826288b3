// The process's TLS identities as the ProtoRpc SunRPC transports see them:
// credentials for their TLS transports and watches of the certificate files.
#pragma once

namespace tarvex::util::misc {

// Installs Identity's answers into the transports' TLS seam; the TLS module
// calls it when it installs its transport factories.
void InstallIdentityForProtoRpcTransports();

}  // namespace tarvex::util::misc
