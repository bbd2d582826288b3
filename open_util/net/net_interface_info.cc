/*
 * Reads the host's network interfaces with getifaddrs, folds the entries into a map keyed by
 * interface name, and answers address queries from it. The map is cached in one process-wide state
 * behind a spin lock: GetInterfaceMap builds it on first use or on request. The live-address
 * getters fetch that cached map and hand it to filters that work on whatever map they are given.
 * IsAddressOnSameNode instead forces a fresh reading first, so its answer follows address changes
 * that the getters may not have seen yet.
 */
#include "open_util/net/net_interface_info.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <bit>
#include <cstring>
#include <mutex>

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

namespace {
struct InternalState {
  thread::SpinLock lock{""};
  std::shared_ptr<NetInterfaceInfo::InterfaceMap> map;
};
// Allocated on first use and not deleted, so the lock and the map stay usable while other static
// objects are being destroyed at exit.
InternalState* State() {
  static InternalState* state = new InternalState();
  return state;
}
bool IsGlobal6(const Ip6Address& a) {
  return !(a.addr() == 0 || a.IsV6LoopbackAddress() || a.IsLinkLocalAddress());
}
}  // namespace

Ip4Address NetInterfaceInfo::Interface::GetGlobalIpv4Address() const {
  if (ip4_address.IsLoopbackAddress()) return Ip4Address();
  return ip4_address;
}

// The last qualifying address in list order wins: from ::1, 2001:db8::1, 2001:db8::2 the result is
// 2001:db8::2. With none, the default-constructed address comes back.
Ip6Address NetInterfaceInfo::Interface::GetGlobalIpv6Address() const {
  Ip6Address out;
  for (const auto& [a, len] : ip6_addresses)
    if (IsGlobal6(a)) out = a;
  return out;
}

std::vector<Ip6Address> NetInterfaceInfo::Interface::GetAllGlobalIpv6Addresses() const {
  std::vector<Ip6Address> out;
  for (const auto& [a, len] : ip6_addresses)
    if (IsGlobal6(a)) out.push_back(a);
  return out;
}

void NetInterfaceInfo::get_ifaddr(const ifaddrs* entry, InterfaceMap* map) {
  // getifaddrs lists one entry per address, so several entries share a name and add to the same
  // record; the flags come from the first of them.
  auto& iface = (*map)[entry->ifa_name];
  if (!iface) {
    iface = std::make_shared<Interface>();
    iface->flags = static_cast<uint16_t>(entry->ifa_flags & 0xffff);
  }
  // An entry may carry no address. The interface is then still in the map with its flags.
  if (!entry->ifa_addr) return;
  switch (entry->ifa_addr->sa_family) {
    case AF_PACKET: {
      auto* ll = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      if (!(iface->flags & IFF_LOOPBACK)) {
        std::string mac;
        for (int i = 0; i < 6; ++i) {
          if (i) mac += ":";
          mac += StringPrintf("%02x", ll->sll_addr[i]);
        }
        iface->mac_address = mac;
      }
      // Set outside the test above, so loopback gets its index although it has no MAC address.
      iface->index = ll->sll_ifindex;
      break;
    }
    // There is one IPv4 slot per name, so a later IPv4 entry under the same name overwrites an
    // earlier one.
    case AF_INET: {
      auto v4 = [](const sockaddr* sa) {
        return Ip4Address(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      };
      iface->ip4_address = v4(entry->ifa_addr);
      if (entry->ifa_netmask) iface->ip4_netmask = v4(entry->ifa_netmask);
      if (entry->ifa_broadaddr) iface->ip4_broadcast = v4(entry->ifa_broadaddr);
      break;
    }
    case AF_INET6: {
      Ip6Address a(reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
      // Link-local addresses are dropped here and so do not reach the IPv6 queries. Loopback ::1
      // is kept, to be filtered later by LiveIp6Addresses or IsGlobal6.
      if (a.IsLinkLocalAddress()) break;
      int bits = 0;
      if (entry->ifa_netmask) {
        const auto& m = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask)->sin6_addr;
        // The prefix length is the number of one bits in the mask: eight 0xff bytes followed by
        // zeros give 64. Without a netmask it stays 0.
        for (int i = 0; i < 16; ++i) bits += std::popcount(m.s6_addr[i]);
      }
      iface->ip6_addresses.emplace_back(a, bits);
      break;
    }
    default:
      break;
  }
}

void NetInterfaceInfo::ReloadInterfaceMapInternal() {
  ifaddrs* addrs = nullptr;
  PCHECK(getifaddrs(&addrs) == 0);
  // Filled apart from the cached map and then swapped in, so readers holding the old map are not
  // disturbed.
  auto map = std::make_shared<InterfaceMap>();
  for (ifaddrs* e = addrs; e; e = e->ifa_next) get_ifaddr(e, map.get());
  freeifaddrs(addrs);
  State()->map = std::move(map);
}

std::shared_ptr<const NetInterfaceInfo::InterfaceMap> NetInterfaceInfo::GetInterfaceMap(
    bool reload) {
  InternalState* s = State();
  // Held across the reload too, so two threads cannot rebuild at once, and the pointer is copied
  // out before the lock is released.
  thread::ScopedSpinLocker l(&s->lock);
  if (reload || !s->map) ReloadInterfaceMapInternal();
  return s->map;
}

std::vector<Ip4Address> NetInterfaceInfo::LiveIp4Addresses(const InterfaceMap& map,
                                                           const std::string& subnet_ip4,
                                                           const std::string& subnet_ip4_netmask,
                                                           bool include_loopback,
                                                           bool include_aliases) {
  // A subnet without a netmask is a caller's error and ends the process; an empty subnet turns the
  // subnet filter off.
  CHECK(subnet_ip4.empty() || !subnet_ip4_netmask.empty());
  std::vector<Ip4Address> out;
  for (const auto& [name, iface] : map) {
    if (!(iface->flags & IFF_UP) || iface->ip4_address.addr() == 0) continue;
    if (!include_loopback && iface->ip4_address.IsLoopbackAddress()) continue;
    // A colon in the name marks an alias, such as eth0:1.
    if (!include_aliases && name.find(':') != std::string::npos) continue;
    // Bridges of virtual machines and containers, such as virbr0 and docker0, are left out
    // whatever the arguments. The text may stand anywhere in the name.
    if (name.find("virbr") != std::string::npos || name.find("docker") != std::string::npos)
      continue;
    if (!subnet_ip4.empty() && !iface->ip4_address.IsEqual(subnet_ip4, subnet_ip4_netmask))
      continue;
    out.push_back(iface->ip4_address);
  }
  return out;
}

std::vector<Ip4Address> NetInterfaceInfo::GetLiveIp4Addresses(
    const std::string& subnet_ip4, const std::string& subnet_ip4_netmask, bool include_loopback,
    bool include_aliases) {
  // The temporary shared pointer lives until the call returns, so a reload by another thread
  // cannot free the map while it is being filtered.
  return LiveIp4Addresses(*GetInterfaceMap(false), subnet_ip4, subnet_ip4_netmask,
                          include_loopback, include_aliases);
}

std::vector<Ip6Address> NetInterfaceInfo::GetLiveIp6Addresses(const std::string& subnet_ip6,
                                                              int subnet_bits,
                                                              bool include_loopback) {
  return LiveIp6Addresses(*GetInterfaceMap(false), subnet_ip6, subnet_bits, include_loopback);
}

std::vector<Ip6Address> NetInterfaceInfo::LiveIp6Addresses(const InterfaceMap& map,
                                                           const std::string& subnet_ip6,
                                                           int subnet_bits,
                                                           bool include_loopback) {
  CHECK(subnet_ip6.empty() || subnet_bits >= 1);
  std::vector<Ip6Address> out;
  // Unlike the IPv4 filter, this one does not look at names, so aliases and bridges are included.
  // The order of the result follows the unordered map and is not fixed.
  for (const auto& [name, iface] : map) {
    if (!(iface->flags & IFF_UP) || iface->ip6_addresses.empty()) continue;
    for (const auto& [a, len] : iface->ip6_addresses) {
      if (a.IsV6LoopbackAddress() && !include_loopback) continue;
      if (!subnet_ip6.empty() && !a.IsEqual(subnet_ip6, subnet_bits)) continue;
      out.push_back(a);
    }
  }
  return out;
}

bool NetInterfaceInfo::IsAddressOnSameNode(Ip6Address addr) {
  // Must be answered before the search, because the GetGlobal functions used there hide loopback
  // addresses.
  if (addr.IsLoopbackAddress()) return true;
  // The unspecified address is nobody's, although an interface without a
  // global address reports it as its own.
  if (addr.IsEqual(Ip6Address(), 128) || addr.IsEqual(Ip6Address(Ip4Address("0.0.0.0")), 128)) {
    return false;
  }
  // 128 bits and the all-ones netmask make both comparisons exact, not subnet matches.
  auto matches = [&addr](const InterfaceMap& map, bool with_aliases) {
    for (const auto& [name, iface] : map) {
      if (!with_aliases && name.find(':') != std::string::npos) continue;
      if (addr.IsV6Address()) {
        if (iface->GetGlobalIpv6Address().IsEqual(addr, 128)) return true;
      } else if (iface->GetGlobalIpv4Address().IsEqual(addr.Ip4Addr(),
                                                       Ip4Address("255.255.255.255"))) {
        return true;
      }
    }
    return false;
  };
  // Real interfaces are tried first on a fresh map. The second pass then uses the cached map,
  // aliases included, without paying for another getifaddrs.
  if (matches(*GetInterfaceMap(true), false)) return true;
  return matches(*GetInterfaceMap(false), true);
}

}  // namespace tarvex::net
