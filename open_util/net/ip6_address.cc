/*
 * Holds an address as 16 network-order bytes inside a uint128 and converts it to and from text,
 * with IPv4 stored as ::ffff:a.b.c.d. Text without a colon is parsed through Ip4Address. The class
 * tests read those bytes directly, while prefix operations first reverse them into numeric order
 * so that a mask can cover the leading bits. IpAddrStr and GetSubnetIp turn embedded IPv4 back
 * into dotted form.
 */
#include "open_util/net/ip6_address.h"

#include <arpa/inet.h>

#include <cstring>

#include <glog/logging.h>

namespace tarvex::net {

namespace {
// Shifting by the full 128 bits is undefined, so prefix 0 has its own case.
uint128 PrefixMask128(int prefix) {
  if (prefix <= 0) return 0;
  if (prefix >= 128) return ~uint128(0);
  return ~uint128(0) << (128 - prefix);
}
}  // namespace

in6_addr Ip6Address::in6() const {
  in6_addr a;
  memcpy(&a, &addr_, sizeof(a));
  return a;
}

void Ip6Address::RebuildText() {
  char buf[INET6_ADDRSTRLEN];
  in6_addr a = in6();
  CHECK(inet_ntop(AF_INET6, &a, buf, sizeof(buf)));
  str_ = buf;
}

void Ip6Address::Reset(uint128 addr) {
  addr_ = addr;
  RebuildText();
}

void Ip6Address::Reset(const in6_addr& addr) {
  memcpy(&addr_, &addr, sizeof(addr_));
  RebuildText();
}

void Ip6Address::Reset(uint32_t ip4_addr) {
  uint8_t b[16] = {0};
  b[10] = b[11] = 0xff;
  // ip4_addr is already in network order, so its bytes are copied unswapped behind the ten zero
  // and two 0xff bytes.
  memcpy(b + 12, &ip4_addr, 4);
  memcpy(&addr_, b, 16);
  RebuildText();
}

void Ip6Address::Reset(const Ip4Address& addr) { Reset(addr.addr()); }

bool Ip6Address::Reset(std::string ip_addr_str) {
  if (ip_addr_str.find(':') == std::string::npos) {
    Ip4Address ip4;
    if (!ip4.Reset(ip_addr_str)) return false;
    Reset(ip4.addr());
    return true;
  }
  in6_addr a;
  if (inet_pton(AF_INET6, ip_addr_str.c_str(), &a) != 1) {
    LOG(ERROR) << "Invalid IPv6 address: " << ip_addr_str;
    return false;
  }
  memcpy(&addr_, &a, 16);
  str_ = std::move(ip_addr_str);
  return true;
}

bool Ip6Address::IsValidIp6Address(const std::string& text) {
  in6_addr a;
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

static bool ZeroBytes(const uint8_t* b, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (b[i]) return false;
  return true;
}

bool Ip6Address::IsV6LoopbackAddress() const { return ZeroBytes(bytes(), 0, 14) && bytes()[15] == 1; }

bool Ip6Address::IsLinkLocalAddress() const {
  // The 0xc0 mask keeps the top two bits, which makes this fe80::/10: febf passes, fec0 does not.
  return bytes()[0] == 0xfe && (bytes()[1] & 0xc0) == 0x80;
}

bool Ip6Address::IsV4MappedAddress() const {
  return ZeroBytes(bytes(), 0, 9) && bytes()[10] == 0xff && bytes()[11] == 0xff;
}

bool Ip6Address::IsV4CompatibleAddress() const {
  if (!ZeroBytes(bytes(), 0, 11)) return false;
  uint32_t last;
  memcpy(&last, bytes() + 12, 4);
  // Values 0 and 1 are left out so that :: and ::1 count as IPv6.
  return ntohl(last) > 1;
}

bool Ip6Address::IsV6Address() const { return !IsV4MappedAddress() && !IsV4CompatibleAddress(); }

bool Ip6Address::IsLoopbackAddress() const {
  if (IsV6LoopbackAddress()) return true;
  if (IsV4MappedAddress() || IsV4CompatibleAddress()) return bytes()[12] == 127;
  return false;
}

// Swaps unconditionally and is its own inverse, which GetSubnetIp relies on to get back to stored
// order.
uint128 Ip6Address::MaybeReverseByteOrder(uint128 addr) {
  uint128 out = 0;
  for (int i = 0; i < 16; ++i) {
    out = (out << 8) | (addr & 0xff);
    addr >>= 8;
  }
  return out;
}

// The prefix counts all 128 bits even for mapped IPv4, so an IPv4 /24 is 120 here.
bool Ip6Address::IsEqual(const Ip6Address& other, int prefix) const {
  if (prefix == 0) return true;
  uint128 x = MaybeReverseByteOrder(addr_) ^ MaybeReverseByteOrder(other.addr_);
  return (x & PrefixMask128(prefix)) == 0;
}

bool Ip6Address::IsEqual(const std::string& other, int prefix) const {
  if (prefix == 0) return true;
  return IsEqual(Ip6Address(other), prefix);
}

uint32_t Ip6Address::Ip4AddrInt() const {
  // Aborts for a plain IPv6 address, so test the class first.
  CHECK(IsV4MappedAddress() || IsV4CompatibleAddress());
  uint32_t last;
  memcpy(&last, bytes() + 12, 4);
  return ntohl(last);
}

Ip4Address Ip6Address::Ip4Addr() const { return Ip4Address(htonl(Ip4AddrInt())); }

std::string Ip6Address::Ip4AddrStr() const { return Ip4Addr().ToString(); }

std::string Ip6Address::IpAddrStr(bool bracketed) const {
  if (IsV4MappedAddress() || IsV4CompatibleAddress()) return Ip4AddrStr();
  return bracketed ? "[" + str_ + "]" : str_;
}

std::string Ip6Address::GetSubnetIp(const std::string& addr, int prefix) {
  Ip6Address ip(addr);
  if (ip.IsV4MappedAddress() || ip.IsV4CompatibleAddress()) {
    return Ip4Address::GetSubnetIp(ip.Ip4AddrStr(), prefix);
  }
  if (prefix == 0) return "::";
  return Ip6Address(MaybeReverseByteOrder(MaybeReverseByteOrder(ip.addr_) & PrefixMask128(prefix)))
      .ToString();
}

bool IsLoopbackAddress(const Ip6Address& addr) { return addr.IsLoopbackAddress(); }

std::string GetFormattedHost(const std::string& host) {
  if (host.empty() || host[0] == '[') return host;
  size_t colons = 0;
  for (char c : host) colons += c == ':';
  // IPv6 text has at least two colons; with fewer, this is a name, an IPv4 address or host:port.
  if (colons < 2) return host;
  return Ip6Address(host).IpAddrStr(true);
}

}  // namespace tarvex::net
