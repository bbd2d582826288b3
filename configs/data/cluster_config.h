// A fetched cluster configuration message with its version: typed,
// indexed views over its record lists and the queries over them.
//
// The object refers to the caller's message and changes it in place. A
// Get operation hands out the object's current view; the view works on its
// own list of pointers into the message, and the matching Update operation
// moves that list into the message's field (records the view was handed
// become the message's; records it dropped are freed then) and builds a
// fresh view. Misuse and broken invariants raise util::utils::FatalError.
#ifndef CONFIGS_DATA_CLUSTER_CONFIG_H_
#define CONFIGS_DATA_CLUSTER_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/bulletin.h"
#include "configs/data/chassis_config.h"
#include "configs/data/cluster_partition_config.h"
#include "configs/data/disks_config.h"
#include "configs/data/interface_config.h"
#include "configs/data/interface_group_config.h"
#include "configs/data/kms_config.h"
#include "configs/data/node_group_config.h"
#include "configs/data/nodes_config.h"
#include "configs/data/proxy_servers_config.h"
#include "configs/data/remote_clusters_config.h"
#include "configs/data/view_box_config.h"
#include "configs/data/vlans_config.h"
#include "util/errors/error.h"

namespace tarvex::configs::data {

using StorageTier = ClusterConfigProto_StorageTier;

// A kind of storage medium (0 PCIeSSD ... 4 RESERVED).
using DiskType = int;
// The tier name of the disk type; fatal "Invalid disk type." otherwise.
std::string ConvertDiskTypeToString(DiskType t);
// Builds the tier of the type, over the message's like-named tier, and
// appends it to tiers.
void addStorageTier(const ClusterConfigProto& m, DiskType t, bool enableSoftwareEncryption,
                    bool enableHardwareEncryption, bool hardwareEncryptionCapability,
                    std::vector<StorageTier>* tiers);

// The prefix length of a subnet record (netmask_bits, else its dotted mask;
// 0 for none or an invalid mask).
int32_t GetSubnetMaskBits(const ClusterConfigProto_Subnet* subnet);

// Kinds of address of GetClusterIps, as a mask.
inline constexpr uint8_t kClusterIpNode = 1;          // the node's ip
inline constexpr uint8_t kClusterIpOtherIfaces = 2;   // static IPs of its other interfaces
inline constexpr uint8_t kClusterIpVlanVips = 4;      // every VLAN's addresses
inline constexpr uint8_t kClusterIpIpmi = 8;          // the node's ipmi_ip
inline constexpr uint8_t kClusterIpPrimaryIface = 16; // static IP of its primary interface
inline constexpr uint8_t kClusterIpAll = 31;

// A principal found in the message, or one made that the caller files
// (owned until then).
struct QosPrincipalRef {
  ClusterConfigProto_QoSPrincipal* principal = nullptr;
  std::unique_ptr<ClusterConfigProto_QoSPrincipal> owned;
};

class ClusterConfig {
 public:
  ClusterConfig(std::shared_ptr<ClusterConfigProto> proto, int64_t version);

  std::shared_ptr<ClusterConfigProto> Proto;
  int64_t Version = 0;

  bool Exists() const { return Proto != nullptr && Version >= 0; }
  // Rebuilds both maps and every view from the message.
  void BuildIndex();
  // A deep copy (unknown fields kept), indexed anew.
  std::shared_ptr<ClusterConfig> Clone() const;
  ClusterConfigProto* GetProto() const { return Proto.get(); }

  std::shared_ptr<NodesConfig> GetNodes() const { return nodesConfig_; }
  void UpdateNodes(const std::shared_ptr<NodesConfig>& nodes);
  std::shared_ptr<DisksConfig> GetDisks() const { return disksConfig_; }
  void UpdateDisks(const std::shared_ptr<DisksConfig>& disks);
  std::shared_ptr<DisksConfig> GetMigratableDisks() const { return migratableDisksConfig_; }
  void UpdateMigratableDisks(const std::shared_ptr<DisksConfig>& disks);
  std::shared_ptr<ClusterPartitionsConfig> GetClusterPartitions() const;
  void UpdateClusterPartitions(const std::shared_ptr<ClusterPartitionsConfig>& partitions);
  std::shared_ptr<ViewBoxesConfig> GetViewBoxes() const;
  void UpdateViewBoxes(const std::shared_ptr<ViewBoxesConfig>& viewBoxes);
  std::shared_ptr<KmsConfig> GetKmsConfigs() const;
  void UpdateKmsConfigs(const std::shared_ptr<KmsConfig>& kms);
  std::shared_ptr<ChassisConfig> GetChassis() const;
  void UpdateChassis(const std::shared_ptr<ChassisConfig>& chassis);
  std::shared_ptr<RemoteClustersConfig> GetRemoteClusters() const;
  void UpdateRemoteClusters(const std::shared_ptr<RemoteClustersConfig>& remote);
  std::shared_ptr<ProxyServersConfig> GetProxyServers() const;
  void UpdateProxyServers(const std::shared_ptr<ProxyServersConfig>& proxies);
  std::shared_ptr<VlansConfig> GetVlans() const;
  void UpdateVlans(const std::shared_ptr<VlansConfig>& vlans);
  std::shared_ptr<BulletinBoard> GetBulletin() const;
  void UpdateBulletin(const std::shared_ptr<BulletinBoard>& bulletin);

  // Of the message's own node list (not the view's).
  std::string GetNodeSoftwareVersion(int64_t nodeId) const;
  int64_t GetClusterId() const { return Proto ? Proto->cluster_id() : 0; }
  int64_t GetClusterIncarnationId() const { return Proto ? Proto->cluster_incarnation_id() : 0; }
  std::string GetClusterName() const;
  bool GetTurboMode() const;
  bool IsClusterPreferenceV6() const;

  // Disks.
  bool IsDiskAutoMigratable(const Disk& disk) const;
  void MoveCloudDisksAwayFromNode(int64_t nodeId);
  // Chassis.
  void MaybeRemoveEmptyChassis();
  util::errors::Error ValidateChassisCorrectness() const;
  // Partitions.
  std::vector<std::string> GetVipsFromAllPartitions() const;
  int64_t GetClusterPartitionMaxCapacityInBytes(int64_t partitionId) const;
  // VLANs.
  Vlan* GetVlanByName(const std::string& name) const { return GetVlans()->GetVlanByName(name); }
  // Appends the VLAN of the local primary interface group unless it has one.
  void CreatePrimaryVlanVec(const std::string& hostname, const std::vector<std::string>& vips);
  // Drops the VLANs whose interface group is one of the names.
  void RemoveVlanVecBasedOnIfaceGroups(const std::vector<std::string>& removedIfaceGroupNames);
  // Ids of the partitions one of whose VLAN addresses belongs to the VLAN.
  std::vector<int64_t> GetPartitionsUsingVlan(const std::string& vlanIfaceName) const;

  // Interface addresses of the local node's primary and secondary
  // interfaces. The primary subnet may be a new record (from the node's
  // zone group), which the result then holds.
  std::map<int64_t, std::map<std::string, std::string>> GetInterfaceToHostIPsMap() const;
  SubnetRef GetPrimaryInterfaceSubnet(bool fatalIfNotFound) const;
  std::string GetPrimaryInterfaceGateway() const;
  void SetPrimaryInterfaceGateway(const std::string& gateway, const std::string& groupName);
  ClusterSubnet* GetSecondaryInterfaceSubnet(bool fatalIfNotFound) const;
  std::string GetSecondaryInterfaceGateway() const;
  std::string GetSecondaryInterfaceIp(Node* nodeConfig) const;

  // Cluster subnets, IPMI addresses, VIPs and DNS servers.
  ClusterSubnet* GetClusterSubnetById(int32_t id) const;
  int GetSubnetIdxForComponent(int32_t component) const;
  // Every subnet the cluster uses, duplicates kept; the subnets of the
  // excluded interface group's VLANs remove their equals from the list.
  SubnetList GetAllSubnets(const std::optional<std::string>& excludeIfaceGroupName, bool excludeClusterSubnetVec,
                           const std::optional<std::string>& excludeInterfaceWithStaticIp,
                           bool excludeIpmiSubnet) const;
  std::vector<std::string> GetAllIpmiIps() const;
  // Addresses of the kinds of the mask; interface IPs of the family asked.
  std::vector<std::string> GetClusterIps(uint8_t mode) const;
  std::vector<std::string> GetClusterIPsWithPreference(uint8_t mode, bool isIP6) const;
  std::vector<std::string> GetAllClusterIps() const;
  std::vector<std::string> GetVipsByInterface(const std::string& interfaceName) const;
  std::vector<std::string> GetDnsServers(int64_t nodeId) const;
  std::optional<std::vector<std::string>> GetLocalNodeDnsServers() const;
  void UpdateLocalNodeDnsServers(const std::vector<std::string>& dnsServers);

  // Interface groups.
  std::pair<InterfaceGroup*, bool> GetInterfaceGroup(const std::string& name) const {
    return data::GetInterfaceGroup(Proto.get(), -1, name);
  }
  std::pair<InterfaceGroup*, bool> GetInterfaceGroupById(int32_t groupId) const {
    return data::GetInterfaceGroup(Proto.get(), groupId, "");
  }
  std::pair<InterfaceGroup*, bool> GetInterfaceGroupFromNodeIface(int64_t nodeId, const std::string& ifaceName) const {
    return data::GetInterfaceGroupFromNodeIface(Proto.get(), nodeId, ifaceName);
  }
  int32_t GetInterfaceGroupMtu(int32_t groupId, const std::string& groupName) const {
    return data::GetInterfaceGroupMtu(Proto.get(), groupId, groupName);
  }
  int32_t GetInterfaceGroupBondingMode(int32_t groupId, const std::string& groupName) const {
    return data::GetInterfaceGroupBondingMode(Proto.get(), groupId, groupName);
  }
  NetworkInterface* GetNodeInterface(int64_t nodeId, const std::string& groupName) const {
    return data::GetNodeInterface(Proto.get(), nodeId, groupName);
  }
  std::map<int32_t, std::map<std::string, std::string>> GetInterfaceGroupToInterfaceMap() const {
    return data::GetInterfaceGroupToInterfaceMap(Proto.get());
  }
  std::map<int64_t, std::map<std::string, std::string>> GetNodeInterfaceGroupToInterfaceMap() const {
    return data::GetNodeInterfaceGroupToInterfaceMap(Proto.get());
  }
  std::map<int64_t, ClusterConfigProto_ProductModel> GetNodeIDProductModelMap() const {
    return nodesConfig_ ? nodesConfig_->GetNodeIDProductModelMap() : std::map<int64_t, ClusterConfigProto_ProductModel>{};
  }
  InterfaceGroup* GetLocalPrimaryInterfaceGroup() const;
  InterfaceGroup* GetPrimaryInterfaceGroup(int64_t nodeId) const;
  std::vector<InterfaceGroup*> GetAllPrimaryInterfaceGroups() const;
  NodeGroup* GetZoneGroupFromInterfaceGroup(const std::string& ifaceGroupName) const;
  std::string GetInterfaceGroupNodeInterfaceName(int32_t ifaceGrpID, int64_t nodeID, int32_t productModel) const;
  std::vector<std::string> RemoveNodeFromInterfaceGroup(int64_t nodeId) {
    return RemoveNodeFromInterfaceGroups(Proto.get(), nodeId);
  }

  // NFS shares and fencing.
  std::map<int64_t, Disk*> GetAllNfsSharesMap() const;
  std::map<int64_t, Disk*> GetNodeNfsSharesMap(int64_t nodeId) const;
  void MigrateNfsSharesAwayFromNode(int64_t nodeId);
  void MigrateNfsShare(const Disk& srcDiskProto, int64_t dstNodeId);
  void FenceOffPendingUnmountNodes(int64_t diskId);
  void MaybeRemoveNodeFromAllFencingState(int64_t nodeId);

  // Node types and app resources.
  std::vector<std::string> GetProductModelsInCluster() const;
  std::string GetNodeType(int64_t nodeId) const;
  int32_t GetNodeCpuMillicoresForApps(int64_t nodeId) const;
  int64_t GetNodeMemoryBytesForApps(int64_t nodeId) const;
  int32_t GetNodeCpuMillicoresForTarvexServices(int64_t nodeId) const;
  int64_t GetNodeMemoryBytesForTarvexServices(int64_t nodeId) const;
  bool IsAppNode(int64_t nodeId) const;
  bool IsNodeUpgrading(int64_t nodeId) const;
  std::vector<int64_t> GetNodeIds(bool includeMarkedForRemoval, bool includeAppNodes) const;
  std::vector<int64_t> GetChassisIds(bool includeMarkedForRemoval, bool includeAppNodes) const;
  std::vector<int64_t> GetAppNodesInClusterPartition(int64_t partitionId) const;
  util::errors::Result<bool> IsMarketplaceAppModeDisabled() const;
  util::errors::Result<bool> IsAppModeDisabled() const;
  bool IsClusterMerrow() const;

  // Storage tiers.
  void InitializeStorageTierInfo(bool enableSoftwareEncryption, bool enableHardwareEncryption,
                                 bool hardwareEncryptionCapability);
  google::protobuf::RepeatedPtrField<StorageTier>* GetStorageTiers() const;
  StorageTier* GetStorageTierByDiskType(DiskType t) const;

  // Node groups and static routes.
  NodeGroup* GetNodeGroup(const std::string& name, int32_t id) const {
    return data::GetNodeGroup(Proto.get(), name, id);
  }
  std::vector<NodeGroup*> GetNodeGroups(int32_t type) const { return data::GetNodeGroups(Proto.get(), type); }
  NodeGroup* GetNodeGroupForGivenNode(int32_t type, int64_t nodeId) const {
    return data::GetNodeGroupForGivenNode(Proto.get(), type, nodeId);
  }
  void RemoveNodeFromNodeGroup(int64_t nodeId) { RemoveNodeFromNodeGroups(Proto.get(), nodeId); }
  RouteList GetAllStaticRoutes() const { return GetStaticRoutes(Proto.get(), -1); }
  RouteList GetLocalStaticRoutes() const;
  void AddStaticRoute(const RouteConfig& route, const std::string& groupName) {
    data::AddStaticRoute(Proto.get(), route, groupName);
  }
  void DeleteStaticRoute(const RouteConfig& route, const std::string& groupName) {
    data::DeleteStaticRoute(Proto.get(), route, groupName);
  }
  void ClearAllStaticRoutes() { data::ClearAllStaticRoutes(Proto.get()); }
  // The destination of each route (absent where a route has none).
  std::vector<const configs::Subnet*> GetAllRoutesDestSubnets(const RouteList& routes) const;
  // The first route whose destination holds the address; the list keeps
  // converted routes alive.
  util::errors::Result<RouteConfig*> GetStaticRouteContainingIp(const std::string& ip, RouteList* routes) const;
  // The first VLAN one of whose subnets holds the address.
  util::errors::Result<Vlan*> GetVlanContainingIp(const std::string& ip) const;

  // QoS principals.
  ClusterConfigProto_QoSPrincipal* FindQoSPrincipalById(std::optional<int64_t> principalId) const;
  ClusterConfigProto_QoSPrincipal* FindQoSPrincipalByName(const std::optional<std::string>& name) const;
  int GetQoSPrincipalIndex(int64_t principalId) const;
  QosPrincipalRef FindOrCreateQosPrincipal(int64_t id, const std::string& name, int32_t priority,
                                           int32_t weight) const;
  void MaybeCreateDefaultQoSMappings();

  // Defaults a configuration gains after an upgrade.
  void MaybeDisableReverseTunnel();
  void MaybeConfigClusterAuditLogging();
  void MaybeConfigFilerAuditLogging();
  void MaybeConfigIdpConfig();
  void MaybeConfigZqkConfig();
  void MaybeInitializeOtherConfigs(bool haveAllNodesUpgraded);
  void PopulateTopicToMetadataMap();
  void UpdateClusterAuditRecordsRetentionPeriod(int32_t retentionPeriodDays);
  std::vector<ClusterConfigProto_PureFlashbladeInfo*> GetRegisteredFlashBladeInfo() const;
  util::errors::Result<int> getLargestFreeNTPKeyID() const;
  util::errors::Error ConfigureNTPMasterAuth();
  util::errors::Result<bool> CheckAndUpdateNTPMasterAuth();

  const std::unordered_map<std::string, StorageTier*>& StorageTierMap() const { return storageTierMap_; }
  const std::unordered_map<int32_t, ClusterSubnet*>& SubnetIdMap() const { return subnetIdMap_; }

  // {"proto": <message>, "version": <n>}; the views are not written.
  util::errors::Result<std::string> MarshalJson() const;
  util::errors::Error UnmarshalJson(const std::string& text);

 private:
  // Takes a record out of disk_vec without freeing it.
  std::unique_ptr<Disk> ReleaseFromDiskVec(Disk* d);

  std::shared_ptr<NodesConfig> nodesConfig_;
  std::shared_ptr<DisksConfig> disksConfig_;
  std::shared_ptr<DisksConfig> migratableDisksConfig_;
  std::shared_ptr<BulletinBoard> bulletinBoard_;
  std::shared_ptr<ClusterPartitionsConfig> clusterPartitionsConfig_;
  std::shared_ptr<ViewBoxesConfig> viewBoxesConfig_;
  std::shared_ptr<KmsConfig> kmsConfig_;
  std::shared_ptr<ChassisConfig> chassisConfig_;
  std::shared_ptr<RemoteClustersConfig> remoteClustersConfig_;
  std::shared_ptr<ProxyServersConfig> proxyServersConfig_;
  std::shared_ptr<VlansConfig> vlansConfig_;
  std::unordered_map<std::string, StorageTier*> storageTierMap_;
  std::unordered_map<int32_t, ClusterSubnet*> subnetIdMap_;
};

// Makes and indexes the object; a message without network_config gains an
// empty one.
std::shared_ptr<ClusterConfig> NewClusterConfig(std::shared_ptr<ClusterConfigProto> proto, int64_t version);

// The forms that accept an absent object.
bool Exists(const ClusterConfig* c);
std::shared_ptr<ClusterConfig> Clone(const ClusterConfig* c);
ClusterConfigProto* GetProto(const ClusterConfig* c);
std::shared_ptr<NodesConfig> GetNodes(const ClusterConfig* c);
std::shared_ptr<DisksConfig> GetDisks(const ClusterConfig* c);
std::shared_ptr<DisksConfig> GetMigratableDisks(const ClusterConfig* c);
int64_t GetClusterId(const ClusterConfig* c);
int64_t GetClusterIncarnationId(const ClusterConfig* c);

// The plain text of a protected, base64-encoded key; empty (and an error
// line without the text) when it does not decode.
std::string DeORtKey(const std::string& key);
// One of the support server's built-in host names.
bool IsValidSupportServerV2Hostname(const std::string& hostname);

// Registers the flags of the configuration packages (safe to call again).
void RegisterConfigDataFlags();

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_CLUSTER_CONFIG_H_
