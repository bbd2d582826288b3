// VLANs of a cluster configuration, by VLAN interface name, address and
// tenant.
#ifndef CONFIGS_DATA_VLANS_CONFIG_H_
#define CONFIGS_DATA_VLANS_CONFIG_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"
#include "util/errors/error.h"

namespace tarvex::configs::data {

using Vlan = ClusterConfigProto_Vlan;
using ClusterSubnet = ClusterConfigProto_Subnet;

// The name a VLAN is known by (interface group, else interface and tag).
std::string VlanIfaceName(const Vlan& v);

struct VlanNameKey {
  using Key = std::string;
  template <class E>
  static void Keys(const Vlan& r, E&& emit) { emit(VlanIfaceName(r)); }
};
struct VlanIpKey {
  using Key = std::string;
  template <class E>
  static void Keys(const Vlan& r, E&& emit) {
    for (const auto& ip : r.ip_vec()) emit(ip);
  }
};
struct VlanTenantKey {
  using Key = std::string;
  using Value = std::string;
  template <class E>
  static void Keys(const Vlan& r, E&& emit) { emit(r.tenant_id()); }
  static std::string ValueOf(const Vlan& r, size_t) { return VlanIfaceName(r); }
};

class VlansConfig : public SubView<Vlan, ByPosition<VlanIpKey>, ByPosition<VlanNameKey>, ByList<VlanTenantKey>> {
 public:
  using SubView::SubView;
  void BuildIndex();

  Vlan* GetVlanByIp(const std::string& ip) const { return Find<VlanIpKey>(ip); }
  Vlan* GetVlanByName(const std::string& name) const { return Find<VlanNameKey>(name); }
  std::vector<Vlan*>& GetAllVlans() { return protoVec_; }
  std::vector<Vlan*> GetAllGlobalVlansForTenants() const;
  std::vector<Vlan*> GetAllVlansForTenants() const;
  std::vector<Vlan*> GetAllVlansForTenant(const std::string& tenantId) const;
  const std::vector<std::string>& GetVlanIfaceNamesForTenant(const std::string& tenantId) const {
    return List<VlanTenantKey>(tenantId);
  }
  std::vector<Vlan*> GetAllVlansForTenantHierarchy(const std::string& tenantId) const;
  std::vector<std::string> GetAllVlanIps() const;
  std::vector<ClusterSubnet*> GetAllVlanSubnets() const;
  std::map<std::string, std::vector<std::string>> GetVlanIfaceNameToIpsMap(const std::vector<std::string>& ips) const;
  // The first VLAN in list order with a subnet holding the address; absent
  // and no error when none does, an error when the text is no address.
  util::errors::Result<Vlan*> GetVlanContainingIp(const std::string& ip) const;
  std::vector<Vlan*> GetDeletedVlans(const std::vector<Vlan*>& earlier) const;
  void UpdateVlan(Vlan* vlan);
  void UpdateVlan(std::unique_ptr<Vlan> vlan);
  void UpdateVlanList(const std::vector<Vlan*>& list);
  bool DeleteVlan(const std::string& name);

  static std::unique_ptr<Vlan> CreateVlanConfigWithClusterVips(
      const std::string& hostname, const std::vector<std::string>& vips, const std::string& gateway,
      const std::string& subnetIp, const std::string& netmaskIp4, int32_t netmaskBits,
      const std::string& ifaceGroupName, int32_t ifaceGroupId, int32_t vlanId);

 private:
  std::vector<std::string> globalTenantVlanIfaceNames_;
};

util::errors::Result<int> getSubnetVectorIndex(const Vlan* vlan, bool ipv6);
void SetSubnet(Vlan* vlan, const ClusterSubnet* subnet);
util::errors::Result<int> getGatewayVectorIndex(const Vlan* vlan, bool ipv6);
void SetGateway(Vlan* vlan, const std::string& gateway);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_VLANS_CONFIG_H_
