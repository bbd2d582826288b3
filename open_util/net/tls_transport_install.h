// Puts the TLS transports into the SunRPC transport's seam, with the TLS
// selection of protorpc_over_grpc_util: ports that move to TLS use our own
// TLS 1.3 transports on their fizz port, or gRPC on their gRPC port when
// the fizz opt-out marker exists.
#pragma once

namespace tarvex::net {

void InstallTlsTransports();

}  // namespace tarvex::net
