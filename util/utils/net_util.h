// Address, mask, subnet and host-name validation and canonical forms.
#ifndef UTIL_UTILS_NET_UTIL_H_
#define UTIL_UTILS_NET_UTIL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// A parsed address; IPv4 (and IPv4-mapped IPv6) is held in mapped form.
struct IP {
  std::array<uint8_t, 16> b{};
  bool v4 = false;
  bool operator==(const IP& o) const { return b == o.b; }
  // Dotted decimal, or the RFC 5952 form.
  std::string String() const;
  bool IsGlobalUnicast() const;
};
// Parses dotted IPv4 or IPv6 text (no zone, no brackets, no prefix).
std::optional<IP> ParseIP(std::string_view s);

struct Subnet {
  IP ip;  // network address
  int prefix = 0;
  bool Contains(const IP& a) const;
  std::string String() const;  // 10.2.0.0/16
};
// Address "/" prefix; error "invalid CIDR address: <text>".
Result<Subnet> ParseCIDR(std::string_view s);

bool IsIPv4(std::string_view s);
bool IsIPv6(std::string_view s);
Result<IP> ValidateIP(std::string_view ip, std::string_view desc);
Result<int32_t> ValidateIpv4MaskAndComputeCidr(std::string_view mask, std::string_view desc);
// (subnet, prefix, dotted mask for IPv4 else empty).
struct SubnetInfo {
  Subnet subnet;
  int32_t prefix = 0;
  std::string mask;
};
Result<SubnetInfo> ValidateSubnet(std::string_view ip, std::string_view mask, std::string_view desc);
Result<std::pair<std::string, std::string>> SplitSubnetCIDR(std::string_view subnet);
Result<IP> IsIpInSubnet(std::string_view ip, std::string_view subnetIp, int32_t prefix, std::string_view desc);
Result<bool> ContainsDuplicateIPs(const std::vector<std::string>& ips);
Result<std::vector<uint8_t>> ValidateAndGetNetmask(int32_t bits, std::string_view maskIp4, bool isIp6);
std::string GetNetmaskIp4String(int32_t bits);
// Bits above the family's width give the error texts of the mask display.
Result<std::string> GetNetMaskFromMaskBits(uint32_t bits, bool ipv6);
Result<std::string> GetNetMaskFromIPAndMaskBits(std::string_view ip, uint32_t bits);
Error IsHostLabelValid(std::string_view metaName, std::string_view label);
bool IsHostNameValid(std::string_view name);
std::string CanonicalizeIp(std::string_view ip);
void CanonicalizeIpAddress(std::string* ref);
void CanonicalizeIpAddresses(std::vector<std::string>* list);
Error Ping(std::string_view ip);
// Host part of a URL: an IPv4 address canonical, an IPv6 address in
// square brackets, anything else unchanged.
std::string UrlHost(std::string_view host);

void RegisterNetFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_NET_UTIL_H_
