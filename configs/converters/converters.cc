/*
 * Converts subnets and static routes between the cluster config protos and the network config
 * messages, and turns a proto subnet into a validated utility type. Both message-to-message subnet
 * conversions share one template, which the route conversion also reaches for its destination. The
 * validating path is separate and is the only one that can report an error.
 */
#include "configs/converters/converters.h"

#include "glog/glog.h"

namespace tarvex::configs::converters {
namespace {

// Works in both directions because the two message types expose the same accessors. For IPv4 the
// result carries only a dotted mask, never a bit count.
template <class To, class From>
std::unique_ptr<To> ConvertSubnet(const From* from) {
  if (from == nullptr) return nullptr;
  auto to = std::make_unique<To>();
  to->set_ip(from->ip());
  if (util::utils::IsIPv4(from->ip())) {
    if (from->has_netmask_ip4() && !from->netmask_ip4().empty()) {
      to->set_netmask_ip4(from->netmask_ip4());
    } else if (from->has_netmask_bits() && from->netmask_bits() != 0) {
      to->set_netmask_ip4(util::utils::GetNetmaskIp4String(from->netmask_bits()));
    } else {
      to->set_netmask_ip4("0.0.0.0");
    }
  } else if (from->has_netmask_bits()) {
    to->set_netmask_bits(from->netmask_bits());
  }
  if (from->has_gateway()) to->set_gateway(from->gateway());
  return to;
}

}  // namespace

std::unique_ptr<RouteConfig> ConvertStaticRouteToRouteConfig(const ClusterConfigProto_StaticRoute& route) {
  auto out = std::make_unique<RouteConfig>();
  if (route.has_dest_subnet()) {
    // set_allocated_dest_network takes ownership of the released pointer, so it must not be freed
    // here.
    out->set_allocated_dest_network(ConvertSubnetProtoToNetworkConfigSubnet(&route.dest_subnet()).release());
  }
  if (route.has_next_hop()) out->set_next_hop(route.next_hop());
  if (route.has_interface_group()) out->set_interface_group(route.interface_group());
  if (route.has_mtu()) out->set_mtu(route.mtu());
  return out;
}

std::unique_ptr<Subnet> ConvertSubnetProtoToNetworkConfigSubnet(const ClusterConfigProto_Subnet* subnet) {
  return ConvertSubnet<Subnet>(subnet);
}

std::unique_ptr<ClusterConfigProto_Subnet> ConvertNetworkConfigSubnetToSubnetProto(const Subnet* subnet) {
  return ConvertSubnet<ClusterConfigProto_Subnet>(subnet);
}

util::errors::Result<std::optional<util::utils::Subnet>> ConvertSubnetProtoToSubnet(
    const ClusterConfigProto_Subnet* subnet) {
  // Null input gives nullopt with a default Error, so callers must check the optional as well as
  // the error.
  if (subnet == nullptr) return {std::nullopt, util::errors::Error()};
  std::string mask;
  // Here the bit count takes precedence over the dotted mask, and presence alone decides: an
  // explicit 0 becomes "0". With neither field set, the mask reaches ValidateSubnet empty.
  if (subnet->has_netmask_bits()) {
    mask = std::to_string(subnet->netmask_bits());
  } else if (subnet->has_netmask_ip4()) {
    mask = subnet->netmask_ip4();
  }
  auto [info, err] = util::utils::ValidateSubnet(subnet->ip(), mask, "");
  if (err) {
    auto wrapped = util::errors::Error::New("Error while validating subnet: " + err.Message());
    glog::V(3).Info(wrapped.Message());
    return {std::nullopt, wrapped};
  }
  return {info.subnet, util::errors::Error()};
}

}  // namespace tarvex::configs::converters
