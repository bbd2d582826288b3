// Which plaintext ProtoRpc ports move to a TLS transport, which TLS flavour
// the process uses (our own TLS 1.3 sockets, "fizz", or gRPC), and the TLS
// port of each flavour for a plaintext port.
#pragma once

#include <gflags/gflags.h>

#include <cstdint>
#include <string>

DECLARE_string(grpc_override_sunrpc_file_path);
DECLARE_string(grpc_net_server_default_cn);
DECLARE_string(force_transport_mode);
DECLARE_bool(force_sunrpc_port_for_tls);
DECLARE_int32(force_tls_for_port);
DECLARE_string(protorpc_tls_nofizz_marker_path);

namespace tarvex::net {

class ProtoRpcOverTLSUtil {
 public:
  ProtoRpcOverTLSUtil() = delete;

  // Whether TLS replaces SunRPC for the port; 0 asks about the node as a
  // whole. The file-based answer of a port is kept for the process's life.
  static bool ShouldOverrideWithTLSTransport(uint16_t port);
  static bool IsServiceIdentityEnabled() { return ShouldOverrideWithTLSTransport(0); }
  // Fizz unless the opt-out marker exists; fixed at the first call.
  static bool ShouldUseFizzForTLSTransport();
  // 0 when the port stays plaintext; the port itself with
  // --force_sunrpc_port_for_tls; else the mapped TLS port (fatal when the
  // flavour has no mapping for the port).
  static uint16_t GetGrpcPort(uint16_t port);
  static uint16_t GetFizzPort(uint16_t port);

  // The override file's answer for the port, uncached (the step behind
  // ShouldOverrideWithTLSTransport). *store is false when the answer must
  // not be kept (a file whose values the decision cannot read).
  static bool EvaluateOverrideFile(const std::string& path, uint16_t port, bool* store);

  // Makes TlsTransportHooks answer with ShouldOverrideWithTLSTransport.
  static void InstallTransportHooks();
};

}  // namespace tarvex::net
