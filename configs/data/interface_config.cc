// Node interface addresses, and the subnet, gateway and address of the
// local node's primary and secondary interfaces.
// The older single-value fields are read on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "configs/data/interface_config.h"

#include "configs/data/cluster_config.h"
#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/utils/net_util.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

bool IsIp6Entry(const ClusterConfigProto_IpConfig& e) { return e.has_ip() && util::utils::IsIPv6(e.ip()); }

NetworkInterface* IfaceByName(Node* n, const std::string& name) {
  if (n == nullptr) return nullptr;
  for (auto& i : *n->mutable_node_interface_vec()) {
    if (i.interface_name() == name) return &i;
  }
  return nullptr;
}

NetworkInterface* SecondaryIface(Node* n) {
  auto names = util::hal::GetSecondaryIfaceNames();
  return names.empty() ? nullptr : IfaceByName(n, names.front());
}

Node* CurrentNode(const std::shared_ptr<NodesConfig>& nodes) { return nodes ? nodes->GetCurrentNode() : nullptr; }

// The primary subnet of the node's zone group, when there are node groups.
const configs::Subnet* ZonePrimarySubnet(ClusterConfigProto* m, const Node* n) {
  if (m == nullptr || n == nullptr || m->network_config().node_group_vec_size() == 0) return nullptr;
  const NodeGroup* g = GetNodeGroupForGivenNode(m, kZone, n->id());
  if (g == nullptr || !g->has_zone() || !g->zone().has_primary_subnet()) return nullptr;
  return &g->zone().primary_subnet();
}

}  // namespace

util::errors::Result<int> getIpConfigVectorIndex(const NetworkInterface* iface, bool isIp6) {
  if (iface != nullptr) {
    for (int i = 0; i < iface->ip_config_vec_size(); ++i) {
      if (IsIp6Entry(iface->ip_config_vec(i)) == isIp6) return {i, util::errors::Error()};
    }
  }
  return {-1, util::errors::Error::New(std::string("Subnet not found. Ipv6 ") + (isIp6 ? "true" : "false"))};
}

void SetInterfaceGateway(NetworkInterface* iface, const std::string& gateway) {
  if (iface == nullptr) return;
  auto [i, err] = getIpConfigVectorIndex(iface, util::utils::IsIPv6(gateway));
  if (err) {
    glog::Infoln("Creating new index for gateway", gateway);
    iface->add_ip_config_vec()->set_gateway(gateway);
    return;
  }
  glog::Infoln("Updating gateway", gateway, "at index", i);
  iface->mutable_ip_config_vec(i)->set_gateway(gateway);
}

ClusterSubnet* GetInterfaceSubnet(NetworkInterface* iface, bool isIp6) {
  if (iface == nullptr) return nullptr;
  if (!isIp6 && iface->has_deprecated_subnet()) {
    glog::Info("Returning old subnet");
    return iface->mutable_deprecated_subnet();
  }
  auto [i, err] = getIpConfigVectorIndex(iface, isIp6);
  if (err) {
    glog::Info(err.Message());
    return nullptr;
  }
  auto* e = iface->mutable_ip_config_vec(i);
  return e->has_subnet() ? e->mutable_subnet() : nullptr;
}

std::string GetInterfaceStaticIp(const NetworkInterface* iface, bool isIp6) {
  if (iface == nullptr) return "";
  if (!isIp6 && iface->has_deprecated_ip()) {
    glog::Info("Returning old Ip");
    return iface->deprecated_ip();
  }
  auto [i, err] = getIpConfigVectorIndex(iface, isIp6);
  if (err) {
    glog::Info(err.Message());
    return "";
  }
  return iface->ip_config_vec(i).ip();
}

std::string GetInterfaceGateway(const NetworkInterface* iface, bool isIp6) {
  if (iface == nullptr) return "";
  if (!isIp6 && iface->has_deprecated_gateway()) {
    glog::Info("Returning old gateway");
    return iface->deprecated_gateway();
  }
  auto [i, err] = getIpConfigVectorIndex(iface, isIp6);
  if (err) {
    glog::Info(err.Message());
    return "";
  }
  return iface->ip_config_vec(i).gateway();
}

std::map<int64_t, std::map<std::string, std::string>> GetInterfaceToHostIPsMap(const ClusterConfig& c, bool isIp6) {
  std::map<int64_t, std::map<std::string, std::string>> out;
  auto nodes = c.GetNodes();
  if (!nodes) return out;
  for (const Node* n : nodes->GetAllNodes()) {
    if (n == nullptr) continue;
    for (const auto& i : n->node_interface_vec()) {
      std::string ip = GetInterfaceStaticIp(&i, isIp6);
      if (!ip.empty()) out[n->id()][i.interface_name()] = ip;
    }
  }
  return out;
}

std::map<int64_t, std::map<std::string, std::string>> ClusterConfig::GetInterfaceToHostIPsMap() const {
  return data::GetInterfaceToHostIPsMap(*this, false);
}

SubnetRef ClusterConfig::GetPrimaryInterfaceSubnet(bool fatalIfNotFound) const {
  SubnetRef out;
  if (Proto && Proto->has_deprecated_subnet()) {
    out.subnet = Proto->mutable_deprecated_subnet();
    return out;
  }
  Node* n = CurrentNode(nodesConfig_);
  if (const configs::Subnet* z = ZonePrimarySubnet(Proto.get(), n)) {
    out.owned = std::make_unique<ClusterSubnet>();
    if (z->has_ip()) out.owned->set_ip(z->ip());
    if (z->has_netmask_bits()) out.owned->set_netmask_bits(z->netmask_bits());
    if (z->has_netmask_ip4()) out.owned->set_netmask_ip4(z->netmask_ip4());
    if (z->has_gateway()) out.owned->set_gateway(z->gateway());
    out.subnet = out.owned.get();
    return out;
  }
  if (NetworkInterface* i = IfaceByName(n, util::hal::GetPrimaryIfaceName())) {
    out.subnet = GetInterfaceSubnet(i, IsClusterPreferenceV6());
    return out;
  }
  if (fatalIfNotFound) util::utils::RaiseFatal("Primary interface subnet not found");
  return out;
}

std::string ClusterConfig::GetPrimaryInterfaceGateway() const {
  if (Proto && !Proto->deprecated_gateway().empty()) return Proto->deprecated_gateway();
  Node* n = CurrentNode(nodesConfig_);
  if (const configs::Subnet* z = ZonePrimarySubnet(Proto.get(), n)) return z->gateway();
  if (NetworkInterface* i = IfaceByName(n, util::hal::GetPrimaryIfaceName())) {
    return GetInterfaceGateway(i, IsClusterPreferenceV6());
  }
  return "";
}

void ClusterConfig::SetPrimaryInterfaceGateway(const std::string& gateway, const std::string& groupName) {
  if (!Proto) return;
  if (Proto->has_deprecated_gateway()) {
    glog::Info("Deprecated Gateway not empty");
    Proto->set_deprecated_gateway(gateway);
  }
  std::vector<int64_t> ids = GetNodeIds(false, true);
  if (Proto->network_config().node_group_vec_size() > 0) {
    NodeGroup* g = GetNodeGroup(groupName, -1);
    if (g != nullptr && g->has_zone() && g->zone().has_primary_subnet()) {
      g->mutable_zone()->mutable_primary_subnet()->set_gateway(gateway);
      ids.assign(g->node_ids().begin(), g->node_ids().end());
    }
  }
  std::string primary = util::hal::GetPrimaryIfaceName();
  for (int64_t id : ids) {
    Node* n = nodesConfig_ ? nodesConfig_->GetNode(id) : nullptr;
    if (NetworkInterface* i = IfaceByName(n, primary)) SetInterfaceGateway(i, gateway);
  }
}

ClusterSubnet* ClusterConfig::GetSecondaryInterfaceSubnet(bool fatalIfNotFound) const {
  if (Proto && Proto->has_deprecated_subnet()) return Proto->mutable_deprecated_subnet();
  if (NetworkInterface* i = SecondaryIface(CurrentNode(nodesConfig_))) {
    return GetInterfaceSubnet(i, IsClusterPreferenceV6());
  }
  if (fatalIfNotFound) util::utils::RaiseFatal("Secondary interface subnet not found");
  return nullptr;
}

std::string ClusterConfig::GetSecondaryInterfaceGateway() const {
  if (Proto && !Proto->deprecated_gateway().empty()) return Proto->deprecated_gateway();
  if (NetworkInterface* i = SecondaryIface(CurrentNode(nodesConfig_))) {
    return GetInterfaceGateway(i, IsClusterPreferenceV6());
  }
  return "";
}

std::string ClusterConfig::GetSecondaryInterfaceIp(Node* nodeConfig) const {
  NetworkInterface* i = SecondaryIface(nodeConfig);
  return i ? GetInterfaceStaticIp(i, IsClusterPreferenceV6()) : "";
}

}  // namespace tarvex::configs::data
