// IPv6 addresses and their text form.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "open_util/net/ip4_address.h"

namespace tarvex::net {

using uint128 = unsigned __int128;

// An IPv6 address (IPv4 held in mapped form), bytes in network order, with
// its text form.
class Ip6Address {
 public:
  explicit Ip6Address(uint128 addr = 0) { Reset(addr); }
  explicit Ip6Address(const in6_addr& addr) { Reset(addr); }
  explicit Ip6Address(const Ip4Address& addr) { Reset(addr); }
  explicit Ip6Address(uint32_t ip4_addr) { Reset(ip4_addr); }
  // A parse failure is not reported: the object is left with addr_ 0 and empty text.
  explicit Ip6Address(const std::string& ip_addr_str) { Reset(ip_addr_str); }
  explicit Ip6Address(const char* ip_addr_str) { Reset(std::string(ip_addr_str)); }

  void Reset(uint128 addr);
  void Reset(const in6_addr& addr);
  void Reset(const Ip4Address& addr);
  void Reset(uint32_t ip4_addr);
  bool Reset(std::string ip_addr_str);
  void Reset(Ip6Address other) { *this = std::move(other); }

  static bool IsValidIp6Address(const std::string& text);

  bool IsV6LoopbackAddress() const;
  bool IsLinkLocalAddress() const;
  bool IsV4MappedAddress() const;
  bool IsV4CompatibleAddress() const;
  bool IsV6Address() const;
  bool IsLoopbackAddress() const;

  bool IsEqual(const Ip6Address& other, int prefix) const;
  bool IsEqual(const std::string& other, int prefix) const;
  bool operator==(const Ip6Address& other) const { return addr_ == other.addr_; }

  // Host byte order, unlike Ip4Address::addr(). Requires a mapped or compatible address.
  uint32_t Ip4AddrInt() const;
  Ip4Address Ip4Addr() const;
  std::string Ip4AddrStr() const;
  // Brackets go on IPv6 text only; embedded IPv4 comes out dotted and bare.
  std::string IpAddrStr(bool bracketed) const;

  static uint128 MaybeReverseByteOrder(uint128 addr);
  static std::string GetSubnetIp(const std::string& addr, int prefix);

  uint128 addr() const { return addr_; }
  in6_addr in6() const;
  const std::string& ToString() const { return str_; }

 private:
  // Index 0 is the first byte on the wire, since addr_ keeps network order in memory.
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&addr_); }
  void RebuildText();

  uint128 addr_ = 0;
  std::string str_;
};

bool IsLoopbackAddress(const Ip6Address& addr);
std::string GetFormattedHost(const std::string& host);

}  // namespace tarvex::net
