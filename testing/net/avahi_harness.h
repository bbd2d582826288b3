#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"

namespace tarvex::testing {

// A private avahi daemon for one test binary: its own system message bus
// (dbus-daemon on a unix socket in a temp dir, allow-all policy) and an
// avahi-daemon in new network and mount namespaces that sees only loopback.
// Needs root; Start says why not otherwise.
class AvahiHarness {
 public:
  static std::unique_ptr<AvahiHarness> Start(std::string* why);
  // Only the message bus, without a daemon (no root needed): avahi clients
  // on it wait for a daemon that never comes.
  static std::unique_ptr<AvahiHarness> StartBusOnly(std::string* why);
  ~AvahiHarness();

  // The bus address for DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& bus_address() const { return bus_address_; }
  // Stops the avahi daemon (the bus stays) and starts it again.
  void StopDaemon();
  bool StartDaemon(std::string* why);
  // Runs a client tool of avahi against the private bus (avahi-publish ...).
  std::unique_ptr<PeerProcess> Run(const std::vector<std::string>& argv, std::string* why) const;
  // One pass of "avahi-browse -r -p -t _tarvex._tcp": its resolved lines.
  std::vector<std::string> BrowseResolved() const;

 private:
  AvahiHarness() = default;
  std::unique_ptr<ScopedTempDir> dir_;
  std::string bus_address_;
  std::unique_ptr<PeerProcess> dbus_;
  std::unique_ptr<PeerProcess> avahi_;
};

}  // namespace tarvex::testing
