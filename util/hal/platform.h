// The node's interfaces as the platform layer reports them.
#ifndef UTIL_HAL_PLATFORM_H_
#define UTIL_HAL_PLATFORM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/hal/network_config.h"

namespace util::hal {

// The primary interface: from the network configuration file; else the
// node platform's on virtual-cluster, cloud, Corvath and on-premises Lanthor
// nodes and where /proc/net/bonding is missing or not empty; else "eth0".
std::string GetPrimaryIfaceName();
// Its name before the VLAN suffix, and the VLAN id (0 without one).
std::string GetPrimaryIfaceNameBase();
int32_t GetPrimaryIfaceVlanId();
// Secondary interface names of the node's platform.
std::vector<std::string> GetSecondaryIfaceNames();
// Tests give the platform secondary names; once set they replace the
// platform's answer.
void SetSecondaryIfaceNamesForTest(const std::vector<std::string>& names);
// The platform answers again.
void ClearSecondaryIfaceNamesForTest();

// false for trevan (42) under IP preference 2; otherwise the node platform's
// answer (false when there is none).
bool IsServiceSupported(int32_t serviceName);

// The name a VLAN is known by: the interface group when given and not
// empty, else the interface name (or the primary base name), "." and the
// VLAN id.
std::string CreateCompatibleVlanIfaceName(const std::optional<std::string>& ifaceGroup,
                                          const std::optional<std::string>& ifaceName,
                                          std::optional<int32_t> vlanId);

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_H_
