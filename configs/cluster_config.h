// One version of the cluster configuration with its lookup indexes and the
// queries over them, for the services of the deployment tool's node
// libraries (the coordination service and its client, the feature enabler).
// The command-line programs read the configuration through
// configs/data/cluster_config.h instead.
//
// Building the indexes is the validation: the constructor ends the process
// on an inconsistent configuration (duplicate ids, dangling references,
// impossible storage policies, an address configured twice), so an object
// that exists is consistent. Validate runs the same code and returns the
// refusal text instead, for a caller that must judge a candidate.
//
// Objects are made with std::make_shared and handed out as shared pointers;
// once built they are read-only and any number of threads may query one at
// the same time. Returned pointers point into the wrapped message and live
// as long as the object. Ids are int64; an id the configuration does not
// hold gives the query's not-found value (-1, null, false, empty). The
// destructor mutes callback_muter_ and waits for callbacks already running.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "configs/cluster_config.pb.h"
#include "open_util/net/ip6_address.h"
#include "open_util/thread/callback_muter.h"
#include "util/base/universal_id.h"

DECLARE_int64(config_min_blob_brick_size);
DECLARE_int64(config_max_blob_brick_size);
DECLARE_bool(config_skip_primary_interface_check);
DECLARE_double(config_hetero_cluster_node_capacity_max_ratio);
DECLARE_int64(config_memory_bytes_threshold_for_app_node_designation);
DECLARE_int32(config_cpu_millicores_threshold_for_app_node_designation);
DECLARE_int32(config_min_apps_cpu_reservation_for_app_node_designation);
DECLARE_int32(config_min_apps_memory_reservation_for_app_node_designation);
DECLARE_bool(config_vlan_lookup_use_config_routing_table);
DECLARE_bool(config_enable_node_apps_resource_reservations);
DECLARE_int32(cloud_chunk_file_desired_size);
DECLARE_int32(cloud_chunk_file_maximum_size);
DECLARE_int32(max_chunks_per_cloud_chunk_file_of_desired_size);
DECLARE_int32(cloud_chunk_file_compression_factor);
DECLARE_bool(config_enable_self_compression_disk_support);
DECLARE_double(config_self_compression_disk_smoothing_factor);
DECLARE_string(pellix_primary_interface_group_name);
DECLARE_string(pellix_secondary_interface_group_name);
DECLARE_string(pellix_primary_interface_name);
DECLARE_string(pellix_secondary_interface_name);
DECLARE_string(pellix_loopback_interface_name);
DECLARE_bool(use_ecmp_hostname_for_view_box);
DECLARE_bool(use_ecmp_vips_as_primary_vips);
DECLARE_bool(is_cluster_config_on_trevan);
DECLARE_bool(cluster_config_use_actual_ip_in_unit_test_mode);
DECLARE_bool(config_simulate_veza_in_tests);

namespace tarvex {
class ZeroCopyBuffer;
namespace zentor {
// zentor/base/error.proto's ErrorProto::Type.
enum ErrorProto_Type : int;
namespace client {
class ClientInterface;
}  // namespace client
}  // namespace zentor
}  // namespace tarvex

namespace tarvex::configs {

class Subnet;
class RouteConfig;

class ClusterConfig {
 public:
  using Ptr = std::shared_ptr<ClusterConfig>;
  using PtrConst = std::shared_ptr<const ClusterConfig>;

  // A cloud domain with the vault that lists it.
  struct CloudDomain {
    const ClusterConfigProto_Vault_CloudDomain* cloud_domain = nullptr;
    int64_t vault_id = -1;
    // The vault's tenants, shared by all its domains.
    std::shared_ptr<const std::unordered_set<std::string>> tenant_id_set;
  };

  // The medium of a disk, from its tier's name; 0 is none.
  enum DiskType : int { kSSD = 1, kHDD = 2, kCloud = 3 };

  enum NodeType : int {
    kUnknownNode = 0,
    kStorageNode = 1,
    kAllFlashNode = 2,
    kAppNode = 3,
    kRoboNode = 4,
    kPureNode = 5,
  };

  using QoSContextPtr = std::shared_ptr<const ClusterConfigProto_QoSMapping_QoSContext>;
  struct QoSContextHash {
    size_t operator()(const QoSContextPtr& c) const;
  };
  struct QoSContextEqual {
    bool operator()(const QoSContextPtr& a, const QoSContextPtr& b) const;
  };
  struct PairHash {
    size_t operator()(const std::pair<int64_t, int64_t>& p) const;
  };
  struct UidEqual {
    bool operator()(const std::shared_ptr<const UniversalIdProto>& a,
                    const std::shared_ptr<const UniversalIdProto>& b) const;
  };

  // One VLAN interface's answer; null stands for none.
  struct VlanEndpointInfo {
    int32_t vlan_id = -1;
    std::string hostname;
    std::vector<std::string> ip_vec;
    bool is_default_route = false;
  };

  // 'proto' may be null: the object then has empty indexes. Ends the process
  // on an inconsistent configuration or a negative version.
  ClusterConfig(std::string zentor_key, std::shared_ptr<const ClusterConfigProto> proto,
                int64_t zentor_version);
  ~ClusterConfig();
  ClusterConfig(const ClusterConfig&) = delete;
  ClusterConfig& operator=(const ClusterConfig&) = delete;

  // Builds the object as the constructor does; returns the text the
  // constructor would end the process with, empty for a consistent one.
  static std::string Validate(std::shared_ptr<const ClusterConfigProto> proto,
                              int64_t zentor_version);

  // ---- The configuration in the coordination service. The value of one
  // key is the serialized message; every call starts one client operation
  // and returns at once; completions and notifications run on the client's
  // callback thread. A stored value that does not parse is logged and
  // treated as absent. The client must outlive the call. Defined in
  // zentor/client/cluster_config_zentor.cc (the floor that knows the
  // client): callers link zentor_client.
  using ZentorDoneCb = std::function<void(zentor::ErrorProto_Type)>;
  // A new object from the stored value: kNoError with it, or the look-up's
  // code (kNonExistent) with null.
  static void LoadFromZentor(zentor::client::ClientInterface* client, const std::string& key,
                             std::function<void(zentor::ErrorProto_Type, Ptr)> done_cb);
  // Reloads this object from zentor_key(): kNoError replaces the message
  // and rebuilds the indexes; kNonExistent keeps them; the version is the
  // stored one either way. No query may run on the object meanwhile. When
  // the object is destroyed first, done_cb gets kRetry.
  void LoadFromZentor(zentor::client::ClientInterface* client, ZentorDoneCb done_cb);
  // Compare-and-set write: the object carries the version the value will
  // have, so the write expects zentor_version() - 1.
  void WriteToZentor(zentor::client::ClientInterface* client, ZentorDoneCb done_cb,
                     bool writer_writes_unique_data) const;
  // Compare-and-set delete at zentor_version().
  void DeleteFromZentor(zentor::client::ClientInterface* client, ZentorDoneCb done_cb) const;
  // Calls cb with a new object on every change of the key after
  // known_version (-1: the stored value at once); returns the watch id.
  static int64_t WatchZentor(zentor::client::ClientInterface* client,
                             std::function<void(PtrConst)> cb, std::string key,
                             int64_t known_version);
  static void CancelZentorWatch(zentor::client::ClientInterface* client, int64_t watch_id);

  const std::shared_ptr<const ClusterConfigProto>& cluster_config_proto() const {
    return cluster_config_proto_;
  }
  const std::string& zentor_key() const { return zentor_key_; }
  int64_t zentor_version() const { return zentor_version_; }
  bool is_hetero_cluster() const { return is_hetero_cluster_; }
  const std::string& primary_iface() const { return primary_iface_; }
  const std::string& primary_iface_base() const { return primary_iface_base_; }
  int32_t primary_iface_vlan_id() const { return primary_iface_vlan_id_; }

  // ---- Nodes, editions and upgrades.
  bool IsLocalUid(const UniversalIdProto& uid) const;
  UniversalIdProto GetLocalUid(int64_t object_id) const;
  bool AreOstrelMorvaneConstituentIdsInitialized() const;
  bool IsUpgradeOpScheduled() const;
  bool IsRestartServicesOpScheduled() const;
  bool ClusterUpgradeInProgress() const;
  int GetDiskType(int64_t disk_id) const;
  bool IsNodeUpgrading(int64_t node_id) const;
  bool IsNodeInMaintenanceMode(int64_t node_id) const;
  bool HasCloudNode() const;
  bool HasVirtualNode() const;
  bool IsVirtualNode(int64_t node_id) const;
  bool IsVirtualEditionNode(int64_t node_id) const;
  bool IsVirtualROBONode(int64_t node_id) const;
  bool IsXLargeCloudEditionCluster() const;
  bool IsAWSOrAzureCE() const;
  bool IsAWSCE() const;
  bool IsAzureCE() const;
  bool IsGCPCE() const;
  bool IsNextGenCE() const;
  bool IsCorvathVariant() const;
  bool IsClusterConfigInTestMode() const;
  int64_t GetCurrentNodeId();
  std::string GetChassisSerial(int64_t chassis_id) const;
  std::string GetNodeHostname(int64_t node_id) const;
  std::string GetDefaultNodeHostname(const int64_t& chassis_id, const uint32_t& slot) const;
  int32_t GetNodeCpuMillicoresForApps(int64_t node_id) const;
  int32_t GetNodeCpuMillicoresForTarvexServices(int64_t node_id) const;
  int64_t GetNodeMemoryBytesForApps(int64_t node_id) const;
  int64_t GetNodeMemoryBytesForTarvexServices(int64_t node_id) const;
  NodeType GetNodeType(int64_t node_id) const;
  bool IsAppNode(int64_t node_id) const;
  bool IsPureNode(int64_t node_id) const;
  int64_t GetNodeCount(bool exclude_app_nodes) const;

  // ---- View boxes, vaults, cloud domains and KMS.
  bool IsViewBoxPresent(int64_t view_box_id) const;
  bool IsCADViewBox(int64_t view_box_id) const;
  static bool IsInternalViewBox(const ClusterConfigProto_ViewBox& view_box);
  int64_t GetAuxiliaryViewBoxId(int64_t view_box_id,
                                ClusterConfigProto_ViewBox_AuxiliaryViewBoxInfo_Type type) const;
  const ClusterConfigProto_ViewBox* GetCADViewboxForCADMetadataViewbox(int64_t view_box_id) const;
  int64_t GetCloudDomainIdForViewBox(int64_t view_box_id, bool use_cad_view_box) const;
  const ClusterConfigProto_Vault* GetVaultForViewBox(int64_t view_box_id) const;
  std::string GetHostNameForViewBox(int64_t view_box_id, bool pick_vip) const;
  const ClusterConfigProto_KMSConfig* GetKMSForViewbox(int64_t view_box_id) const;
  std::string GetCloudDomainPrefix(int64_t domain_id) const;
  int64_t GetVaultIdForCloudDomain(int64_t domain_id) const;
  bool IsReadWriteCloudDomain(int64_t domain_id) const;
  bool IsCloudDomainReadOnly(int64_t domain_id, bool allow_missing) const;
  bool IsMigratedCloudDomain(int64_t domain_id) const;
  int64_t GetViewboxForCloudDomain(int64_t domain_id) const;
  bool IsCADCloudDomain(int64_t domain_id) const;
  int64_t GetCloudDomainIdForCAD(int64_t vault_id) const;
  int64_t GetCloudDomainId(int64_t vault_id, int64_t view_box_id) const;
  std::vector<int64_t> GetCloudDomainIdsForVault(int64_t vault_id, bool include_removed) const;
  bool IsCloudDomainDataInRemoteEnv(int64_t domain_id) const;
  int64_t GetRemoteCloudDomainForLocal(int64_t domain_id) const;
  const ClusterConfigProto_KMSConfig* GetKMSForCloudDomain(int64_t domain_id) const;
  int32_t GetDesiredCloudChunkFileSize(int64_t domain_id) const;
  int32_t GetDesiredCloudChunkFileMaxChunks(int64_t domain_id) const;
  int32_t GetMaximumCloudChunkFileSize(int64_t domain_id) const;
  int32_t GetCompressionFactor(int64_t domain_id) const;
  bool IsRemoteVault(int64_t vault_id) const;
  bool IsVaultMarkedForRemoval(int64_t vault_id, bool value_if_absent) const;
  static bool IsZUdeDVault(const ClusterConfigProto_Vault& vault);
  // -1 absent, 0 false, 1 true.
  int IsZUdeDVault(int64_t vault_id) const;
  static bool IsRPaaSKMS(const ClusterConfigProto_KMSConfig& kms);
  // -1 absent, 0 false, 1 true.
  int IsRPaaSKMS(int64_t kms_id) const;
  const ClusterConfigProto_KMSConfig* GetKMSForVault(int64_t vault_id) const;
  static std::vector<const ClusterConfigProto_Vault*> GetVaultsEncryptedByKMS(
      const ClusterConfigProto& proto, int64_t kms_id);
  std::vector<const ClusterConfigProto_Vault*> GetVaultsEncryptedByKMS(int64_t kms_id) const;

  // ---- Disks, tiers, QoS and I/O preference.
  static bool IsSSDTier(const std::string& tier_name);
  static bool IsDoubleEncryptionAllowed(const ClusterConfigProto_StorageTier& tier);
  static bool IsDiskMarkedForRemoval(const ClusterConfigProto_Disk& disk);
  static bool IsDiskRemovalAcked(const ClusterConfigProto_Disk& disk, int64_t ack_mask);
  static bool ShouldAvoidAccessEntity(const ClusterConfigProto_RemovalState& state);
  static bool IsMarkedForRemovalWithReason(const ClusterConfigProto_RemovalState& state,
                                           const ClusterConfigProto_RemovalState_Reason_Type& type);
  static int64_t GetDiskReservationBytesForComponent(const ClusterConfigProto_Disk& disk,
                                                     ClusterConfigProto_Disk_Component component);
  bool IsRemoteNFSDisk(const ClusterConfigProto_Disk& disk) const;
  ClusterConfigProto_EncryptionLevel GetMinSoftwareEncrptionLevelForDisk(int64_t disk_id) const;
  bool WendleNearFull() const;
  // (effective capacity, logical usage) of a disk on self-compressing
  // remote storage; (0, 0) without figures.
  std::pair<int64_t, int64_t> GetSelfCompressionDiskUsage(int64_t disk_id) const;
  std::vector<ClusterConfigProto_Disk> GetMatchingDisksForNode(
      int64_t node_id, const std::function<bool(const ClusterConfigProto_Disk&)>& pred) const;
  const ClusterConfigProto_QoSPrincipal* GetQoSPrincipal(int64_t principal_id) const;
  const ClusterConfigProto_QoSPrincipal* GetQoSPrincipal(const std::string& name) const;
  int32_t GetSequentialIoPrefIndex() const;
  int32_t GetRandomIoPrefIndex() const;

  // ---- Security identifiers, tenants and directory providers.
  static std::string ConvertProtoSidToStringSid(const ClusterConfigProto_SID& sid);
  // Throws std::invalid_argument / std::out_of_range for a numeric field
  // without digits or out of range; fields set before stay set.
  static bool ConvertStringSidToProtoSid(const std::string& text, ClusterConfigProto_SID* sid_proto);
  static bool ConstructProtoSid(int32_t revision, const std::string& authority,
                                const std::vector<uint32_t>& sub_authorities,
                                ClusterConfigProto_SID* sid_proto);
  static bool SidsAreEqual(const ClusterConfigProto_SID& a, const ClusterConfigProto_SID& b);
  static bool SidsAreEqual(const ClusterConfigProto_SID& a, const std::string& text);
  std::string GetTenantIdForVault(int64_t vault_id) const;
  std::string GetTenantIdForCloudDomain(int64_t domain_id) const;
  bool IsTenantOwnerOfCloudDomain(int64_t domain_id, const std::string& tenant_id) const;
  std::vector<int64_t> GetViewboxesForTenant(const std::string& tenant_id);
  std::vector<std::string> GetTenantIdVecForViewBox(int64_t view_box_id);
  static bool HasMatchingLdapProvider(const ClusterConfigProto& proto, int64_t provider_id);
  bool HasMatchingLdapProvider(int64_t provider_id) const;

  // ---- Primary interface, subnets and the local address.
  static int32_t GetSubnetBits(const ClusterConfigProto_Subnet& subnet);
  static int32_t GetSubnetBits(const Subnet& subnet);
  int32_t GetSubnetIdxForComponent(ClusterConfigProto_Subnet_Component component) const;
  static bool IsClusterPreferenceV6(const ClusterConfigProto* proto);
  bool IsClusterPreferenceV6() const;
  static std::string GetInterfaceStaticIp(const ClusterConfigProto_NetworkInterface& iface,
                                          bool ipv6);
  std::string GetStaticIpOnNodeInterface(const std::string& iface_name, int64_t node_id,
                                         bool ipv6);
  ClusterConfigProto_Subnet GetInterfaceSubnet(const ClusterConfigProto_NetworkInterface& iface,
                                               bool ipv6) const;
  ClusterConfigProto_Subnet GetPrimarySubnetFromNodeGroup() const;
  ClusterConfigProto_Subnet GetPrimaryInterfaceSubnet() const;
  static void SetPrimaryInterfaceSubnet(const std::shared_ptr<ClusterConfigProto>& proto,
                                        const std::string& subnet_ip, const std::string& netmask,
                                        int32_t netmask_bits);
  // The interface name is fixed, for the whole process, by the first call.
  net::Ip6Address GetPrimaryInterfaceIp(bool ipv4) const;
  net::Ip6Address GetLocalIp4(bool primary_only,
                              const std::unordered_set<std::string>& excluded) const;
  net::Ip6Address GetLocalIp6(bool primary_only,
                              const std::unordered_set<std::string>& excluded) const;
  // With 'must_find', ends the process when no address qualifies.
  net::Ip6Address ComputeLocalIp(bool must_find, bool primary_only) const;
  std::vector<net::Ip6Address> GetClusterIpAddresses(bool exclude_app_nodes) const;
  bool IsClusterIpAddress(const std::string& ip) const;

  // ---- VLANs, routes, DNS and proxies.
  std::vector<ClusterConfigProto_Vlan> GetActiveVlans() const;
  static std::vector<ClusterConfigProto_Subnet> GetVlanSubnets(const ClusterConfigProto_Vlan* vlan);
  static std::string GetGatewayFromVlan(const ClusterConfigProto_Vlan* vlan, bool ipv6);
  static int32_t GetNetmaskBitsFromVlan(const ClusterConfigProto_Vlan* vlan, bool ipv6);
  static std::string GetSubnetIpFromVlan(const ClusterConfigProto_Vlan* vlan, bool ipv6);
  std::shared_ptr<VlanEndpointInfo> GetVlanEndpointInfo(int32_t vlan_id,
                                                        const std::string& iface_base) const;
  std::shared_ptr<VlanEndpointInfo> GetVlanEndpointInfo(const std::string& vlan_iface) const;
  std::shared_ptr<VlanEndpointInfo> GetNonRoutableVlanEndpointInfoFromHostIp(
      const std::string& host_ip) const;
  std::shared_ptr<VlanEndpointInfo> GetRoutableVlanEndpointInfoFromHostIp(
      const std::string& host_ip) const;
  std::shared_ptr<VlanEndpointInfo> GetVlanEndpointInfoFromHostIp(const std::string& host_ip) const;
  std::vector<RouteConfig> GetStaticRoutes() const;
  std::vector<RouteConfig> GetMatchingRoutes(const std::string& host_ip) const;
  std::vector<std::string> GetDnsServers() const;
  std::vector<std::string> GetDnsServersFromNodeGroup() const;
  void AddDnsServer(const std::shared_ptr<ClusterConfigProto>& proto, const std::string& server);
  void AddDnsServerInNodeGroup(const std::shared_ptr<ClusterConfigProto>& proto,
                               const std::string& server);
  bool IsDnsDelegationConfigured() const;
  std::vector<net::Ip6Address> GetZonePeerVipsByVip(const net::Ip6Address& vip) const;
  std::vector<ClusterConfigProto_ProxyServerConfig> GetMatchingProxyServers(
      ClusterConfigProto_ProxyServerConfig_Type type, int32_t scheme_mask) const;

  // ---- Interface groups, the primary host name and VIPs.
  int32_t ConvertInterfaceGroupToGroupId(const std::string& group_name);
  ClusterConfigProto_InterfaceGroup GetInterfaceGroup(int64_t node_id,
                                                      const std::string& iface_name) const;
  std::vector<ClusterConfigProto_InterfaceGroup> GetAllPrimaryInterfaceGroups() const;
  std::string MaybeConvertInterfaceGroupToInterfaceName(const std::string& group_name,
                                                        int64_t node_id, bool fall_back);
  std::unordered_set<int64_t> GetNodeIdsPerInterfaceGroup(
      std::string group_name, const std::unordered_set<int64_t>& live_nodes);
  std::string GetClusterPrimaryIfaceHostName() const;
  std::vector<std::string> GetClusterPrimaryIfaceVips() const;
  std::vector<std::string> GetClusterInterfaceVirtualIps(const std::string& iface_name) const;

 private:
  // Tests run the index builder again, as an in-place reload does.
  friend class ClusterConfigTestPeer;

  // 'refusal' null: inconsistencies end the process; else the first one is
  // stored there.
  ClusterConfig(std::string zentor_key, std::shared_ptr<const ClusterConfigProto> proto,
                int64_t zentor_version, std::string* refusal);
  void Construct(std::string* refusal);
  void ZentorLookupCompleted(const ZentorDoneCb& done_cb, zentor::ErrorProto_Type err,
                             const std::shared_ptr<const ZeroCopyBuffer>& value, int64_t version);
  static void ZentorWatchNotification(const std::function<void(PtrConst)>& cb,
                                      const std::string& key,
                                      const std::shared_ptr<const ZeroCopyBuffer>& value,
                                      int64_t version);
  bool CheckWalAndCapacity(std::string* refusal);
  bool BuildIndexes(std::string* refusal);
  bool BuildTopologyIndexes(std::string* refusal);
  bool BuildNodeIndexes(std::string* refusal, std::unordered_set<std::string>* global_ip_set,
                        const std::map<int64_t, int64_t>& sub_partition_parent_map);
  bool BuildStorageTierIndexes(std::string* refusal, std::set<int32_t>* ssd,
                               std::set<int32_t>* hdd, std::set<int32_t>* cloud);
  bool BuildVaultIndexes(std::string* refusal);
  bool BuildDiskIndexes(std::string* refusal, const std::set<int32_t>& ssd,
                        const std::set<int32_t>& hdd, const std::set<int32_t>& cloud);
  bool BuildDowntierTargets(std::string* refusal);
  bool BuildAddressIndexes(std::string* refusal, std::unordered_set<std::string>* global_ip_set);
  bool BuildViewBoxIndexes(std::string* refusal, bool* chassis_level, bool* rack_level);
  bool BuildCloudDomainIndexes(std::string* refusal, bool chassis_level, bool rack_level);
  bool BuildServiceIndexes(std::string* refusal);
  bool DefaultNodeHostname(int64_t chassis_id, uint32_t slot, std::string* hostname,
                           std::string* refusal) const;

  void set_primary_iface_info_from_cluster_config();
  // The primary base and VLAN id, from the members or the product helper.
  void SettlePrimaryVlan(std::string* base, int32_t* vlan_id) const;
  const ClusterConfigProto_Node* FindNode(int64_t node_id) const;
  // The VLAN's interface name.
  std::string VlanIfaceName(const ClusterConfigProto_Vlan& vlan) const;
  // The primary interface's name, or the product helper's.
  std::string PrimaryIfaceOrHelper() const;
  bool AllNodesIn(bool (*in_set)(int32_t)) const;

  std::string zentor_key_;
  std::shared_ptr<const ClusterConfigProto> cluster_config_proto_;
  int64_t zentor_version_ = -1;

  std::unordered_map<int64_t, const ClusterConfigProto_Disk*> disk_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_Disk*> disk_serial_number_map_;
  std::unordered_map<int64_t, const int32_t> disk_id_2_tier_index_map_;
  std::unordered_map<int64_t, const int32_t> disk_id_vec_index_map_;
  std::unordered_set<int64_t> wal_disk_id_set_;
  std::unordered_set<int64_t> all_nodes_reachable_wal_disk_id_set_;
  std::unordered_set<int64_t> self_fault_tolerant_wal_disk_id_set_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> disk_id_2_node_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> node_id_map_;
  std::unordered_map<int64_t, const std::string> node_hostname_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Rack*> rack_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Chassis*> chassis_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> ostrel_constituent_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> ostrel_proxy_constituent_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> storage_proxy_constituent_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Node*> morvane_constituent_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_ClusterPartition*>
      cluster_partition_name_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_ClusterPartition*> cluster_partition_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_ViewBox*> view_box_name_map_;
  std::unordered_map<std::string, const ClusterConfigProto_ViewBox*> view_box_lowercase_name_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_ViewBox*> view_box_id_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_KMSConfig*> kms_id_map_;
  std::unordered_map<int64_t, std::vector<const ClusterConfigProto_Disk*>> node_id_2_disks_map_;
  std::unordered_map<std::string, const ClusterConfigProto_StorageTier*> storage_tier_map_;
  std::unordered_map<int32_t, const ClusterConfigProto_StorageTier*> storage_index_2_tier_map_;
  std::unordered_map<QoSContextPtr, int64_t, QoSContextHash, QoSContextEqual>
      qos_context_2_principal_id_map_;
  std::unordered_map<std::string, int64_t> qos_principal_name_2_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_QoSPrincipal*> qos_principal_name_map_;
  std::unordered_map<std::string, const ClusterConfigProto_RemoteCluster*> remote_cluster_name_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_RemoteCluster*> remote_cluster_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_Vault*> vault_name_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_Vault*> vault_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_Vault*> vault_uuid_map_;
  std::unordered_map<std::pair<int64_t, int64_t>, int64_t, PairHash>
      vault_view_box_id_to_domain_id_map_;
  std::unordered_map<int64_t, CloudDomain> domain_id_map_;
  std::unordered_map<std::shared_ptr<const UniversalIdProto>, const ClusterConfigProto_ArchivalDomain*,
                     UniversalIdHasher, UidEqual>
      archival_domain_uid_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_StorageTier*> vault_id_2_tier_map_;
  std::unordered_map<std::string,
                     const ClusterConfigProto_ActiveDirectoryConfig_ActiveDirectoryProvider*>
      active_directory_lowercase_dns_name_map_;
  std::map<std::string, std::unordered_set<std::string>> tenant_2_ad_domain_names_map_;
  std::map<std::string, std::vector<int64_t>> tenant_2_ldap_provider_ids_map_;
  std::map<std::string, int64_t> tenant_2_network_realm_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_ProxyServerConfig*> proxy_server_name_map_;
  std::unordered_map<int32_t, std::vector<const ClusterConfigProto_ProxyServerConfig*>>
      proxy_server_type_map_;
  std::unordered_map<std::string, int32_t> storage_tier_index_map_;
  std::unordered_map<std::string, int32_t> storage_tier_2_num_disks_map_;
  std::unordered_map<int32_t, int32_t> storage_tier_index_2_num_disks_map_;
  std::unordered_map<std::string, std::string> storage_tier_2_downtier_target_tier_map_;
  std::map<std::string, std::set<int64_t>> vip_to_node_feasibility_map_;
  std::unordered_map<std::string, const ClusterConfigProto_Vlan*> vlan_name_map_;
  std::unordered_map<std::string, const ClusterConfigProto_Vlan*> vlan_ip_to_vlan_map_;
  std::string primary_iface_base_;
  std::string primary_iface_;
  int32_t primary_iface_vlan_id_ = 0;
  std::map<std::string, std::unordered_set<std::string>> tenant_2_vlan_iface_names_map_;
  std::vector<const ClusterConfigProto_Vlan*> all_tenant_access_vlans_;
  std::map<int64_t, std::set<int64_t>> nodes_per_partition_map_;
  std::map<int64_t, std::set<int64_t>> nodes_per_sub_partition_map_;
  bool wendle_near_full_ = false;
  bool is_hetero_cluster_ = false;
  std::unordered_map<int64_t, DiskType> disk_id_2_type_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_KeystoneConfig*> keystone_config_id_map_;
  std::unordered_map<std::string, const ClusterConfigProto_SwiftConfig*> tenant_2_swift_config_map_;
  std::unordered_set<std::string> cluster_ip_set_;
  std::string rindle_system_services_ip_range_;
  std::unordered_map<int64_t, std::vector<const ClusterConfigProto_Disk*>>
      node_id_2_kunknown_reservation_disks_map_;
  int64_t current_node_id_ = -1;
  std::unordered_map<std::string, int32_t> dns_zone_resolved_vip_2_index_map_;
  std::unordered_map<int32_t, std::vector<net::Ip6Address>> index_to_dns_zone_resolved_vips_map_;
  std::unordered_map<int64_t, const ClusterConfigProto_ViewBox*>
      cad_metadata_view_box_id_2_cad_view_box_map_;
  thread::CallbackMuter callback_muter_;
};

}  // namespace tarvex::configs
