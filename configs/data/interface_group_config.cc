/*
 * Finds the interface groups of a cluster configuration and turns a node or a product model into
 * the interface name a group uses there. The free functions scan the raw message from front to
 * back, and the ClusterConfig methods add the nodes view, pick a node's primary interface and pass
 * it on to them. Returned pointers refer to records inside the message, so removing groups can
 * leave them dangling. A name such as "intf_group1.20" is split into group and VLAN before the
 * search, and WithVlan puts the VLAN back on the interface name found.
 */
#include "configs/data/interface_group_config.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "configs/data/cluster_config.h"
#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/netutils/netutils.h"

namespace tarvex::configs::data {
namespace {

// The primary-group lookups fall back to this group when no group holds the primary interface. If
// it does not exist either, they give a null pointer.
constexpr char kDefaultPrimaryGroup[] = "intf_group1";

// The interface name with the VLAN id after a point; VLAN 0 is the name itself.
std::string WithVlan(const std::string& name, int32_t vlan) {
  return vlan == 0 ? name : name + "." + std::to_string(vlan);
}

// When the role name cannot be converted, no interface counts as primary.
bool IsPrimary(const NetworkInterface& i) {
  auto role = util::netutils::ConvertInterfaceRoleToProto("primary");
  return role && i.interface_role() == *role;
}

}  // namespace

// Both tests run on one group before the next is looked at, so position decides: for id 2 and name
// "a", an earlier group 1 named "a" wins over group 2. Callers that know only the name pass -1 as
// the id.
std::pair<InterfaceGroup*, bool> GetInterfaceGroup(ClusterConfigProto* m, int32_t groupId,
                                                   const std::string& groupName) {
  if (m == nullptr) return {nullptr, false};
  for (auto& g : *m->mutable_interface_group_vec()) {
    if (g.id() == groupId || g.name() == groupName) return {&g, true};
  }
  return {nullptr, false};
}

// Node and interface name must match within the same pair. The scan is read-only, so the hit is
// looked up again by name to get a mutable pointer.
std::pair<InterfaceGroup*, bool> GetInterfaceGroupFromNodeIface(ClusterConfigProto* m, int64_t nodeId,
                                                                const std::string& ifaceName) {
  if (m == nullptr) return {nullptr, false};
  for (const auto& g : m->interface_group_vec()) {
    for (const auto& pair : g.node_interface_pairs()) {
      for (int64_t id : pair.node_id_vec()) {
        if (id == nodeId && pair.interface_name() == ifaceName) return GetInterfaceGroup(m, -1, g.name());
      }
    }
  }
  return {nullptr, false};
}

// The VLAN part is cut off first, so "intf_group1.20" gives the MTU of "intf_group1". An empty
// name is not split.
int32_t GetInterfaceGroupMtu(ClusterConfigProto* m, int32_t groupId, const std::string& groupName) {
  std::string name = groupName.empty() ? "" : util::netutils::GetIfaceNameAndVlanId(groupName).first;
  auto [g, found] = GetInterfaceGroup(m, groupId, name);
  if (!found || !g->has_networkparams()) return 1500;
  return g->networkparams().mtu();
}

int32_t GetInterfaceGroupBondingMode(ClusterConfigProto* m, int32_t groupId, const std::string& groupName) {
  auto [g, found] = GetInterfaceGroup(m, groupId, groupName);
  // Unset submessages read as default instances, so this chain works without network parameters.
  // The name is matched whole here, with no VLAN split.
  if (!found || !g->networkparams().bonding_opts().has_mode()) return ClusterConfigProto::kActiveBackup;
  return g->networkparams().bonding_opts().mode();
}

// The pointers lead into the message. If an interface name occurs twice, the later record wins; an
// unknown node gives an empty map.
std::map<std::string, NetworkInterface*> GetNodeIfaceNameToNetworkInterfaceMapping(ClusterConfigProto* m,
                                                                                   int64_t nodeId) {
  std::map<std::string, NetworkInterface*> out;
  if (m == nullptr) return out;
  for (auto& n : *m->mutable_node_vec()) {
    if (n.id() != nodeId) continue;
    for (auto& i : *n.mutable_node_interface_vec()) out[i.interface_name()] = &i;
  }
  return out;
}

// Works in two steps: find the node's untagged interface that lists the group's id, then look up
// its VLAN interface by name. For "intf_group1.30" with base "bond0" the node must have
// "bond0.30", which need not list the group itself.
NetworkInterface* GetNodeInterface(ClusterConfigProto* m, int64_t nodeId, const std::string& ifaceGroupName) {
  auto ifaces = GetNodeIfaceNameToNetworkInterfaceMapping(m, nodeId);
  auto [name, vlan] = util::netutils::GetIfaceNameAndVlanId(ifaceGroupName);
  auto [g, found] = GetInterfaceGroup(m, -1, name);
  if (!found) return nullptr;
  NetworkInterface* base = nullptr;
  for (const auto& [ifname, i] : ifaces) {
    // VLAN interfaces cannot be the base, or the VLAN would be appended to an already tagged name.
    if (ifname.find('.') != std::string::npos) continue;
    const auto& ids = i->interface_group_id_vec();
    if (std::find(ids.begin(), ids.end(), g->id()) != ids.end()) {
      base = i;
      break;
    }
  }
  if (base == nullptr) return nullptr;
  if (vlan == 0) return base;
  auto it = ifaces.find(WithVlan(base->interface_name(), vlan));
  return it == ifaces.end() ? nullptr : it->second;
}

// The first pass collects the interface per model and group, the second keeps only the groups that
// a cluster network names. A model with no such group gets no entry.
std::map<int32_t, std::map<std::string, std::string>> GetInterfaceGroupToInterfaceMap(ClusterConfigProto* m) {
  std::map<int32_t, std::map<std::string, std::string>> table, out;
  if (m == nullptr) return out;
  for (const auto& g : m->interface_group_vec()) {
    for (const auto& e : g.model_interface_vec()) table[e.product_model()][g.name()] = e.interface_name();
  }
  for (const auto& v : m->cluster_network_vec()) {
    auto [name, vlan] = util::netutils::GetIfaceNameAndVlanId(v.interface_group());
    for (const auto& [model, groups] : table) {
      auto it = groups.find(name);
      if (it != groups.end()) out[model][v.interface_group()] = WithVlan(it->second, vlan);
    }
  }
  return out;
}

// Unlike the per-model map, this one also holds the plain group names. With node 2 on "bond0" and
// a network on "intf_group1.20", node 2 gets "intf_group1" -> "bond0" and "intf_group1.20" ->
// "bond0.20".
std::map<int64_t, std::map<std::string, std::string>> GetNodeInterfaceGroupToInterfaceMap(ClusterConfigProto* m) {
  std::map<int64_t, std::map<std::string, std::string>> table, out;
  if (m == nullptr) return out;
  for (const auto& g : m->interface_group_vec()) {
    for (const auto& pair : g.node_interface_pairs()) {
      for (int64_t id : pair.node_id_vec()) {
        table[id][g.name()] = pair.interface_name();
        out[id][g.name()] = pair.interface_name();
      }
    }
  }
  for (const auto& v : m->cluster_network_vec()) {
    auto [name, vlan] = util::netutils::GetIfaceNameAndVlanId(v.interface_group());
    for (const auto& [node, groups] : table) {
      auto it = groups.find(name);
      if (it != groups.end()) out[node][v.interface_group()] = WithVlan(it->second, vlan);
    }
  }
  return out;
}

std::vector<std::string> RemoveNodeFromInterfaceGroups(ClusterConfigProto* m, int64_t nodeId) {
  std::vector<std::string> removed;
  if (m == nullptr) return removed;
  auto* groups = m->mutable_interface_group_vec();
  for (int i = 0; i < groups->size();) {
    InterfaceGroup* g = groups->Mutable(i);
    // Only a group with a single pair holding just this node is deleted. A group with more pairs
    // stays, even if a pair ends up without nodes.
    if (g->node_interface_pairs_size() == 1 && g->node_interface_pairs(0).node_id_vec_size() == 1 &&
        g->node_interface_pairs(0).node_id_vec(0) == nodeId) {
      removed.push_back(g->name());
      glog::Infoln("Interface group", g->name(), "is deleted as it", "only contains this removing node info.");
      // The name is saved and logged before this call because g must not be used after it. The
      // index stays, as the next group has moved into this slot.
      groups->DeleteSubrange(i, 1);
      continue;
    }
    for (auto& pair : *g->mutable_node_interface_pairs()) {
      auto* ids = pair.mutable_node_id_vec();
      auto it = std::find(ids->begin(), ids->end(), nodeId);
      if (it != ids->end()) ids->erase(it);
    }
    ++i;
  }
  return removed;
}

InterfaceGroup* ClusterConfig::GetLocalPrimaryInterfaceGroup() const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetCurrentNode() : nullptr;
  // The data:: prefix reaches the free function, which the member of the same name would hide.
  // Without a current node the search runs with id 0.
  auto [g, found] = data::GetInterfaceGroupFromNodeIface(Proto.get(), n ? n->id() : 0, util::hal::GetPrimaryIfaceNameBase());
  if (found) return g;
  return data::GetInterfaceGroup(Proto.get(), -1, kDefaultPrimaryGroup).first;
}

InterfaceGroup* ClusterConfig::GetPrimaryInterfaceGroup(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  if (n != nullptr) {
    for (const auto& i : n->node_interface_vec()) {
      if (!IsPrimary(i)) continue;
      // Pairs are searched by the base name, so "bond0.20" finds the pair of "bond0". If no group
      // has it, the loop tries the node's next primary interface.
      auto [g, found] = data::GetInterfaceGroupFromNodeIface(
          Proto.get(), nodeId, util::netutils::GetIfaceNameAndVlanId(i.interface_name()).first);
      if (found) return g;
    }
  }
  return data::GetInterfaceGroup(Proto.get(), -1, kDefaultPrimaryGroup).first;
}

std::vector<InterfaceGroup*> ClusterConfig::GetAllPrimaryInterfaceGroups() const {
  std::vector<InterfaceGroup*> found;
  if (nodesConfig_) {
    for (const Node* n : nodesConfig_->GetAllNodes()) {
      if (n == nullptr) continue;
      for (const auto& i : n->node_interface_vec()) {
        if (!IsPrimary(i)) continue;
        auto [g, ok] = data::GetInterfaceGroupFromNodeIface(Proto.get(), n->id(),
                                                      util::netutils::GetIfaceNameAndVlanId(i.interface_name()).first);
        if (ok) found.push_back(g);
        // Only the first primary interface of each node counts, whether or not a group was found
        // for it.
        break;
      }
    }
  }
  // The result is not empty even here, but its one element is null when the default group does not
  // exist.
  if (found.empty()) return {data::GetInterfaceGroup(Proto.get(), -1, kDefaultPrimaryGroup).first};
  std::vector<InterfaceGroup*> out;
  std::unordered_set<std::string> names;
  for (InterfaceGroup* g : found) {
    // Nodes often share a group; the name set keeps its first occurrence and the order of the
    // nodes.
    if (names.insert(g->name()).second) out.push_back(g);
  }
  return out;
}

NodeGroup* ClusterConfig::GetZoneGroupFromInterfaceGroup(const std::string& ifaceGroupName) const {
  auto [g, found] = data::GetInterfaceGroup(Proto.get(), -1, ifaceGroupName);
  if (!found) return nullptr;
  for (const auto& pair : g->node_interface_pairs()) {
    // The first node listed stands for the whole group; pairs without nodes are passed over.
    if (pair.node_id_vec_size() > 0) return GetNodeGroupForGivenNode(kZone, pair.node_id_vec(0));
  }
  return nullptr;
}

// A pair that lists the node takes precedence over the product model's entry. Only the first group
// with the id is examined, and an empty string means neither matched.
std::string ClusterConfig::GetInterfaceGroupNodeInterfaceName(int32_t ifaceGrpID, int64_t nodeID,
                                                              int32_t productModel) const {
  if (!Proto) return "";
  for (const auto& g : Proto->interface_group_vec()) {
    if (g.id() != ifaceGrpID) continue;
    for (const auto& pair : g.node_interface_pairs()) {
      const auto& ids = pair.node_id_vec();
      if (std::find(ids.begin(), ids.end(), nodeID) != ids.end()) return pair.interface_name();
    }
    for (const auto& e : g.model_interface_vec()) {
      if (e.product_model() == productModel) return e.interface_name();
    }
    return "";
  }
  return "";
}

}  // namespace tarvex::configs::data
