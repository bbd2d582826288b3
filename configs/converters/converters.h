// Conversions between the cluster schema's routes and subnets and those of
// the node network schema, and from a subnet record to an IP network.
#ifndef CONFIGS_CONVERTERS_CONVERTERS_H_
#define CONFIGS_CONVERTERS_CONVERTERS_H_

#include <memory>
#include <optional>

#include "configs/cluster_config.pb.h"
#include "configs/node_network.pb.h"
#include "util/errors/error.h"
#include "util/utils/net_util.h"

namespace tarvex::configs::converters {

// next_hop, interface_group and mtu as they are; the destination converted.
std::unique_ptr<RouteConfig> ConvertStaticRouteToRouteConfig(const ClusterConfigProto_StaticRoute& route);
// IPv4: a dotted mask (from netmask_ip4, else netmask_bits, else 0.0.0.0);
// otherwise the prefix length. Absent in, absent out.
std::unique_ptr<Subnet> ConvertSubnetProtoToNetworkConfigSubnet(const ClusterConfigProto_Subnet* subnet);
std::unique_ptr<ClusterConfigProto_Subnet> ConvertNetworkConfigSubnetToSubnetProto(const Subnet* subnet);
// The network the subnet names; absent (no error) for an absent subnet.
util::errors::Result<std::optional<util::utils::Subnet>> ConvertSubnetProtoToSubnet(
    const ClusterConfigProto_Subnet* subnet);

}  // namespace tarvex::configs::converters

#endif  // CONFIGS_CONVERTERS_CONVERTERS_H_
