// The seam between the network layer and the TLS transport selection.
#pragma once

#include <cstdint>

namespace tarvex::net {

class SunRpcServer;

// The questions the network layer asks of the TLS transport selection: which
// plaintext ports move to TLS, and starting the TLS listener of a SunRPC
// server whose port moves. The module that selects TLS transports installs
// the answers when it is linked into the program; until then every port
// stays on plaintext and nothing is started.
class TlsTransportHooks {
 public:
  using ShouldOverrideFn = bool (*)(uint16_t port);
  using StartTlsListenerFn = void (*)(SunRpcServer* server, uint16_t port);

  static void InstallShouldOverride(ShouldOverrideFn fn);
  static void InstallStartTlsListener(StartTlsListenerFn fn);

  // Whether TLS replaces plaintext for the port; port 0 asks about the
  // node's services as a whole.
  static bool ShouldOverrideWithTLSTransport(uint16_t port);
  // Service identity: the node-wide answer.
  static bool IsServiceIdentityEnabled() { return ShouldOverrideWithTLSTransport(0); }
  // Starts the TLS listener for the server's port, when a starter is installed.
  static void MaybeStartTlsListener(SunRpcServer* server, uint16_t port);
};

}  // namespace tarvex::net
