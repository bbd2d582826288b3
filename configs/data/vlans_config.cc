// The older single-value fields are read on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "configs/data/vlans_config.h"

#include "configs/converters/converters.h"
#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/netutils/netutils.h"
#include "util/utils/net_util.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {

std::string VlanIfaceName(const Vlan& v) {
  return util::hal::CreateCompatibleVlanIfaceName(
      v.has_interface_group() ? std::optional<std::string>(v.interface_group()) : std::nullopt,
      v.has_interface_name() ? std::optional<std::string>(v.interface_name()) : std::nullopt,
      v.has_vlan_tag() ? std::optional<int32_t>(v.vlan_tag()) : std::nullopt);
}

void VlansConfig::BuildIndex() {
  Reindex();
  globalTenantVlanIfaceNames_.clear();
  for (const Vlan* v : protoVec_) {
    if (v != nullptr && v->all_tenant_access()) globalTenantVlanIfaceNames_.push_back(VlanIfaceName(*v));
  }
}

std::vector<Vlan*> VlansConfig::GetAllGlobalVlansForTenants() const {
  std::vector<Vlan*> out;
  for (const auto& n : globalTenantVlanIfaceNames_) out.push_back(GetVlanByName(n));
  return out;
}

std::vector<Vlan*> VlansConfig::GetAllVlansForTenants() const {
  std::vector<Vlan*> out = GetAllGlobalVlansForTenants();
  for (const auto& [tenant, names] : Map<VlanTenantKey>()) {
    if (tenant.empty()) continue;
    for (const auto& n : names) out.push_back(GetVlanByName(n));
  }
  return out;
}

std::vector<Vlan*> VlansConfig::GetAllVlansForTenant(const std::string& tenantId) const {
  std::vector<Vlan*> out;
  for (const auto& n : List<VlanTenantKey>(tenantId)) out.push_back(GetVlanByName(n));
  return out;
}

std::vector<Vlan*> VlansConfig::GetAllVlansForTenantHierarchy(const std::string& tenantId) const {
  std::vector<Vlan*> out;
  for (const auto& [key, names] : Map<VlanTenantKey>()) {
    bool match = tenantId.empty() || (!key.empty() && key.compare(0, tenantId.size(), tenantId) == 0 &&
                                      key.size() >= tenantId.size());
    if (!match) continue;
    for (const auto& n : names) out.push_back(GetVlanByName(n));
  }
  return out;
}

std::vector<std::string> VlansConfig::GetAllVlanIps() const {
  std::vector<std::string> out;
  for (const auto& [ip, p] : Map<VlanIpKey>()) out.push_back(ip);
  return out;
}

std::vector<ClusterSubnet*> VlansConfig::GetAllVlanSubnets() const {
  std::vector<ClusterSubnet*> out;
  for (Vlan* v : protoVec_) {
    if (v == nullptr) continue;
    if (v->has_subnet()) {
      glog::Info("Returning old subnet");
      out.push_back(v->mutable_subnet());
      continue;
    }
    for (auto& s : *v->mutable_subnet_vec()) out.push_back(&s);
  }
  return out;
}

std::map<std::string, std::vector<std::string>> VlansConfig::GetVlanIfaceNameToIpsMap(
    const std::vector<std::string>& ips) const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& ip : ips) {
    const Vlan* v = GetVlanByIp(ip);
    if (v != nullptr) out[VlanIfaceName(*v)].push_back(ip);
  }
  return out;
}

util::errors::Result<Vlan*> VlansConfig::GetVlanContainingIp(const std::string& ip) const {
  auto addr = util::utils::ParseIP(ip);
  if (!addr) return {nullptr, util::errors::Error::New("Invalid IP specified.")};
  for (Vlan* v : protoVec_) {
    if (v == nullptr) continue;
    std::vector<const ClusterSubnet*> subnets;
    if (v->has_subnet()) {
      glog::Info("Returning old subnet");
      subnets.push_back(&v->subnet());
    } else {
      for (const auto& s : v->subnet_vec()) subnets.push_back(&s);
    }
    for (const ClusterSubnet* s : subnets) {
      auto [net, err] = converters::ConvertSubnetProtoToSubnet(s);
      if (err) {
        glog::Error(err.Message());
        continue;
      }
      if (net && net->Contains(*addr)) return {v, util::errors::Error()};
    }
  }
  return {nullptr, util::errors::Error()};
}

std::vector<Vlan*> VlansConfig::GetDeletedVlans(const std::vector<Vlan*>& earlier) const {
  std::vector<Vlan*> out;
  if (earlier.empty()) return out;
  VlansConfig old(earlier);
  old.BuildIndex();
  for (const auto& [name, p] : old.Map<VlanNameKey>()) {
    if (!Position<VlanNameKey>(name).second) out.push_back(old.protoVec_[p]);
  }
  return out;
}

void VlansConfig::UpdateVlan(Vlan* vlan) {
  if (vlan == nullptr) util::utils::RaiseFatal("UpdateVlan: proto is nil");
  UpdateVlanList({vlan});
}

void VlansConfig::UpdateVlan(std::unique_ptr<Vlan> vlan) {
  if (vlan == nullptr) util::utils::RaiseFatal("UpdateVlan: proto is nil");
  UpdateVlan(Adopt(std::move(vlan)));
}

void VlansConfig::UpdateVlanList(const std::vector<Vlan*>& list) {
  if (list.empty()) util::utils::RaiseFatal("UpdateVlanList: protolist is empty");
  for (Vlan* v : list) {
    if (v != nullptr) ReplaceOrAppend<VlanNameKey>(v);
  }
  BuildIndex();
}

bool VlansConfig::DeleteVlan(const std::string& name) {
  auto [p, ok] = Position<VlanNameKey>(name);
  if (!ok) return false;
  EraseAt(p);
  BuildIndex();
  return true;
}

std::unique_ptr<Vlan> VlansConfig::CreateVlanConfigWithClusterVips(
    const std::string& hostname, const std::vector<std::string>& vips, const std::string& gateway,
    const std::string& subnetIp, const std::string& netmaskIp4, int32_t netmaskBits,
    const std::string& ifaceGroupName, int32_t ifaceGroupId, int32_t vlanId) {
  auto v = std::make_unique<Vlan>();
  v->set_vlan_tag(vlanId);
  v->set_interface_group(ifaceGroupName + "." + std::to_string(vlanId));
  auto [table, err] = util::netutils::CalculateRouteTableId(std::to_string(ifaceGroupId), vlanId);
  v->set_rt_table_id(table);
  for (const auto& ip : vips) v->add_ip_vec(ip);
  ClusterSubnet s;
  s.set_ip(subnetIp);
  if (util::utils::IsIPv6(subnetIp)) {
    s.set_netmask_bits(netmaskBits);
  } else {
    s.set_netmask_ip4(netmaskIp4);
  }
  SetSubnet(v.get(), &s);
  SetGateway(v.get(), gateway);
  v->set_hostname(hostname);
  return v;
}

util::errors::Result<int> getSubnetVectorIndex(const Vlan* vlan, bool ipv6) {
  if (vlan != nullptr) {
    for (int i = 0; i < vlan->subnet_vec_size(); ++i) {
      const auto& s = vlan->subnet_vec(i);
      bool v6 = s.has_ip() && util::utils::IsIPv6(s.ip());
      if (v6 == ipv6) return {i, util::errors::Error()};
    }
  }
  return {-1, util::errors::Error::New(std::string("Subnet not found. Ipv6 ") + (ipv6 ? "true" : "false"))};
}

void SetSubnet(Vlan* vlan, const ClusterSubnet* subnet) {
  if (vlan == nullptr || subnet == nullptr || !subnet->has_ip()) return;
  auto [i, err] = getSubnetVectorIndex(vlan, util::utils::IsIPv6(subnet->ip()));
  if (err) {
    glog::Infoln("Creating new index for subnet", subnet->ip());
    vlan->add_subnet_vec()->CopyFrom(*subnet);
    return;
  }
  glog::Infoln("Updating subnet", subnet->ip(), "at index", i);
  vlan->mutable_subnet_vec(i)->CopyFrom(*subnet);
}

util::errors::Result<int> getGatewayVectorIndex(const Vlan* vlan, bool ipv6) {
  if (vlan != nullptr) {
    for (int i = 0; i < vlan->gateway_vec_size(); ++i) {
      if (util::utils::IsIPv6(vlan->gateway_vec(i)) == ipv6) return {i, util::errors::Error()};
    }
  }
  return {-1, util::errors::Error::New(std::string("Gateway not found. Ipv6 ") + (ipv6 ? "true" : "false"))};
}

void SetGateway(Vlan* vlan, const std::string& gateway) {
  if (vlan == nullptr || gateway.empty()) return;
  auto [i, err] = getGatewayVectorIndex(vlan, util::utils::IsIPv6(gateway));
  if (err) {
    glog::Infoln("Creating new index for gateway", gateway);
    vlan->add_gateway_vec(gateway);
    return;
  }
  glog::Infoln("Updating gateway", gateway, "at index", i);
  vlan->set_gateway_vec(i, gateway);
}

}  // namespace tarvex::configs::data
