// Network queries: the primary interface, subnets, the local address, VLANs,
// routes, DNS, proxies and interface groups.
#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>

#include <glog/logging.h>

#include "configs/cluster_config.h"
#include "configs/node_identity.h"
#include "configs/node_network.pb.h"
#include "open_util/base/string_util.h"
#include "open_util/net/net_interface_info.h"
#include "open_util/net/net_utils.h"
#include "util/misc/containerized_system_services.h"
#include "util/proto/text.h"

// The queries read the deprecated single-value fields (subnet, gateway,
// static routes, DNS servers) on purpose: older configurations carry them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tarvex::configs {

using CCP = ClusterConfigProto;
using net::Ip6Address;

namespace {

// The subnet the subnet queries give when they find none.
CCP::Subnet PlaceholderSubnet() {
  CCP::Subnet subnet;
  // ComputeLocalIp recognises "no subnet found" by comparing the ip with this exact text, so the
  // two have to change together.
  subnet.set_ip("::");
  subnet.set_netmask_bits(0);
  return subnet;
}

// Callers skip empty text before asking, so an unset address is not classed as either family.
bool IsV6Text(const std::string& text) { return Ip6Address(text).IsV6Address(); }

// The prefix length of a dotted mask; -1 for an unreadable or non-contiguous
// one.
int32_t MaskBits(const std::string& netmask) {
  in_addr in{};
  if (inet_pton(AF_INET, netmask.c_str(), &in) != 1) return -1;
  uint32_t host = ntohl(in.s_addr);
  int32_t bits = 0;
  while (bits < 32 && (host & 0x80000000u)) {
    ++bits;
    host <<= 1;
  }
  return host == 0 ? bits : -1;
}

// A template because the cluster configuration and the node network configuration have separate
// subnet messages with the same mask fields; both GetSubnetBits overloads end here.
template <class S>
int32_t SubnetBits(const S& subnet) {
  // The prefix length wins over the dotted mask. A negative length is treated as unset and falls
  // through to the mask; with neither present the answer is -1, which is distinct from the 0 of a
  // default route.
  if (subnet.has_netmask_bits() && subnet.netmask_bits() >= 0) return subnet.netmask_bits();
  if (!subnet.has_netmask_ip4()) return -1;
  return MaskBits(subnet.netmask_ip4());
}

bool Contains(const google::protobuf::RepeatedField<int64_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// With no dot, find gives npos and substr returns the whole name, so "bond0.120" and "bond0" both
// give "bond0".
std::string BeforeDot(const std::string& name) { return name.substr(0, name.find('.')); }

// Compares parsed addresses over all 128 bits rather than strings, so two spellings of one IPv6
// address count as equal.
bool EqualsAnyText(const Ip6Address& addr, const std::unordered_set<std::string>& texts) {
  for (const auto& text : texts)
    if (addr.IsEqual(Ip6Address(text), 128)) return true;
  return false;
}

}  // namespace

// ---- Primary interface, subnets and the local address.

std::string ClusterConfig::PrimaryIfaceOrHelper() const {
  // primary_iface_ stays empty until set_primary_iface_info_from_cluster_config finds a name;
  // until then each call asks the product helper.
  return primary_iface_.empty() ? GetNodeIdentity()->GetPrimaryInterfaceNameFromProductHelper()
                                : primary_iface_;
}

void ClusterConfig::set_primary_iface_info_from_cluster_config() {
  // A non-empty base marks the primary interface as settled, so later calls change nothing. When a
  // call ends without finding a name, the base stays empty and the next call tries again.
  if (!primary_iface_base_.empty()) return;
  const auto* node = FindNode(current_node_id_);
  if (!node) {
    LOG(ERROR) << "Node is not found from cluster config. Node Id: " << current_node_id_;
    if (IsClusterConfigInTestMode()) {
      primary_iface_base_ = primary_iface_ = "lo";
      LOG(INFO) << "Set primary iface to lo in test mode.";
    }
    return;
  }
  std::string candidate;
  // The first interface with the primary role decides, even if its name is empty; an empty name
  // then goes through the same fallback as a missing interface.
  for (const auto& iface : node->node_interface_vec()) {
    if (iface.interface_role() == CCP::kInterfaceRolePrimary) {
      candidate = iface.interface_name();
      break;
    }
  }
  if (candidate.empty()) {
    LOG(INFO) << "Not found primary interface from cluster config.";
    if (IsClusterConfigInTestMode()) {
      // Test mode sets both names directly and leaves candidate empty, so the parsing block below
      // is skipped and the helper is not asked.
      primary_iface_base_ = primary_iface_ = "lo";
      LOG(INFO) << "Set primary iface to lo in test mode.";
    } else {
      candidate = GetNodeIdentity()->GetPrimaryInterfaceNameFromProductHelper();
    }
  }
  if (!candidate.empty()) {
    primary_iface_ = candidate;
    // Splits a tagged name: "bond0.120" leaves primary_iface_ as "bond0.120", the base as "bond0"
    // and the VLAN id as 120. Without a dot the base equals the full name and the VLAN id keeps
    // the value it had.
    std::string base = candidate;
    const size_t dot = candidate.find('.');
    if (dot != std::string::npos) {
      base = candidate.substr(0, dot);
      primary_iface_vlan_id_ = std::atoi(candidate.c_str() + dot + 1);
    }
    // A name that starts with a dot would give an empty base; using the whole name instead keeps
    // the base non-empty, which the check at the top relies on to see that the work is done.
    primary_iface_base_ = base.empty() ? candidate : base;
  }
  LOG(INFO) << "Primary interface is " << primary_iface_ << "Primary interface base is "
            << primary_iface_base_ << ". Primary vlan id is " << primary_iface_vlan_id_;
}

int32_t ClusterConfig::GetSubnetBits(const CCP::Subnet& subnet) { return SubnetBits(subnet); }

int32_t ClusterConfig::GetSubnetBits(const Subnet& subnet) { return SubnetBits(subnet); }

int32_t ClusterConfig::GetSubnetIdxForComponent(ClusterConfigProto_Subnet_Component component) const {
  CHECK(cluster_config_proto_);
  const auto& subnets = cluster_config_proto_->cluster_subnet_vec();
  // Gives the position of the first match in cluster_subnet_vec, so an index is only good as long
  // as that list is not reordered. -1 means no subnet has the component.
  for (int32_t i = 0; i < subnets.size(); ++i)
    if (subnets.Get(i).component() == component) return i;
  return -1;
}

bool ClusterConfig::IsClusterPreferenceV6(const CCP* proto) {
  // A null proto counts as no IPv6 preference, which lets the member overload be called before a
  // configuration is loaded.
  return proto && proto->ip_preference() == CCP::IPv6;
}

bool ClusterConfig::IsClusterPreferenceV6() const {
  return IsClusterPreferenceV6(cluster_config_proto_.get());
}

std::string ClusterConfig::GetInterfaceStaticIp(const CCP::NetworkInterface& iface, bool ipv6) {
  // Returns the first non-empty address of the wanted family in configuration order. An empty
  // result means the interface has none, and ComputeLocalIp tests for exactly that.
  for (const auto& ip_config : iface.ip_config_vec())
    if (!ip_config.ip().empty() && IsV6Text(ip_config.ip()) == ipv6) return ip_config.ip();
  return "";
}

std::string ClusterConfig::GetStaticIpOnNodeInterface(const std::string& iface_name,
                                                      int64_t node_id, bool ipv6) {
  // The first interface with the right name on the node settles the answer, even when it has no
  // address of the wanted family and the result is empty.
  for (const auto& node : cluster_config_proto_->node_vec()) {
    if (node.id() != node_id) continue;
    for (const auto& iface : node.node_interface_vec())
      if (iface.interface_name() == iface_name) return GetInterfaceStaticIp(iface, ipv6);
  }
  return "";
}

CCP::Subnet ClusterConfig::GetInterfaceSubnet(const CCP::NetworkInterface& iface, bool ipv6) const {
  // The family is judged by the address of the entry, not by the subnet beside it; the subnet is
  // returned as configured.
  for (const auto& ip_config : iface.ip_config_vec())
    if (!ip_config.ip().empty() && IsV6Text(ip_config.ip()) == ipv6) return ip_config.subnet();
  return PlaceholderSubnet();
}

CCP::Subnet ClusterConfig::GetPrimarySubnetFromNodeGroup() const {
  for (const auto& group : cluster_config_proto_->network_config().node_group_vec()) {
    // A group counts only if it is a zone, lists this node and carries a primary subnet. Zones
    // that fail one of these are passed over, and the first that meets them all wins.
    if (group.type() != kZone || !Contains(group.node_ids(), current_node_id_) ||
        !group.has_zone() || !group.zone().has_primary_subnet()) {
      continue;
    }
    const auto& primary = group.zone().primary_subnet();
    CCP::Subnet subnet;
    subnet.set_ip(primary.ip());
    // Copies at most one form of the mask, the dotted one first. ComputeLocalIp accepts a subnet
    // only with exactly one of the two, so carrying both over would make it reject the subnet.
    if (primary.has_netmask_ip4()) {
      subnet.set_netmask_ip4(primary.netmask_ip4());
    } else if (primary.has_netmask_bits()) {
      subnet.set_netmask_bits(primary.netmask_bits());
    }
    if (primary.has_gateway()) subnet.set_gateway(primary.gateway());
    return subnet;
  }
  return PlaceholderSubnet();
}

CCP::Subnet ClusterConfig::GetPrimaryInterfaceSubnet() const {
  CHECK(cluster_config_proto_);
  const CCP& proto = *cluster_config_proto_;
  // Three sources in falling priority: the cluster-wide deprecated subnet, the node groups, then
  // the primary interface of this node. Once node groups exist their answer is final: a
  // placeholder from them is returned as it is and the interfaces are not consulted.
  if (proto.has_deprecated_subnet()) return proto.deprecated_subnet();
  if (proto.has_network_config() && proto.network_config().node_group_vec_size() > 0) {
    return GetPrimarySubnetFromNodeGroup();
  }
  const auto* node = FindNode(current_node_id_);
  if (!node) {
    LOG(ERROR) << "node_id_map not found for " << current_node_id_;
    return PlaceholderSubnet();
  }
  const std::string name = PrimaryIfaceOrHelper();
  // The interface is matched by its full name, and the cluster IP preference decides which of its
  // subnets is taken.
  for (const auto& iface : node->node_interface_vec())
    if (iface.interface_name() == name) return GetInterfaceSubnet(iface, IsClusterPreferenceV6());
  return PlaceholderSubnet();
}

void ClusterConfig::SetPrimaryInterfaceSubnet(const std::shared_ptr<CCP>& proto,
                                              const std::string& subnet_ip,
                                              const std::string& netmask, int32_t netmask_bits) {
  // Updates the deprecated subnet only where one already exists. Creating it here would make
  // GetPrimaryInterfaceSubnet prefer it over the node groups and the interface settings.
  if (!proto->has_deprecated_subnet()) return;
  auto* subnet = proto->mutable_deprecated_subnet();
  subnet->set_ip(subnet_ip);
  if (!netmask.empty()) {
    subnet->set_netmask_ip4(netmask);
  } else {
    subnet->set_netmask_bits(netmask_bits);
  }
}

Ip6Address ClusterConfig::GetPrimaryInterfaceIp(bool ipv4) const {
  const std::string name = PrimaryIfaceOrHelper();
  // The static holds the name resolved on the first call for the rest of the process; later calls
  // reuse it.
  static const std::string primary_interface_name =
      GetNodeIdentity()->GetPrimaryInterfaceName(name);
  // A default-constructed address stands for "none" here and in the GetLocalIp methods;
  // ComputeLocalIp compares the result with such an address.
  if (primary_interface_name.empty()) return Ip6Address();
  const auto map = GetNodeIdentity()->GetInterfaceMap();
  auto it = map->find(primary_interface_name);
  if (it == map->end()) return Ip6Address();
  // The IPv4 address is wrapped in an Ip6Address so that callers handle both families through one
  // type.
  if (ipv4) return Ip6Address(it->second->GetGlobalIpv4Address());
  return it->second->GetGlobalIpv6Address();
}

Ip6Address ClusterConfig::GetLocalIp6(bool primary_only,
                                      const std::unordered_set<std::string>& excluded) const {
  CHECK(cluster_config_proto_);
  const CCP::Subnet subnet = GetPrimaryInterfaceSubnet();
  // Only the prefix length is read here, so a subnet that has just a dotted mask yields no
  // address. The placeholder, with 0 bits, is stopped here too.
  if (subnet.netmask_bits() < 1) {
    LOG(ERROR) << "Primary subnet has no prefix length: " << subnet.ShortDebugString();
    return Ip6Address();
  }
  const auto candidates = net::NetInterfaceInfo::LiveIp6Addresses(
      *GetNodeIdentity()->GetInterfaceMap(), subnet.ip(), subnet.netmask_bits(), false);
  // The flag overrides primary_only, so with it set any live address in the subnet that is not
  // excluded will do.
  const bool check_primary = primary_only && !FLAGS_config_skip_primary_interface_check;
  for (const auto& addr : candidates) {
    // Exclusion comes before the primary check, so an excluded address is rejected even if it sits
    // on the primary interface. The first candidate that survives both tests is returned.
    if (EqualsAnyText(addr, excluded)) continue;
    if (check_primary && !addr.IsEqual(GetPrimaryInterfaceIp(false), 128)) continue;
    return addr;
  }
  return Ip6Address();
}

Ip6Address ClusterConfig::GetLocalIp4(bool primary_only,
                                      const std::unordered_set<std::string>& excluded) const {
  const CCP::Subnet subnet = GetPrimaryInterfaceSubnet();
  const Ip6Address subnet_addr(subnet.ip());
  // The cluster can have an IPv6 primary subnet; that gives no IPv4 address and is not logged as
  // an error.
  if (subnet_addr.IsV6Address()) return Ip6Address();
  std::string mask = subnet.netmask_ip4();
  if (!subnet.has_netmask_ip4()) {
    const int32_t bits = subnet.netmask_bits();
    // The range keeps the shift below defined: 0 bits would shift a 32-bit value by 32.
    if (bits < 1 || bits > 32) {
      LOG(ERROR) << "Primary subnet has no IPv4 prefix length: " << subnet.ShortDebugString();
      return Ip6Address();
    }
    // Builds the dotted mask from the length. For 20 bits the shift is 12, ~0u << 12 is
    // 0xFFFFF000, and htonl puts it in network order, which gives 255.255.240.0.
    mask = net::Ip4Address(htonl(~0u << (32 - bits))).ToString();
  }
  const auto candidates = net::NetInterfaceInfo::LiveIp4Addresses(
      *GetNodeIdentity()->GetInterfaceMap(), subnet_addr.Ip4AddrStr(), mask,
      IsClusterConfigInTestMode(), false);
  const bool check_primary = primary_only && !FLAGS_config_skip_primary_interface_check;
  for (const auto& ip4 : candidates) {
    const Ip6Address addr(ip4);
    if (EqualsAnyText(addr, excluded)) continue;
    if (check_primary && !addr.IsEqual(GetPrimaryInterfaceIp(true), 128)) continue;
    return addr;
  }
  return Ip6Address();
}

// Tries the sources in turn: the address known to the node identity when in reset state or in a
// service container, then the primary interface when no subnet is configured, then a live address
// inside the primary subnet. With must_find a failure ends the process through LOG(FATAL); without
// it the caller gets the zero address and has to check for it.
Ip6Address ClusterConfig::ComputeLocalIp(bool must_find, bool primary_only) const {
  CHECK(cluster_config_proto_);
  const CCP& proto = *cluster_config_proto_;
  NodeIdentity* identity = GetNodeIdentity();
  const Ip6Address zero;
  const bool not_in_reset = identity->IsNetworkInPreRebootStateOrNotInResetState();
  // If the identity has no address and must_find is false, control does not return here but goes
  // on to the subnet search below.
  if (!not_in_reset || util::misc::IsRunningAsSystemServiceContainer()) {
    const std::string text = identity->GetNonVipIpAddress();
    const Ip6Address addr = text.empty() ? zero : Ip6Address(text);
    if (!(addr == zero)) {
      LOG(INFO) << "ComputeLocalIp in reset state " << addr.ToString();
      return addr;
    }
    if (must_find) LOG(FATAL) << "Unable to find a suitable local IP address ";
  }
  const CCP::Subnet subnet = GetPrimaryInterfaceSubnet();
  const bool v6 = IsClusterPreferenceV6();
  // This is the placeholder from the subnet queries. With no subnet to match against, the address
  // is taken straight from the primary interface, or is loopback in test mode unless the flag asks
  // for the real one.
  if (subnet.ip() == "::") {
    if (IsClusterConfigInTestMode()) {
      if (!FLAGS_cluster_config_use_actual_ip_in_unit_test_mode) return Ip6Address("127.0.0.1");
      const std::string text = identity->GetNonVipIpAddress();
      return text.empty() ? zero : Ip6Address(text);
    }
    // GetPrimaryInterfaceIp takes an "ipv4" argument, hence the negated preference.
    const Ip6Address addr = GetPrimaryInterfaceIp(!v6);
    if (!(addr == zero)) {
      LOG(INFO) << "ComputeLocalIp " << addr.ToString();
      return addr;
    }
    if (must_find) LOG(FATAL) << "Unable to find a suitable local IP address ";
    LOG(WARNING) << "No primary subnet and no primary interface address";
    return zero;
  }
  Ip6Address addr;
  // Zero bits count as no prefix length, so a subnet of 0 bits with a dotted mask passes as having
  // the mask alone. Both set or neither set is refused and leaves addr at zero.
  const bool has_bits = subnet.netmask_bits() != 0;
  const bool has_mask = !subnet.netmask_ip4().empty();
  if (has_bits != has_mask) {
    // A live address inside the primary subnet need not be the address of the node: it may be a
    // virtual IP it currently holds or a static address of another interface. These are collected
    // so that the search passes over them.
    std::unordered_set<std::string> excluded;
    for (const auto& partition : proto.cluster_partition_vec()) {
      excluded.insert(partition.virtual_ip_vec().begin(), partition.virtual_ip_vec().end());
      excluded.insert(partition.vlan_ip_vec().begin(), partition.vlan_ip_vec().end());
    }
    if (!IsClusterConfigInTestMode()) {
      const std::string primary_name = PrimaryIfaceOrHelper();
      // Goes through the interfaces of all nodes, not just this one, and leaves out those that
      // bear the primary interface name.
      for (const auto& node : proto.node_vec()) {
        for (const auto& iface : node.node_interface_vec()) {
          if (iface.interface_name() == primary_name) continue;
          const std::string ip = GetInterfaceStaticIp(iface, v6);
          if (!ip.empty()) excluded.insert(ip);
        }
      }
    }
    // The family must fit the subnet: IPv6 needs a prefix length and IPv4 needs an IPv4 subnet
    // address. Otherwise addr stays zero and the common failure path below handles it.
    if (v6) {
      if (subnet.has_netmask_bits()) addr = GetLocalIp6(primary_only, excluded);
    } else if (!Ip6Address(subnet.ip()).IsV6Address()) {
      addr = GetLocalIp4(primary_only, excluded);
    }
  } else {
    LOG(ERROR) << "Primary subnet needs exactly one of netmask_bits and netmask_ip4: "
               << subnet.ShortDebugString();
  }
  if (addr == zero) {
    if (must_find) LOG(FATAL) << "Unable to find a suitable local IP address";
    return zero;
  }
  LOG(INFO) << "ComputeLocalIp " << addr.ToString();
  return addr;
}

std::vector<Ip6Address> ClusterConfig::GetClusterIpAddresses(bool exclude_app_nodes) const {
  std::vector<Ip6Address> addrs;
  for (const auto& [id, node] : node_id_map_) {
    if (!node->has_ip()) {
      LOG(WARNING) << "node does not have an ip" << ::util::proto::CompactText(*node);
      continue;
    }
    // Nodes without an address have been dropped with a warning by now, so the result can be
    // shorter than the node map even when app nodes are kept.
    if (exclude_app_nodes && IsAppNode(id)) {
      VLOG(1) << "Excluding app node " << id;
      continue;
    }
    addrs.emplace_back(node->ip());
  }
  return addrs;
}

bool ClusterConfig::IsClusterIpAddress(const std::string& ip) const {
  // The set is searched by exact text, so ip has to be spelled as it is in the set.
  if (cluster_ip_set_.count(ip)) return true;
  const size_t slash = rindle_system_services_ip_range_.find('/');
  if (slash == std::string::npos) return false;
  return net::IsIpBelongsToSubnet(ip, rindle_system_services_ip_range_.substr(0, slash), "",
                                  std::atoi(rindle_system_services_ip_range_.c_str() + slash + 1));
}

// ---- VLANs, routes, DNS and proxies.

std::string ClusterConfig::VlanIfaceName(const CCP::Vlan& vlan) const {
  // An interface group takes the place of the whole name, and no tag is added to it. Otherwise the
  // name is base plus tag, so "bond0" with tag 120 gives "bond0.120", the same form
  // GetVlanEndpointInfo uses for its lookups.
  if (vlan.has_interface_group()) return vlan.interface_group();
  const std::string& base =
      vlan.has_interface_name() && !vlan.interface_name().empty() ? vlan.interface_name()
                                                                  : primary_iface_base_;
  return StringPrintf("%s.%d", base.c_str(), vlan.vlan_tag());
}

std::vector<CCP::Vlan> ClusterConfig::GetActiveVlans() const {
  std::vector<CCP::Vlan> vlans;
  std::unordered_set<std::string> seen;
  for (const auto& vlan : cluster_config_proto_->cluster_network_vec()) {
    for (const auto& ip : vlan.ip_vec()) {
      // Parsing and printing the address again gives one spelling for each address, so the
      // configured text need not match the map key letter for letter. The keys must be in this
      // same printed form.
      auto it = vlan_ip_to_vlan_map_.find(Ip6Address(Ip6Address(ip).in6()).IpAddrStr(false));
      if (it == vlan_ip_to_vlan_map_.end()) continue;
      // Several addresses can lead to the same VLAN; the interface name is used to list it once.
      // The copy returned is the entry in the map, not the one being looped over.
      if (seen.insert(VlanIfaceName(*it->second)).second) vlans.push_back(*it->second);
    }
  }
  return vlans;
}

std::vector<CCP::Subnet> ClusterConfig::GetVlanSubnets(const CCP::Vlan* vlan) {
  // The single subnet field hides the list when both are set. The result holds copies, so changing
  // it does not touch the VLAN.
  if (vlan->has_subnet()) return {vlan->subnet()};
  return {vlan->subnet_vec().begin(), vlan->subnet_vec().end()};
}

std::string ClusterConfig::GetGatewayFromVlan(const CCP::Vlan* vlan, bool ipv6) {
  // For IPv4 the single gateway field is returned without checking its family. An IPv6 request
  // does not look at that field and can be met only from the list.
  if (!ipv6 && vlan->has_gateway()) return vlan->gateway();
  for (const auto& gateway : vlan->gateway_vec())
    if (!gateway.empty() && IsV6Text(gateway) == ipv6) return gateway;
  return "";
}

std::string ClusterConfig::GetSubnetIpFromVlan(const CCP::Vlan* vlan, bool ipv6) {
  // The single subnet answers IPv4 requests without a family check. For IPv6 it still comes back
  // through GetVlanSubnets, but there its family is checked.
  if (!ipv6 && vlan->has_subnet()) return vlan->subnet().ip();
  for (const auto& subnet : GetVlanSubnets(vlan))
    if (!subnet.ip().empty() && IsV6Text(subnet.ip()) == ipv6) return subnet.ip();
  return "";
}

int32_t ClusterConfig::GetNetmaskBitsFromVlan(const CCP::Vlan* vlan, bool ipv6) {
  if (!ipv6 && vlan->has_subnet()) return GetSubnetBits(vlan->subnet());
  for (const auto& subnet : GetVlanSubnets(vlan))
    if (!subnet.ip().empty() && IsV6Text(subnet.ip()) == ipv6) return GetSubnetBits(subnet);
  // No subnet of the family gives 0, while a subnet found without a usable mask gives the -1 of
  // GetSubnetBits; callers can tell the two apart.
  return 0;
}

std::shared_ptr<ClusterConfig::VlanEndpointInfo> ClusterConfig::GetVlanEndpointInfo(
    int32_t vlan_id, const std::string& iface_base) const {
  // An empty base means the primary interface. If that is not settled either, the lookup has no
  // meaning and the process ends.
  const std::string& base = iface_base.empty() ? primary_iface_base_ : iface_base;
  if (base.empty()) LOG(FATAL) << "No Primary Interface defined";
  auto it = vlan_name_map_.find(StringPrintf("%s.%d", base.c_str(), vlan_id));
  if (it == vlan_name_map_.end()) return nullptr;
  // Builds a new object for each call, so a caller can write to it, as the route lookup does with
  // is_default_route, without altering the shared VLAN map.
  auto info = std::make_shared<VlanEndpointInfo>();
  info->vlan_id = vlan_id;
  if (it->second->has_hostname()) info->hostname = it->second->hostname();
  info->ip_vec.assign(it->second->ip_vec().begin(), it->second->ip_vec().end());
  return info;
}

std::shared_ptr<ClusterConfig::VlanEndpointInfo> ClusterConfig::GetVlanEndpointInfo(
    const std::string& vlan_iface) const {
  if (vlan_iface.empty()) return nullptr;
  const size_t dot = vlan_iface.find('.');
  // A name without a dot means VLAN 0: "bond0" is looked up as "bond0.0", and "bond0.120" as base
  // "bond0" with id 120.
  const int32_t vlan_id = dot == std::string::npos ? 0 : std::atoi(vlan_iface.c_str() + dot + 1);
  return GetVlanEndpointInfo(vlan_id, vlan_iface.substr(0, dot));
}

std::shared_ptr<ClusterConfig::VlanEndpointInfo>
ClusterConfig::GetNonRoutableVlanEndpointInfoFromHostIp(const std::string& host_ip) const {
  Ip6Address host;
  if (!host.Reset(host_ip)) return nullptr;
  const bool host_v4 = host.IsV4MappedAddress();
  for (const auto& vlan : GetActiveVlans()) {
    for (const auto& subnet : GetVlanSubnets(&vlan)) {
      bool match = false;
      // IPv6 hosts are compared by prefix length and IPv4 hosts by dotted mask. A subnet lacking
      // the form its host needs is passed over.
      if (subnet.has_netmask_bits() && !host_v4) {
        match = host.IsEqual(Ip6Address(subnet.ip()), subnet.netmask_bits());
      } else if (host_v4 && subnet.has_netmask_ip4()) {
        match = net::Ip4Address(host.Ip4AddrStr()).IsEqual(subnet.ip(), subnet.netmask_ip4());
      }
      if (!match) continue;
      // A subnet match alone is not enough: if the interface group is empty or names no known
      // VLAN, the search goes on with the next subnet.
      if (auto info = GetVlanEndpointInfo(vlan.interface_group())) return info;
    }
  }
  return nullptr;
}

std::shared_ptr<ClusterConfig::VlanEndpointInfo>
ClusterConfig::GetRoutableVlanEndpointInfoFromHostIp(const std::string& host_ip) const {
  Ip6Address host;
  if (!host.Reset(host_ip) || !FLAGS_config_vlan_lookup_use_config_routing_table) return nullptr;
  // Routes arrive with the longest prefix first, so the first one whose interface group leads to a
  // known VLAN is the most specific usable route.
  for (const auto& route : GetMatchingRoutes(host_ip)) {
    if (auto info = GetVlanEndpointInfo(route.interface_group())) {
      LOG(INFO) << "Matched route interface group " << route.interface_group();
      info->is_default_route =
          route.dest_network().ip() == "0.0.0.0" && GetSubnetBits(route.dest_network()) == 0;
      return info;
    }
    LOG(INFO) << "Route " << route.ShortDebugString() << " does not match " << host_ip;
  }
  return nullptr;
}

std::shared_ptr<ClusterConfig::VlanEndpointInfo> ClusterConfig::GetVlanEndpointInfoFromHostIp(
    const std::string& host_ip) const {
  CHECK(cluster_config_proto_);
  Ip6Address host;
  if (!host.Reset(host_ip)) return nullptr;
  // Directly attached subnets are tried before the routing table, so a default route cannot take
  // over a host that lies inside one of the VLAN subnets.
  if (auto info = GetNonRoutableVlanEndpointInfoFromHostIp(host_ip)) return info;
  return GetRoutableVlanEndpointInfoFromHostIp(host_ip);
}

std::vector<RouteConfig> ClusterConfig::GetStaticRoutes() const {
  CHECK(cluster_config_proto_);
  const CCP& proto = *cluster_config_proto_;
  std::vector<RouteConfig> routes;
  // A non-empty deprecated list replaces the zone routes entirely; the two are not merged. Each
  // old entry is converted so that callers see a single route type.
  if (proto.deprecated_static_route_vec_size() > 0) {
    for (const auto& old : proto.deprecated_static_route_vec()) {
      RouteConfig route;
      auto* dest = route.mutable_dest_network();
      dest->set_ip(old.dest_subnet().ip());
      // One mask form is carried over, the dotted one first, as in GetPrimarySubnetFromNodeGroup.
      if (old.dest_subnet().has_netmask_ip4()) {
        dest->set_netmask_ip4(old.dest_subnet().netmask_ip4());
      } else if (old.dest_subnet().has_netmask_bits()) {
        dest->set_netmask_bits(old.dest_subnet().netmask_bits());
      }
      route.set_next_hop(old.next_hop());
      route.set_interface_group(old.interface_group());
      routes.push_back(std::move(route));
    }
    return routes;
  }
  for (const auto& group : proto.network_config().node_group_vec()) {
    if (group.type() != kZone || !group.has_zone() ||
        !Contains(group.node_ids(), current_node_id_)) {
      continue;
    }
    // The first zone that lists this node decides, even if its route list is empty.
    return {group.zone().route_vec().begin(), group.zone().route_vec().end()};
  }
  return routes;
}

std::vector<RouteConfig> ClusterConfig::GetMatchingRoutes(const std::string& host_ip) const {
  std::vector<RouteConfig> routes;
  for (auto& route : GetStaticRoutes()) {
    const auto& dest = route.dest_network();
    // Both mask forms are passed on as they are; an unset one arrives as the field default, an
    // empty string or 0.
    if (net::IsIpBelongsToSubnet(host_ip, dest.ip(), dest.netmask_ip4(), dest.netmask_bits())) {
      routes.push_back(std::move(route));
    }
  }
  std::stable_sort(routes.begin(), routes.end(), [](const RouteConfig& a, const RouteConfig& b) {
    return GetSubnetBits(a.dest_network()) > GetSubnetBits(b.dest_network());
  });
  return routes;
}

std::vector<std::string> ClusterConfig::GetDnsServers() const {
  CHECK(cluster_config_proto_);
  const CCP& proto = *cluster_config_proto_;
  // As with the routes, a non-empty deprecated list hides the node groups; AddDnsServer depends on
  // this order.
  if (proto.deprecated_dns_server_vec_size() > 0) {
    return {proto.deprecated_dns_server_vec().begin(), proto.deprecated_dns_server_vec().end()};
  }
  if (proto.has_network_config() && proto.network_config().node_group_vec_size() > 0) {
    return GetDnsServersFromNodeGroup();
  }
  return {};
}

std::vector<std::string> ClusterConfig::GetDnsServersFromNodeGroup() const {
  for (const auto& group : cluster_config_proto_->network_config().node_group_vec()) {
    // Only the first DNS group that lists this node is used; servers from further groups are not
    // added to it.
    if (group.type() == kDns && group.has_dns() && Contains(group.node_ids(), current_node_id_)) {
      return {group.dns().dns_server_vec().begin(), group.dns().dns_server_vec().end()};
    }
  }
  return {};
}

void ClusterConfig::AddDnsServer(const std::shared_ptr<CCP>& proto, const std::string& server) {
  // Extends whichever forms are already in use, and both if both are. Adding to an empty
  // deprecated list would make GetDnsServers stop reading the node groups. If neither form is
  // present, nothing is added.
  if (proto->deprecated_dns_server_vec_size() > 0) proto->add_deprecated_dns_server_vec(server);
  if (proto->has_network_config() && proto->network_config().node_group_vec_size() > 0) {
    AddDnsServerInNodeGroup(proto, server);
  }
}

void ClusterConfig::AddDnsServerInNodeGroup(const std::shared_ptr<CCP>& proto,
                                            const std::string& server) {
  for (auto& group : *proto->mutable_network_config()->mutable_node_group_vec()) {
    // The same test as in GetDnsServersFromNodeGroup, and it stops at the first match, so the
    // server lands in the group that the query reads. The node id comes from this object, while
    // the groups belong to the proto passed in.
    if (group.type() == kDns && group.has_dns() && Contains(group.node_ids(), current_node_id_)) {
      group.mutable_dns()->add_dns_server_vec(server);
      return;
    }
  }
}

bool ClusterConfig::IsDnsDelegationConfigured() const {
  // A zone counts only with a non-empty name and at least one server VIP; one such zone on any
  // VLAN is enough.
  for (const auto& vlan : cluster_config_proto_->cluster_network_vec())
    for (const auto& zone : vlan.zone_name_to_zone_config())
      if (!zone.key().empty() && zone.value().server_vip_vec_size() > 0) return true;
  return false;
}

std::vector<Ip6Address> ClusterConfig::GetZonePeerVipsByVip(const Ip6Address& vip) const {
  // The key is the address in normalised text, printed the same way as in GetActiveVlans.
  auto it = dns_zone_resolved_vip_2_index_map_.find(Ip6Address(vip.in6()).IpAddrStr(false));
  if (it == dns_zone_resolved_vip_2_index_map_.end()) return {};
  auto viit = index_to_dns_zone_resolved_vips_map_.find(it->second);
  // The two maps must be kept in step: an index stored for a VIP has to exist in the second map,
  // or the process stops here. An unknown VIP is not an error and gives an empty list above.
  CHECK(viit != index_to_dns_zone_resolved_vips_map_.end());
  return viit->second;
}

std::vector<CCP::ProxyServerConfig> ClusterConfig::GetMatchingProxyServers(
    ClusterConfigProto_ProxyServerConfig_Type type, int32_t scheme_mask) const {
  auto it = proxy_server_type_map_.find(type);
  // The kAll entry is used only when the type has no entry of its own. If it has one but none of
  // its proxies fit the scheme, the result is empty and kAll is not tried.
  if (it == proxy_server_type_map_.end()) it = proxy_server_type_map_.find(CCP::ProxyServerConfig::kAll);
  std::vector<CCP::ProxyServerConfig> proxies;
  if (it == proxy_server_type_map_.end()) return proxies;
  // Schemes are bit flags and one shared bit is enough: a proxy with 0b101 fits mask 0b100 but not
  // 0b010. A proxy with no scheme field is left out.
  for (const auto* proxy : it->second)
    if (proxy->has_scheme_vec() && (proxy->scheme_vec() & scheme_mask) != 0) proxies.push_back(*proxy);
  return proxies;
}

// ---- Interface groups, the primary host name and VIPs.

int32_t ClusterConfig::ConvertInterfaceGroupToGroupId(const std::string& group_name) {
  // -1 stands for an unknown name, so GetNodeIdsPerInterfaceGroup can tell it from a real id.
  for (const auto& group : cluster_config_proto_->interface_group_vec())
    if (group.name() == group_name) return group.id();
  return -1;
}

CCP::InterfaceGroup ClusterConfig::GetInterfaceGroup(int64_t node_id,
                                                     const std::string& iface_name) const {
  const CCP& proto = *cluster_config_proto_;
  // The node and interface pairs listed on the groups are tried first; the group ids stored on the
  // interface serve only when no pair matches.
  for (const auto& group : proto.interface_group_vec()) {
    for (const auto& pair : group.node_interface_pairs())
      if (pair.interface_name() == iface_name && Contains(pair.node_id_vec(), node_id)) return group;
  }
  int64_t group_id = -1;
  for (const auto& node : proto.node_vec()) {
    if (node.id() != node_id) continue;
    for (const auto& iface : node.node_interface_vec()) {
      if (iface.interface_name() == iface_name && iface.interface_group_id_vec_size() > 0) {
        // An interface can belong to several groups; only the first id is used.
        group_id = iface.interface_group_id_vec(0);
        break;
      }
    }
    break;
  }
  // If nothing was found above, group_id is still -1 and normally matches no group, so the caller
  // gets a default group with an empty name.
  for (const auto& group : proto.interface_group_vec())
    if (group.id() == group_id) return group;
  return CCP::InterfaceGroup();
}

std::vector<CCP::InterfaceGroup> ClusterConfig::GetAllPrimaryInterfaceGroups() const {
  std::vector<CCP::InterfaceGroup> groups;
  for (const auto& node : cluster_config_proto_->node_vec()) {
    for (const auto& iface : node.node_interface_vec()) {
      if (iface.interface_role() != CCP::kInterfaceRolePrimary) continue;
      CCP::InterfaceGroup group = GetInterfaceGroup(node.id(), iface.interface_name());
      // Nodes usually share their primary group, so groups are kept once by name, in the order
      // first met. After the first primary interface of a node the search moves to the next node.
      const bool known = std::any_of(groups.begin(), groups.end(),
                                     [&](const auto& g) { return g.name() == group.name(); });
      if (!known) groups.push_back(std::move(group));
      break;
    }
  }
  // The configured default group name below is reached only when no node has an interface with the
  // primary role.
  if (!groups.empty()) return groups;
  for (const auto& group : cluster_config_proto_->interface_group_vec())
    if (group.name() == FLAGS_pellix_primary_interface_group_name) return {group};
  return {};
}

std::string ClusterConfig::MaybeConvertInterfaceGroupToInterfaceName(const std::string& group_name,
                                                                     int64_t node_id,
                                                                     bool fall_back) {
  std::string name;
  bool found = false;
  for (const auto& node : cluster_config_proto_->node_vec()) {
    if (node.id() != node_id) continue;
    for (const auto& group : cluster_config_proto_->interface_group_vec()) {
      if (group.name() != group_name) continue;
      const auto& models = group.model_interface_vec();
      // The table by product model is tried before the node pairs; a hit ends the search, so the
      // pairs then have no say.
      auto model = std::find_if(models.begin(), models.end(), [&](const auto& m) {
        return m.product_model() == node.product_model();
      });
      if (model != models.end()) {
        name = model->interface_name();
        LOG(INFO) << "Group Name: " << group_name << " transaltes to Interface name: " << name
                  << " on node id: " << node_id;
        found = true;
        break;
      }
      bool matched = false;
      // The loop does not stop at a match: if several pairs list the node, the last one gives the
      // name. Loopback groups take the name from the flag instead of from the pair.
      for (const auto& pair : group.node_interface_pairs()) {
        if (!Contains(pair.node_id_vec(), node_id)) continue;
        name = group.group_type() == CCP::kInterfaceGroupTypeLoopback
                   ? FLAGS_pellix_loopback_interface_name
                   : pair.interface_name();
        LOG(INFO) << "Group Name: " << group_name << " translates to Interface name: " << name
                  << " on node id: " << node_id;
        matched = true;
      }
      if (matched) {
        found = true;
        break;
      }
    }
  }
  // Without a fallback the caller gets the group name back unchanged when nothing was found, so
  // the result alone does not show whether a conversion took place.
  if (found || !fall_back) return name.empty() ? group_name : name;
  // Doubles as log text and as the sign that a default applies; it stays null for a group that is
  // neither the primary nor the secondary one.
  const char* fallback = nullptr;
  std::string interface_name;
  if (group_name == FLAGS_pellix_primary_interface_group_name) {
    fallback = " returning bond0";
    interface_name = FLAGS_pellix_primary_interface_name;
  } else if (group_name == FLAGS_pellix_secondary_interface_group_name) {
    fallback = " returning bond1";
    interface_name = FLAGS_pellix_secondary_interface_name;
  }
  LOG(ERROR) << "Group name to physical interface name conversion failed for interface group: "
             << group_name << " for node_id: " << node_id << (fallback ? fallback : "");
  // An unknown group without a default keeps its own name.
  return fallback ? interface_name : group_name;
}

std::unordered_set<int64_t> ClusterConfig::GetNodeIdsPerInterfaceGroup(
    std::string group_name, const std::unordered_set<int64_t>& live_nodes) {
  // Accepts a tagged name: "group.120" is looked up as "group". The parameter is taken by value
  // because it is overwritten here.
  group_name = BeforeDot(group_name);
  std::unordered_set<int64_t> nodes;
  const int32_t group_id = ConvertInterfaceGroupToGroupId(group_name);
  if (group_id == -1) {
    LOG(ERROR) << "Group name to group id conversion" << " failed for interface group: "
               << group_name;
  } else {
    for (const auto& node : cluster_config_proto_->node_vec()) {
      const bool in_group = std::any_of(
          node.node_interface_vec().begin(), node.node_interface_vec().end(), [&](const auto& i) {
            const auto& ids = i.interface_group_id_vec();
            return std::find(ids.begin(), ids.end(), group_id) != ids.end();
          });
      // A node needs both an interface in the group and a place in live_nodes. An unknown group
      // gives the same empty set as a group with no live node, and the warning below is logged for
      // both.
      if (in_group && live_nodes.count(node.id())) nodes.insert(node.id());
    }
  }
  if (nodes.empty()) LOG(WARNING) << "Live node set for interface group " << group_name << " is empty";
  return nodes;
}

void ClusterConfig::SettlePrimaryVlan(std::string* base, int32_t* vlan_id) const {
  // Uses the values settled by set_primary_iface_info_from_cluster_config if they exist. Otherwise
  // the name is asked for and split again on each call, and nothing is stored in the object.
  if (!primary_iface_base_.empty()) {
    *base = primary_iface_base_;
    *vlan_id = primary_iface_vlan_id_;
    return;
  }
  const std::string name = GetNodeIdentity()->GetPrimaryInterfaceNameFromProductHelper();
  // With the flag set an empty name is let through, and the caller receives an empty base and VLAN
  // id 0.
  if (name.empty() && !FLAGS_config_skip_primary_interface_check) {
    LOG(FATAL) << "No Primary Interface defined";
  }
  const size_t dot = name.find('.');
  *base = name.substr(0, dot);
  *vlan_id = dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

std::string ClusterConfig::GetClusterPrimaryIfaceHostName() const {
  std::string base;
  int32_t vlan_id = 0;
  SettlePrimaryVlan(&base, &vlan_id);
  for (const auto& vlan : cluster_config_proto_->cluster_network_vec()) {
    if (!vlan.has_interface_group() || vlan.interface_group().empty()) continue;
    // The tag is cut from the VLAN's group name before it is compared with the group that holds
    // the primary base interface on this node. The tag itself is compared separately, so both
    // group and VLAN id must agree.
    if (BeforeDot(vlan.interface_group()) == GetInterfaceGroup(current_node_id_, base).name() &&
        vlan.vlan_tag() == vlan_id) {
      return vlan.hostname();
    }
  }
  return "";
}

std::vector<std::string> ClusterConfig::GetClusterPrimaryIfaceVips() const {
  const CCP& proto = *cluster_config_proto_;
  std::vector<std::string> vips;
  // Partition VIPs come first and, if there are any, are the whole answer; partitions with their
  // VIPs disabled do not contribute.
  for (const auto& partition : proto.cluster_partition_vec()) {
    if (partition.partition_vips_disabled()) continue;
    vips.insert(vips.end(), partition.vlan_ip_vec().begin(), partition.vlan_ip_vec().end());
  }
  if (!vips.empty()) return vips;
  // Tried only when the partitions gave nothing. With the flag on but no ECMP address configured,
  // the search goes on to the VLAN of the primary interface.
  if (FLAGS_use_ecmp_vips_as_primary_vips) {
    for (const auto& vlan : proto.cluster_network_vec())
      if (vlan.ecmp_enabled()) vips.insert(vips.end(), vlan.ip_vec().begin(), vlan.ip_vec().end());
    if (!vips.empty()) return vips;
  }
  std::string base;
  int32_t vlan_id = 0;
  SettlePrimaryVlan(&base, &vlan_id);
  std::unordered_set<std::string> primary_groups;
  for (const auto& group : GetAllPrimaryInterfaceGroups()) primary_groups.insert(group.name());
  for (const auto& vlan : proto.cluster_network_vec()) {
    if (!vlan.has_interface_group() || vlan.interface_group().empty()) continue;
    if (primary_groups.count(BeforeDot(vlan.interface_group())) && vlan.vlan_tag() == vlan_id) {
      return {vlan.ip_vec().begin(), vlan.ip_vec().end()};
    }
    break;
  }
  return {};
}

std::vector<std::string> ClusterConfig::GetClusterInterfaceVirtualIps(
    const std::string& iface_name) const {
  std::vector<std::string> vips;
  if (iface_name.empty()) {
    vips = GetClusterPrimaryIfaceVips();
  } else {
    // An untagged name is written as VLAN 0, so "bond0" is looked up as "bond0.0", while a tagged
    // name is used as given.
    const std::string name =
        iface_name.find('.') != std::string::npos ? iface_name : iface_name + ".0";
    if (auto info = GetVlanEndpointInfo(name)) {
      vips = info->ip_vec;
    } else {
      LOG(ERROR) << "Failed to get vlan endpoint for " << iface_name;
      // The caller sees the same empty list as for a VLAN without addresses; only the error log
      // tells them apart.
      return {};
    }
  }
  VLOG(1) << "GetClusterInterfaceVirtualIps" << ": Fetching virtual ips for " << iface_name;
  for (const auto& vip : vips) VLOG(1) << vip << " ";
  return vips;
}

}  // namespace tarvex::configs
