// Cluster subnets, IPMI addresses, VIPs and DNS servers.
// The older cluster-wide DNS list is read on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "configs/converters/converters.h"
#include "configs/data/cluster_config.h"
#include "configs/data/interface_config.h"
#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/netutils/netutils.h"
#include "util/utils/net_util.h"

namespace tarvex::configs::data {

int32_t GetSubnetMaskBits(const ClusterConfigProto_Subnet* subnet) {
  if (subnet == nullptr) return 0;
  if (subnet->has_netmask_bits()) return subnet->netmask_bits();
  auto [bits, err] = util::utils::ValidateIpv4MaskAndComputeCidr(subnet->netmask_ip4(), "");
  return err ? 0 : bits;
}

// The result is the mapped record itself, or null for an unknown id.
ClusterSubnet* ClusterConfig::GetClusterSubnetById(int32_t id) const {
  auto it = subnetIdMap_.find(id);
  return it == subnetIdMap_.end() ? nullptr : it->second;
}

// The first match wins. A record that never set its component compares by the field's default
// value, so asking for that value finds it.
int ClusterConfig::GetSubnetIdxForComponent(int32_t component) const {
  if (!Proto) return -1;
  for (int i = 0; i < Proto->cluster_subnet_vec_size(); ++i) {
    if (Proto->cluster_subnet_vec(i).component() == component) return i;
  }
  return -1;
}

std::vector<std::string> ClusterConfig::GetAllIpmiIps() const {
  std::vector<std::string> out;
  if (!nodesConfig_) return out;
  for (const Node* n : nodesConfig_->GetAllNodes()) {
    if (n != nullptr && !n->ipmi_ip().empty()) out.push_back(n->ipmi_ip());
  }
  return out;
}

// Gathers subnets in a fixed order: primary, cluster list, IPMI, route destinations, node
// interfaces, VLANs. Duplicates stay in. Most entries point into the configuration message, while
// converted ones live in out.owned, so the pointers are good only as long as both the returned
// list and the message are.
SubnetList ClusterConfig::GetAllSubnets(const std::optional<std::string>& excludeIfaceGroupName,
                                        bool excludeClusterSubnetVec,
                                        const std::optional<std::string>& excludeInterfaceWithStaticIp,
                                        bool excludeIpmiSubnet) const {
  SubnetList out;
  if (!Proto) return out;
  auto add = [&out](ClusterSubnet* s) {
    if (s != nullptr) out.subnets.push_back(s);
  };
  SubnetRef primary = GetPrimaryInterfaceSubnet(false);
  add(primary.get());
  // Moving comes after get() has been read, because the move leaves primary.owned empty. The
  // object keeps its address, so the pointer already in the list stays valid.
  if (primary.owned) out.owned.push_back(std::move(primary.owned));
  if (!excludeClusterSubnetVec) {
    for (auto& s : *Proto->mutable_cluster_subnet_vec()) add(&s);
  }
  if (!excludeIpmiSubnet && Proto->has_ipmi_config()) add(Proto->mutable_ipmi_config()->mutable_subnet());
  RouteList routes = GetAllStaticRoutes();
  for (const configs::Subnet* dest : GetAllRoutesDestSubnets(routes)) {
    auto s = converters::ConvertNetworkConfigSubnetToSubnetProto(dest);
    // A destination that cannot be converted is left out, and the others still go in.
    if (s == nullptr) continue;
    add(s.get());
    out.owned.push_back(std::move(s));
  }
  if (nodesConfig_) {
    for (Node* n : nodesConfig_->GetAllNodes()) {
      if (n == nullptr) continue;
      for (auto& i : *n->mutable_node_interface_vec()) {
        if (excludeInterfaceWithStaticIp && i.interface_name() == *excludeInterfaceWithStaticIp) continue;
        // Both flag values are tried, and add drops a null, so an interface gives zero, one or two
        // entries.
        add(GetInterfaceSubnet(&i, false));
        add(GetInterfaceSubnet(&i, true));
      }
    }
  }
  // Matches are removed only after all sources are read, so a subnet equal to an excluded VLAN's
  // also goes when it came from the cluster list, a route or another VLAN.
  std::vector<ClusterSubnet*> excluded;
  for (Vlan* v : GetVlans()->GetAllVlans()) {
    if (v == nullptr) continue;
    std::vector<ClusterSubnet*> subnets;
    // The single subnet, when set, hides the VLAN's subnet list completely.
    if (v->has_subnet()) {
      glog::Info("Returning old subnet");
      subnets.push_back(v->mutable_subnet());
    } else {
      for (auto& s : *v->mutable_subnet_vec()) subnets.push_back(&s);
    }
    // The group name is compared whole, tag included: "intf_group1" does not exclude
    // "intf_group1.20".
    bool exclude = excludeIfaceGroupName && *excludeIfaceGroupName == v->interface_group();
    auto& to = exclude ? excluded : out.subnets;
    to.insert(to.end(), subnets.begin(), subnets.end());
  }
  if (!excluded.empty()) {
    auto& list = out.subnets;
    // Going from the back keeps an erase from shifting entries still to be visited. The break is
    // needed because after the erase list[i] is another entry or past the end.
    for (size_t i = list.size(); i-- > 0;) {
      for (const ClusterSubnet* e : excluded) {
        if (list[i]->ip() == e->ip() && GetSubnetMaskBits(list[i]) == GetSubnetMaskBits(e)) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
  }
  return out;
}

std::vector<std::string> ClusterConfig::GetClusterIps(uint8_t mode) const {
  return GetClusterIPsWithPreference(mode, IsClusterPreferenceV6());
}

// The mode is a set of kClusterIp bits. Addresses come node by node, then the VLAN VIPs, without
// removing duplicates. isIP6 selects interface addresses only; node, IPMI and VIP addresses are
// returned as stored.
std::vector<std::string> ClusterConfig::GetClusterIPsWithPreference(uint8_t mode, bool isIP6) const {
  std::vector<std::string> out;
  if (!Proto) return out;
  const bool anyIface = (mode & (kClusterIpPrimaryIface | kClusterIpOtherIfaces)) != 0;
  const std::string primary = anyIface ? util::hal::GetPrimaryIfaceName() : "";
  auto ifaceIps = [&](const Node& n, bool wantPrimary) {
    for (const auto& i : n.node_interface_vec()) {
      if (i.interface_name() == "lo") continue;
      std::string ip = GetInterfaceStaticIp(&i, isIP6);
      // One helper serves both passes, so with both bits set a node's primary address comes first
      // whatever the order of its interfaces.
      if (!ip.empty() && (i.interface_name() == primary) == wantPrimary) out.push_back(ip);
    }
  };
  if (nodesConfig_) {
    for (const Node* n : nodesConfig_->GetAllNodes()) {
      if (n == nullptr) continue;
      const bool unset = n->ip() == "0.0.0.0";
      if ((mode & kClusterIpNode) && !n->ip().empty() && !unset) out.push_back(n->ip());
      if (mode & kClusterIpPrimaryIface) ifaceIps(*n, true);
      if (mode & kClusterIpOtherIfaces) ifaceIps(*n, false);
      if ((mode & kClusterIpIpmi) && !n->ipmi_ip().empty() && !unset) out.push_back(n->ipmi_ip());
    }
  }
  if (mode & kClusterIpVlanVips) {
    for (const Vlan* v : GetVlans()->GetAllVlans()) {
      if (v != nullptr) out.insert(out.end(), v->ip_vec().begin(), v->ip_vec().end());
    }
  }
  return out;
}

std::vector<std::string> ClusterConfig::GetAllClusterIps() const { return GetClusterIps(kClusterIpAll); }

std::vector<std::string> ClusterConfig::GetVipsByInterface(const std::string& interfaceName) const {
  std::vector<std::string> out;
  if (!Proto) return out;
  for (const Vlan* v : GetVlans()->GetAllVlans()) {
    // A VLAN matches by the base name of its group or by its own interface name, so
    // "intf_group1.20" answers to "intf_group1".
    if (util::netutils::GetIfaceNameAndVlanId(v->interface_group()).first == interfaceName ||
        v->interface_name() == interfaceName) {
      out.insert(out.end(), v->ip_vec().begin(), v->ip_vec().end());
    }
  }
  // Partition virtual IPs are counted under the primary interface's base name, after any VLAN VIPs
  // found for it.
  if (interfaceName == util::hal::GetPrimaryIfaceNameBase()) {
    for (const ClusterPartition* p : GetClusterPartitions()->GetAllClusterPartitions()) {
      if (p != nullptr) out.insert(out.end(), p->virtual_ip_vec().begin(), p->virtual_ip_vec().end());
    }
  }
  return out;
}

// The cluster-wide list, if it has entries, answers for every node id. Only when it is empty does
// the node's DNS group count, and with neither the result is empty and an error is logged.
std::vector<std::string> ClusterConfig::GetDnsServers(int64_t nodeId) const {
  if (Proto && Proto->deprecated_dns_server_vec_size() > 0) {
    return {Proto->deprecated_dns_server_vec().begin(), Proto->deprecated_dns_server_vec().end()};
  }
  if (Proto && Proto->network_config().node_group_vec_size() > 0) {
    const NodeGroup* g = GetNodeGroupForGivenNode(kDns, nodeId);
    if (g != nullptr && g->has_dns()) return {g->dns().dns_server_vec().begin(), g->dns().dns_server_vec().end()};
  }
  glog::Error("DNS properties field is empty. Should not hit this point.");
  return {};
}

std::optional<std::vector<std::string>> ClusterConfig::GetLocalNodeDnsServers() const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetCurrentNode() : nullptr;
  // No current node gives nullopt, whereas a node without servers gives an empty list.
  if (n == nullptr) return std::nullopt;
  return GetDnsServers(n->id());
}

// Both lists are written when both exist, since changing only the group would have no effect on
// reads while the cluster-wide list has entries. Missing groups are not created.
void ClusterConfig::UpdateLocalNodeDnsServers(const std::vector<std::string>& dnsServers) {
  if (!Proto) return;  // nothing holds a list
  if (Proto->deprecated_dns_server_vec_size() > 0) {
    Proto->clear_deprecated_dns_server_vec();
    for (const auto& s : dnsServers) Proto->add_deprecated_dns_server_vec(s);
  }
  const Node* n = nodesConfig_ ? nodesConfig_->GetCurrentNode() : nullptr;
  int64_t id = n ? n->id() : 0;
  if (Proto->network_config().node_group_vec_size() == 0) return;
  NodeGroup* g = GetNodeGroupForGivenNode(kDns, id);
  if (g == nullptr || !g->has_dns()) return;
  g->mutable_dns()->clear_dns_server_vec();
  for (const auto& s : dnsServers) g->mutable_dns()->add_dns_server_vec(s);
}

}  // namespace tarvex::configs::data
