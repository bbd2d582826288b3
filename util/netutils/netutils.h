// Interface names, roles and policy-routing tables of the node network.
#ifndef UTIL_NETUTILS_NETUTILS_H_
#define UTIL_NETUTILS_NETUTILS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "configs/cluster_config.pb.h"
#include "util/errors/error.h"

namespace util::netutils {

// "bond0.20" -> ("bond0", 20); "bond0" -> ("bond0", 0); "20" -> ("", 20).
std::pair<std::string, int32_t> GetIfaceNameAndVlanId(std::string_view name);

// "primary" and "secondary"; any other text is logged and gives nothing.
std::optional<tarvex::configs::ClusterConfigProto_InterfaceRole> ConvertInterfaceRoleToProto(
    std::string_view role);

// The policy-routing table of an interface: bondN -> (N+1)*8192+id, a name
// with "lo" -> 262144+id, N -> N*8192+id. VLAN names are refused.
util::errors::Result<int32_t> CalculateRouteTableId(std::string_view name, int64_t id);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_NETUTILS_H_
