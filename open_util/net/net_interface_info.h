// The host's network interfaces and their addresses.
#pragma once

#include <ifaddrs.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "open_util/net/ip6_address.h"

namespace tarvex::net {

// The host's interfaces from getifaddrs, cached by name.
class NetInterfaceInfo {
 public:
  // What is known of one interface name, gathered by get_ifaddr from separate link, IPv4 and IPv6
  // entries.
  struct Interface {
    int32_t index = 0;
    // The low 16 bits of ifa_flags, which hold IFF_UP and IFF_LOOPBACK.
    uint16_t flags = 0;
    // LiveIp4Addresses takes a value of 0 to mean that the interface has no IPv4 address.
    Ip4Address ip4_address;
    Ip4Address ip4_netmask;
    Ip4Address ip4_broadcast;
    // Each address with its prefix length in bits.
    std::vector<std::pair<Ip6Address, int32_t>> ip6_addresses;
    // Six lower-case hex bytes, such as 02:00:5e:10:00:01; empty for loopback.
    std::string mac_address;

    Ip4Address GetGlobalIpv4Address() const;
    Ip6Address GetGlobalIpv6Address() const;
    std::vector<Ip6Address> GetAllGlobalIpv6Addresses() const;
  };
  using InterfaceMap = std::unordered_map<std::string, std::shared_ptr<Interface>>;

  // The result is a shared snapshot: a later reload installs a new map and leaves this one as it
  // was.
  static std::shared_ptr<const InterfaceMap> GetInterfaceMap(bool reload);
  static std::vector<Ip4Address> GetLiveIp4Addresses(const std::string& subnet_ip4,
                                                     const std::string& subnet_ip4_netmask,
                                                     bool include_loopback, bool include_aliases);
  static std::vector<Ip6Address> GetLiveIp6Addresses(const std::string& subnet_ip6,
                                                     int subnet_bits, bool include_loopback);
  static bool IsAddressOnSameNode(Ip6Address addr);

  // One interface address entry into 'map' (exposed for tests).
  static void get_ifaddr(const ifaddrs* entry, InterfaceMap* map);
  static std::vector<Ip4Address> LiveIp4Addresses(const InterfaceMap& map,
                                                  const std::string& subnet_ip4,
                                                  const std::string& subnet_ip4_netmask,
                                                  bool include_loopback, bool include_aliases);
  // When 'subnet_ip6' is given, 'subnet_bits' must be at least 1, or the process ends.
  static std::vector<Ip6Address> LiveIp6Addresses(const InterfaceMap& map,
                                                  const std::string& subnet_ip6, int subnet_bits,
                                                  bool include_loopback);

 private:
  // Call only with the state's lock held, as GetInterfaceMap does; a getifaddrs failure ends the
  // process.
  static void ReloadInterfaceMapInternal();
};

}  // namespace tarvex::net
