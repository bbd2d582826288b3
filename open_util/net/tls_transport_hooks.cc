/*
 * Keeps two process-wide function pointers that start out null; installing stores one, asking
 * loads it and falls back to false or to doing nothing.
 */
#include "open_util/net/tls_transport_hooks.h"

#include <atomic>

namespace tarvex::net {

namespace {
std::atomic<TlsTransportHooks::ShouldOverrideFn> should_override{nullptr};
std::atomic<TlsTransportHooks::StartTlsListenerFn> start_tls_listener{nullptr};
}  // namespace

void TlsTransportHooks::InstallShouldOverride(ShouldOverrideFn fn) { should_override.store(fn); }

void TlsTransportHooks::InstallStartTlsListener(StartTlsListenerFn fn) {
  start_tls_listener.store(fn);
}

bool TlsTransportHooks::ShouldOverrideWithTLSTransport(uint16_t port) {
  // Loaded once, so the null test and the call see the same pointer while another thread installs.
  ShouldOverrideFn fn = should_override.load();
  return fn != nullptr && fn(port);
}

void TlsTransportHooks::MaybeStartTlsListener(SunRpcServer* server, uint16_t port) {
  if (StartTlsListenerFn fn = start_tls_listener.load()) fn(server, port);
}

}  // namespace tarvex::net
