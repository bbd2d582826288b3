/*
 * Converts IPv4 addresses between 32-bit values and dotted text, and tests them against masks and
 * prefixes. The stored value stays in network byte order, so code that shifts it or orders by it
 * goes through ntohl first. Text given to Reset is kept as spelled, while text derived from a
 * number is printed afresh by DottedHostOrder.
 */
#include "open_util/net/ip4_address.h"

#include <arpa/inet.h>

#include <map>

#include <glog/logging.h>

namespace tarvex::net {

namespace {

// The ends are handled apart because shifting a 32-bit value by 32 is undefined. A prefix of 20
// gives ~0u << 12, or 0xfffff000.
uint32_t PrefixMask(int prefix) {
  if (prefix <= 0) return 0;
  if (prefix >= 32) return 0xffffffffu;
  return ~0u << (32 - prefix);
}

std::string DottedHostOrder(uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xff) + "." +
         std::to_string((host >> 8) & 0xff) + "." + std::to_string(host & 0xff);
}

const std::map<std::string, std::string>& NetmaskTable() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    for (int n = 0; n <= 32; ++n) t[DottedHostOrder(PrefixMask(n))] = "/" + std::to_string(n);
    return t;
  }();
  return table;
}

// Filled during static initialisation.
const bool kNetmaskTableReady = !NetmaskTable().empty();

}  // namespace

void Ip4Address::Reset(uint32_t addr) {
  addr_ = addr;
  str_ = DottedHostOrder(ntohl(addr));
}

bool Ip4Address::Reset(std::string ip4_addr_str) {
  // inet_aton also takes octal and short forms that inet_pton in IsValidIp4Address refuses.
  // Nothing is stored until it succeeds, so a failed call keeps the old address.
  in_addr in{};
  if (inet_aton(ip4_addr_str.c_str(), &in) == 0) {
    LOG(ERROR) << "Invalid IPv4 address: " << ip4_addr_str;
    return false;
  }
  addr_ = in.s_addr;
  str_ = std::move(ip4_addr_str);
  return true;
}

bool Ip4Address::IsValidIp4Address(const std::string& text) {
  in_addr in{};
  return inet_pton(AF_INET, text.c_str(), &in) == 1;
}

bool Ip4Address::IsLoopbackAddress() const { return (ntohl(addr_) >> 24) == 127; }

bool Ip4Address::IsEqual(const Ip4Address& other, const Ip4Address& netmask) const {
  return ((addr_ ^ other.addr_) & netmask.addr_) == 0;
}

bool Ip4Address::IsEqual(const std::string& other, const std::string& netmask) const {
  return IsEqual(Ip4Address(other), Ip4Address(netmask));
}

bool Ip4Address::IsEqual(const Ip4Address& other, int prefix) const {
  if (prefix == 0) return true;
  return (ntohl(addr_ ^ other.addr_) & PrefixMask(prefix)) == 0;
}

bool Ip4Address::IsEqual(const std::string& other, int prefix) const {
  return IsEqual(Ip4Address(other), prefix);
}

bool Ip4Address::EqualComparator::operator()(const Ip4Address& a, const Ip4Address& b) const {
  // Without ntohl, a little-endian host would compare the last octet first.
  return ntohl(a.addr_) < ntohl(b.addr_);
}

std::string Ip4Address::GetSubnetIp(const std::string& addr, int prefix) {
  Ip4Address ip(addr);
  return Ip4Address(htonl(ntohl(ip.addr_) & PrefixMask(prefix))).ToString();
}

std::string Ip4Address::GetCIDRIp(const std::string& addr, const std::string& netmask) {
  if (!IsValidIp4Address(addr) || !IsValidIp4Address(netmask)) return std::string();
  auto it = NetmaskTable().find(netmask);
  if (it == NetmaskTable().end()) return std::string();
  return addr + it->second;
}

}  // namespace tarvex::net
