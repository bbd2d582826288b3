// Configuring one interface from a request (address or DHCP, MTU, the
// parent bond's mode, restart), the duplicate-address probe, the IP-family
// rules of the VLAN command, MAC to integer, and the library's flags.
#ifndef UTIL_NETUTILS_VALIDATION_H_
#define UTIL_NETUTILS_VALIDATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/netutils/bonds.h"

namespace util::netutils {

Error ValidateAndConfigureNetwork(const std::string& ifName, const std::string& ip, const std::string& netmask,
                                  const std::string& gateway, int mtu, int bondingMode, bool ifReset, bool useDhcp);
Error ConfigureNetwork(const BondInfo& bond, bool ifReset);
// The error (a duplicate found or a parameter missing) and the other host's MAC.
std::pair<Error, std::string> CheckForDuplicateIp(const std::string& ifName, const std::string& ip);
// (IPv6, preference): 1 IPv4, 2 IPv6, 4 no usable family.
std::pair<bool, int32_t> ParseIpFamily(std::optional<int32_t> family);
Error ValidateIpFamily(const std::vector<std::string>& ips, int32_t preference);
int64_t ConvertMacToInt64(const std::string& mac);

// Registers the library's flags (once; a flag another library registered
// already is left as it is).
void RegisterNetutilsFlags();

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_VALIDATION_H_
