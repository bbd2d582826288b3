// Queries about nodes and editions, storage domains, vaults, cloud domains,
// KMS, disks, tiers, QoS, security identifiers and tenants.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include <glog/logging.h>

#include "configs/cluster_config.h"
#include "configs/node_identity.h"
#include "configs/remote_storage_object_checker.h"
#include "open_util/base/random.h"
#include "open_util/base/string_util.h"
#include "util/proto/text.h"

namespace tarvex::configs {

using CCP = ClusterConfigProto;

namespace {

// Product-model sets of the edition queries.
struct ModelRange {
  // Both ends are inclusive, so a single model is written as a range with equal ends, such as
  // {122, 122}.
  int32_t lo, hi;
};
// Tries the ranges in turn and stops at the first hit; an empty list matches nothing. Gaps between
// ranges are real exclusions: with {122, 122} and {124, 124}, models 122 and 124 pass and 123 does
// not.
bool In(int32_t model, std::initializer_list<ModelRange> ranges) {
  for (const auto& r : ranges)
    if (model >= r.lo && model <= r.hi) return true;
  return false;
}
// This set and the ones below are not exclusive: model 103 is virtual, cloud, AWS-or-Azure and AWS
// at once. They share the signature bool(int32_t) because AllNodesIn takes such a predicate as a
// plain function pointer.
bool IsVirtualModel(int32_t m) { return In(m, {{100, 299}}); }
// Model 122 is here but in none of the single-provider sets below. A cluster with such a node
// makes HasCloudNode true while IsAWSCE, IsAzureCE and IsGCPCE are all false.
bool IsCloudModel(int32_t m) { return In(m, {{102, 104}, {122, 122}, {124, 124}}); }
bool IsVirtualEditionModel(int32_t m) { return In(m, {{107, 111}}); }
bool IsVirtualRoboModel(int32_t m) { return In(m, {{101, 101}, {105, 106}, {112, 113}}); }
// Equals the union of IsAwsModel and IsAzureModel: 103, 104 and 124. A model added to either of
// those has to be added here too, or IsAWSOrAzureCE will disagree with IsAWSCE and IsAzureCE.
bool IsAwsOrAzureModel(int32_t m) { return In(m, {{103, 104}, {124, 124}}); }
bool IsAwsModel(int32_t m) { return In(m, {{103, 103}, {124, 124}}); }
bool IsAzureModel(int32_t m) { return m == 104; }
bool IsGcpModel(int32_t m) { return m == 102; }
bool IsCorvathModel(int32_t m) { return In(m, {{115, 115}, {117, 118}}); }

// Physical models that are not storage nodes; every other model is one.
struct NodeTypeRow {
  // GetNodeType returns this value for the first row whose ranges hold the model. No model sits in
  // two rows, so the row order has no effect now; an overlapping range would make it matter.
  ClusterConfig::NodeType type;
  // An initializer_list only refers to its elements and does not own them. They live as long as
  // the table because the rows are aggregate-initialized in place; a constructor that stored a
  // list passed to it would leave this member dangling.
  std::initializer_list<ModelRange> models;
};
const NodeTypeRow kNodeTypeRows[] = {
    {ClusterConfig::kUnknownNode, {{0, 0}}},
    {ClusterConfig::kAllFlashNode,
     {{42, 43}, {48, 53}, {56, 56}, {64, 64}, {69, 69}, {72, 73}, {75, 75}, {81, 81}, {85, 85},
      {300, 300}, {303, 303}, {308, 308}, {318, 321}, {328, 328}}},
    {ClusterConfig::kAppNode, {{58, 58}, {74, 74}, {311, 311}}},
    {ClusterConfig::kRoboNode, {{57, 57}, {60, 62}, {67, 68}, {301, 302}, {329, 329}}},
    {ClusterConfig::kPureNode, {{63, 63}, {307, 307}}},
};

// Vault types whose data lies in one cloud.
enum class VaultCloud { kNone, kAws, kAzure, kGcp };
// Groups vault types by provider so that IsCloudDomainDataInRemoteEnv can compare them with the
// cluster's own edition. A type missing from the cases yields kNone, and its data then counts as
// remote only if the vault's own flag says so.
VaultCloud CloudOfVaultType(int32_t type) {
  switch (type) {
    case CCP::Vault::kS3:
    case CCP::Vault::kAmazonS3StandardIA:
    case CCP::Vault::kS3Gov:
    case CCP::Vault::kAmazon:
    case CCP::Vault::kAmazonC2S:
      return VaultCloud::kAws;
    case CCP::Vault::kAzureStandard:
    case CCP::Vault::kAzureGovCloud:
    case CCP::Vault::kAzureArchive:
    case CCP::Vault::kAzure:
      return VaultCloud::kAzure;
    case CCP::Vault::kNearline:
    case CCP::Vault::kGoogleStandard:
    case CCP::Vault::kGoogleDRA:
    case CCP::Vault::kColdline:
    case CCP::Vault::kGoogle:
      return VaultCloud::kGcp;
    default:
      return VaultCloud::kNone;
  }
}

// Lookup for maps whose values are pointers: a missing key gives nullptr instead of an iterator to
// test. The decltype names the declared type of the value member, not a reference to it, which is
// why nullptr can be returned. Maps holding structs or integers by value, such as domain_id_map_
// and disk_id_2_type_map_, are searched directly.
template <class Map, class Key>
auto Find(const Map& map, const Key& key) -> decltype(map.begin()->second) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

// Returns nullptr for an unknown id. Callers in this group test for that and answer with false, -1
// or kUnknownNode rather than aborting.
const CCP::Node* ClusterConfig::FindNode(int64_t node_id) const {
  return Find(node_id_map_, node_id);
}

// ---- Nodes, editions and upgrades.

bool ClusterConfig::IsLocalUid(const UniversalIdProto& uid) const {
  // The cluster id alone is not enough: a uid with the same cluster id but another incarnation id
  // is not local. GetLocalUid fills in the same two fields, so a uid it builds passes this test.
  return uid.cluster_id() == cluster_config_proto_->cluster_id() &&
         uid.cluster_incarnation_id() == cluster_config_proto_->cluster_incarnation_id();
}

UniversalIdProto ClusterConfig::GetLocalUid(int64_t object_id) const {
  UniversalIdProto uid;
  uid.set_cluster_id(cluster_config_proto_->cluster_id());
  uid.set_cluster_incarnation_id(cluster_config_proto_->cluster_incarnation_id());
  uid.set_object_id(object_id);
  return uid;
}

bool ClusterConfig::AreOstrelMorvaneConstituentIdsInitialized() const {
  // One node lacking any of the three ids makes the answer false. With no nodes in the map the
  // loop does not run and the answer is true.
  for (const auto& [id, node] : node_id_map_) {
    if (!node->has_ostrel_constituent_id() || !node->has_ostrel_proxy_constituent_id() ||
        !node->has_morvane_constituent_id()) {
      return false;
    }
  }
  return true;
}

bool ClusterConfig::IsUpgradeOpScheduled() const {
  CHECK(cluster_config_proto_);
  return cluster_config_proto_->bulletin_board().current_operation() == CCP::Bulletin::kUpgrade;
}

bool ClusterConfig::IsRestartServicesOpScheduled() const {
  CHECK(cluster_config_proto_);
  return cluster_config_proto_->bulletin_board().current_operation() ==
         CCP::Bulletin::kRestartServices;
}

// Reports an upgrade in two ways: the bulletin board names one as the current operation, or the
// nodes do not all run the same software version. The second test still answers true when the
// bulletin shows another operation but versions are mixed.
bool ClusterConfig::ClusterUpgradeInProgress() const {
  CHECK(cluster_config_proto_);
  if (IsUpgradeOpScheduled()) return true;
  const CCP::Node* first_node = nullptr;
  for (const auto& [id, node] : node_id_map_) {
    // The first node visited serves as the reference. Comparing the others with it is enough,
    // since versions that all equal the reference also equal each other. A map of zero or one node
    // therefore gives false.
    if (!first_node) {
      first_node = node;
      CHECK(first_node);
      continue;
    }
    if (node->software_version() != first_node->software_version()) return true;
  }
  return false;
}

int ClusterConfig::GetDiskType(int64_t disk_id) const {
  auto it = disk_id_2_type_map_.find(disk_id);
  // 0 stands for an unknown disk, so a caller cannot tell it from a disk whose stored type is 0.
  return it == disk_id_2_type_map_.end() ? 0 : it->second;
}

bool ClusterConfig::IsNodeUpgrading(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  // An unknown node reads as not upgrading. The node predicates below follow the same rule, so
  // false can mean either "no" or "no such node".
  return node && node->is_upgrade_in_progress();
}

bool ClusterConfig::IsNodeInMaintenanceMode(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  return node && node->in_maintenance_mode();
}

// One matching node is enough here and in HasVirtualNode, whereas the edition queries built on
// AllNodesIn need every node to match.
bool ClusterConfig::HasCloudNode() const {
  for (const auto& node : cluster_config_proto_->node_vec())
    if (IsCloudModel(node.product_model())) return true;
  return false;
}

bool ClusterConfig::HasVirtualNode() const {
  for (const auto& node : cluster_config_proto_->node_vec())
    if (IsVirtualModel(node.product_model())) return true;
  return false;
}

bool ClusterConfig::IsVirtualNode(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  return node && IsVirtualModel(node->product_model());
}

bool ClusterConfig::IsVirtualEditionNode(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  return node && IsVirtualEditionModel(node->product_model());
}

bool ClusterConfig::IsVirtualROBONode(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  return node && IsVirtualRoboModel(node->product_model());
}

// Stops at the first node outside the set. A config with no nodes passes for any predicate, so the
// edition queries that rest on this method are all true for an empty node list.
bool ClusterConfig::AllNodesIn(bool (*in_set)(int32_t)) const {
  CHECK(cluster_config_proto_);
  for (const auto& node : cluster_config_proto_->node_vec())
    if (!in_set(node.product_model())) return false;
  return true;
}

bool ClusterConfig::IsXLargeCloudEditionCluster() const {
  CHECK(cluster_config_proto_);
  // Both conditions are needed: the configured size must be extra large and each node must be an
  // AWS or Azure model. One node of another model makes the answer false whatever the size.
  return cluster_config_proto_->cluster_size() == CCP::kXLarge && AllNodesIn(IsAwsOrAzureModel);
}
bool ClusterConfig::IsAWSOrAzureCE() const { return AllNodesIn(IsAwsOrAzureModel); }
bool ClusterConfig::IsAWSCE() const { return AllNodesIn(IsAwsModel); }
bool ClusterConfig::IsAzureCE() const { return AllNodesIn(IsAzureModel); }
bool ClusterConfig::IsGCPCE() const { return AllNodesIn(IsGcpModel); }
bool ClusterConfig::IsCorvathVariant() const { return AllNodesIn(IsCorvathModel); }

bool ClusterConfig::IsNextGenCE() const {
  CHECK(cluster_config_proto_);
  // The flag alone makes this true, whatever cluster size is configured.
  return FLAGS_config_simulate_veza_in_tests ||
         cluster_config_proto_->cluster_size() == CCP::kNextGen;
}

bool ClusterConfig::IsClusterConfigInTestMode() const {
  return cluster_config_proto_ && cluster_config_proto_->test_mode();
}

// In test mode the first node of the config stands in for the current node and is remembered.
// Outside test mode the id comes from the node identity on each call and is not stored here. The
// caching is why this method is not const.
int64_t ClusterConfig::GetCurrentNodeId() {
  if (current_node_id_ != -1) return current_node_id_;
  if (!IsClusterConfigInTestMode()) return GetNodeIdentity()->GetCurrentNodeId();
  // Returning without storing keeps current_node_id_ at its "not known" value of -1, so a later
  // call can still pick up a node once the config has one.
  if (cluster_config_proto_->node_vec_size() == 0) return -1;
  current_node_id_ = cluster_config_proto_->node_vec(0).id();
  return current_node_id_;
}

std::string ClusterConfig::GetChassisSerial(int64_t chassis_id) const {
  const auto* chassis = Find(chassis_id_map_, chassis_id);
  // An empty string covers both an unknown chassis and one with an empty serial;
  // DefaultNodeHostname refuses both alike.
  return chassis ? chassis->serial() : "";
}

std::string ClusterConfig::GetNodeHostname(int64_t node_id) const {
  auto it = node_hostname_map_.find(node_id);
  if (it != node_hostname_map_.end()) return it->second;
  LOG(WARNING) << "node with id " << node_id << " not found in cluster.";
  return "";
}

// Builds the name from cluster name, chassis serial and slot, and reports a missing serial through
// refusal instead of aborting. On failure hostname is left untouched. Cluster "Prod", serial
// "AB:12" and slot 3 give "prod-ab12-node-3".
bool ClusterConfig::DefaultNodeHostname(int64_t chassis_id, uint32_t slot, std::string* hostname,
                                        std::string* refusal) const {
  std::string chassis_serial = GetChassisSerial(chassis_id);
  if (chassis_serial.empty()) {
    *refusal = "Check failed: !chassis_serial.empty() Chassis serial is not found for " +
               std::to_string(chassis_id);
    return false;
  }
  // Colons are not legal in a host name, so they are dropped from the serial. std::remove only
  // shifts the kept characters forward; the erase cuts off the leftover tail.
  chassis_serial.erase(std::remove(chassis_serial.begin(), chassis_serial.end(), ':'),
                       chassis_serial.end());
  *hostname = StringPrintf("%s-%s-node-%d", cluster_config_proto_->cluster_name().c_str(),
                           chassis_serial.c_str(), static_cast<int>(slot));
  // The cast to unsigned char is required: std::tolower has undefined behavior for negative
  // values, which a plain char holds for bytes above 127 where char is signed.
  for (char& c : *hostname) c = std::tolower(static_cast<unsigned char>(c));
  return true;
}

std::string ClusterConfig::GetDefaultNodeHostname(const int64_t& chassis_id,
                                                  const uint32_t& slot) const {
  std::string hostname, refusal;
  // LOG(FATAL) ends the process, so this variant suits only callers that know the chassis exists
  // and has a serial. Others need DefaultNodeHostname, which hands the reason back.
  if (!DefaultNodeHostname(chassis_id, slot, &hostname, &refusal)) LOG(FATAL) << refusal;
  return hostname;
}

// Returns the share of the node's CPU set aside for apps, or -1 when there is no usable
// reservation: unknown node, unknown total, feature flag off, percentage unset or 0, or a share
// that would take the whole node. Callers must test for a negative result before doing arithmetic
// with it.
int32_t ClusterConfig::GetNodeCpuMillicoresForApps(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  if (!node) return -1;
  if (node->total_cpu_millicores() == 0 || !FLAGS_config_enable_node_apps_resource_reservations ||
      !node->has_apps_reserved_cpu_pct()) {
    return -1;
  }
  const int32_t pct = node->apps_reserved_cpu_pct();
  if (pct == 0) return -1;
  CHECK_GE(node->apps_reserved_cpu_pct(), 0);
  CHECK_LE(node->apps_reserved_cpu_pct(), 100);
  // The product is taken in double, so it cannot overflow an int32_t, and the cast drops the
  // fraction: 33 percent of 1001 millicores is 330.33, stored as 330.
  const int32_t millicores_for_apps =
      static_cast<int32_t>(pct * static_cast<double>(node->total_cpu_millicores()) / 100);
  // The share must stay strictly below the total. At 100 percent the two are equal, so the
  // reservation is logged and reported as -1 instead of leaving nothing for the services. A tiny
  // total can still round down to a valid 0.
  if (millicores_for_apps < node->total_cpu_millicores()) {
    CHECK_GE(millicores_for_apps, 0);
    return millicores_for_apps;
  }
  LOG(INFO) << "Millicores for apps is greater than or equal to node cpu  millicore. Node cpu "
               "millicore:"
            << node->total_cpu_millicores() << "App millicores: " << millicores_for_apps;
  return -1;
}

// The complement of the apps share, so the two add up to the node's total: with 10000 millicores
// and 30 percent, apps get 3000 and this returns 7000. Without a usable reservation it returns -1,
// not the full total.
int32_t ClusterConfig::GetNodeCpuMillicoresForTarvexServices(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  if (!node) return -1;
  const int32_t apps = GetNodeCpuMillicoresForApps(node_id);
  if (apps < 0) return -1;
  const int32_t millicores_for_tarvex_services = node->total_cpu_millicores() - apps;
  CHECK_GE(millicores_for_tarvex_services, 0);
  return millicores_for_tarvex_services;
}

// Follows the same steps as the CPU version, with the same meaning of -1, but in int64_t because
// byte counts exceed 32 bits. The memory and CPU percentages are independent, so one can be usable
// while the other is not.
int64_t ClusterConfig::GetNodeMemoryBytesForApps(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  if (!node) return -1;
  if (node->total_memory_bytes() == 0 || !FLAGS_config_enable_node_apps_resource_reservations ||
      !node->has_apps_reserved_memory_pct()) {
    return -1;
  }
  const int32_t pct = node->apps_reserved_memory_pct();
  if (pct == 0) return -1;
  CHECK_GE(node->apps_reserved_memory_pct(), 0);
  CHECK_LE(node->apps_reserved_memory_pct(), 100);
  const int64_t mem_bytes_for_apps =
      static_cast<int64_t>(pct * static_cast<double>(node->total_memory_bytes()) / 100);
  if (mem_bytes_for_apps < node->total_memory_bytes()) {
    CHECK_GE(mem_bytes_for_apps, 0);
    return mem_bytes_for_apps;
  }
  LOG(INFO) << "Memory bytes for apps is greater than or equal to node memory. Node memory in "
               "bytes:"
            << node->total_memory_bytes() << "App memory in bytes: " << mem_bytes_for_apps;
  return -1;
}

int64_t ClusterConfig::GetNodeMemoryBytesForTarvexServices(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  if (!node) return -1;
  const int64_t apps = GetNodeMemoryBytesForApps(node_id);
  // A share of 0 is valid and leaves the full total to the services; only a negative value means
  // there is no reservation.
  if (apps < 0) return -1;
  const int64_t mem_bytes_for_tarvex_services = node->total_memory_bytes() - apps;
  CHECK_GE(mem_bytes_for_tarvex_services, 0);
  return mem_bytes_for_tarvex_services;
}

// Decides in two stages. Reservations come first and can turn a node of any model into an app
// node; only when they do not does the product model decide through kNodeTypeRows. A change in
// percentages or flags can therefore change a node's type without any change of hardware.
ClusterConfig::NodeType ClusterConfig::GetNodeType(int64_t node_id) const {
  const auto* node = FindNode(node_id);
  if (!node) return kUnknownNode;
  if (node->apps_reserved_memory_pct() > 0 || node->apps_reserved_cpu_pct() > 0) {
    // Either percentage reaching its own minimum is enough. These tests read the raw percentages,
    // so they apply even when the feature flag is off and the byte and millicore helpers return
    // -1.
    if (node->apps_reserved_memory_pct() >=
        FLAGS_config_min_apps_memory_reservation_for_app_node_designation) {
      return kAppNode;
    }
    if (node->apps_reserved_cpu_pct() >=
        FLAGS_config_min_apps_cpu_reservation_for_app_node_designation) {
      return kAppNode;
    }
    // The second way to become an app node: too little is left for the services in absolute terms,
    // even though the percentage is below the minimum. The test for a positive value keeps the -1
    // of a missing reservation from passing as a very small remainder.
    const int64_t m = GetNodeMemoryBytesForTarvexServices(node_id);
    if (m > 0 && m < FLAGS_config_memory_bytes_threshold_for_app_node_designation) return kAppNode;
    const int32_t c = GetNodeCpuMillicoresForTarvexServices(node_id);
    if (c > 0 && c < FLAGS_config_cpu_millicores_threshold_for_app_node_designation) {
      return kAppNode;
    }
  }
  // Reached when no reservation rule applied. A model in no row falls through to kStorageNode,
  // which includes the virtual and cloud models from 100 to 299.
  for (const auto& row : kNodeTypeRows)
    if (In(node->product_model(), row.models)) return row.type;
  return kStorageNode;
}

bool ClusterConfig::IsAppNode(int64_t node_id) const { return GetNodeType(node_id) == kAppNode; }
bool ClusterConfig::IsPureNode(int64_t node_id) const { return GetNodeType(node_id) == kPureNode; }

int64_t ClusterConfig::GetNodeCount(bool exclude_app_nodes) const {
  // Counts the nodes in the map without looking at their type. The other path classifies each node
  // through GetNodeType, so its count depends on the reservation flags as well as on the models.
  if (!exclude_app_nodes) return static_cast<int64_t>(node_id_map_.size());
  int64_t count = 0;
  for (const auto& [id, node] : node_id_map_) {
    if (IsAppNode(id)) {
      VLOG(1) << "Excluding app node " << id;
      continue;
    }
    ++count;
  }
  return count;
}

// ---- View boxes, vaults, cloud domains and KMS.

bool ClusterConfig::IsViewBoxPresent(int64_t view_box_id) const {
  return view_box_id_map_.count(view_box_id) > 0;
}

bool ClusterConfig::IsCADViewBox(int64_t view_box_id) const {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  // A stored id of -1 means no domain, so having the field set is not enough.
  return view_box && view_box->has_cloud_domain_id() && view_box->cloud_domain_id() != -1;
}

bool ClusterConfig::IsInternalViewBox(const CCP::ViewBox& view_box) {
  return view_box.audit_log_internal() || view_box.rindle_internal() ||
         view_box.calvex_internal() || view_box.lanthor_internal() ||
         view_box.frimble_internal() || view_box.hollin_internal() ||
         (view_box.has_cloud_domain_id() && view_box.cloud_domain_id() != -1);
}

// Returns the id of the first auxiliary entry of the given type. -1 covers both an unknown view
// box and one without such an entry.
int64_t ClusterConfig::GetAuxiliaryViewBoxId(
    int64_t view_box_id, ClusterConfigProto_ViewBox_AuxiliaryViewBoxInfo_Type type) const {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  if (!view_box) return -1;
  for (const auto& aux : view_box->aux_view_box_vec())
    if (aux.type() == type) return aux.view_box_id();
  return -1;
}

const CCP::ViewBox* ClusterConfig::GetCADViewboxForCADMetadataViewbox(int64_t view_box_id) const {
  return Find(cad_metadata_view_box_id_2_cad_view_box_map_, view_box_id);
}

// Gives the view box's own cloud domain or, if it has none and use_cad_view_box is set, the domain
// of the CAD view box for which this one holds the metadata. -1 means that no domain was found.
int64_t ClusterConfig::GetCloudDomainIdForViewBox(int64_t view_box_id,
                                                  bool use_cad_view_box) const {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  if (!view_box) return -1;
  const int64_t domain_id = view_box->cloud_domain_id();
  if (domain_id >= 0) {
    // A view box may only be bound to a domain this cluster can write. A read-only domain, or one
    // absent from domain_id_map_, aborts the process here.
    CHECK(IsReadWriteCloudDomain(view_box->cloud_domain_id()));
    return domain_id;
  }
  if (domain_id == -1 && use_cad_view_box) {
    const auto* cad = GetCADViewboxForCADMetadataViewbox(view_box_id);
    return cad ? cad->cloud_domain_id() : -1;
  }
  return domain_id;
}

// Goes from view box to cloud domain to vault, and logs which link was missing before returning
// nullptr. Passing false keeps the lookup to the view box's own domain, so a CAD metadata view box
// does not resolve to the vault of its CAD view box.
const CCP::Vault* ClusterConfig::GetVaultForViewBox(int64_t view_box_id) const {
  const int64_t d = GetCloudDomainIdForViewBox(view_box_id, false);
  if (d == -1) {
    VLOG(1) << "Unable to find cloud domain id with view box id:" << view_box_id;
    return nullptr;
  }
  const int64_t v = GetVaultIdForCloudDomain(d);
  if (v == -1) {
    VLOG(1) << "Unable to find vault id with cloud domain id:" << d;
    return nullptr;
  }
  const auto* vault = Find(vault_id_map_, v);
  if (!vault) VLOG(1) << "Unable to find vault details by id:" << v;
  return vault;
}

// Picks an address for the partition that holds the view box. With pick_vip it returns one of the
// virtual IPs, otherwise a host name. An empty string means that nothing suitable is configured or
// that the view box or partition is unknown.
std::string ClusterConfig::GetHostNameForViewBox(int64_t view_box_id, bool pick_vip) const {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  if (!view_box) return "";
  const auto* partition = Find(cluster_partition_id_map_, view_box->cluster_partition_id());
  if (!partition) return "";
  if (pick_vip) {
    auto pick = [](const auto& vips) -> std::string {
      ACMRandom random(ACMRandom::HostnamePidTimeSeed());
      return vips[random.Uniform(static_cast<int32_t>(vips.size()) - 1)];
    };
    // The partition's own virtual IPs take precedence. When it has none, or they are disabled, the
    // virtual IPs of the cluster's primary interface are used instead.
    if (partition->virtual_ip_vec_size() > 0 && !partition->partition_vips_disabled()) {
      return pick(partition->virtual_ip_vec());
    }
    const auto vips = GetClusterPrimaryIfaceVips();
    return vips.empty() ? "" : pick(vips);
  }
  // With the flag set, the first network that has ECMP enabled and a non-empty host name wins over
  // the partition's name. If no network qualifies, the choice goes on below as if the flag were
  // off.
  if (FLAGS_use_ecmp_hostname_for_view_box) {
    for (const auto& vlan : cluster_config_proto_->cluster_network_vec())
      if (vlan.ecmp_enabled() && !vlan.hostname().empty()) return vlan.hostname();
  }
  if (partition->partition_vips_disabled()) return GetClusterPrimaryIfaceHostName();
  return partition->has_host_name() ? partition->host_name() : "";
}

const CCP::KMSConfig* ClusterConfig::GetKMSForViewbox(int64_t view_box_id) const {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  if (!view_box) return nullptr;
  // A view box's own KMS takes precedence over the cluster-wide one. The choice depends on whether
  // the field is set, not on whether the id resolves: a set id that is not in the map gives
  // nullptr and does not fall back to the cluster's KMS.
  const int64_t kms_id = view_box->has_kms_server_id()
                             ? view_box->kms_server_id()
                             : cluster_config_proto_->cluster_level_encryption_kms_id();
  return Find(kms_id_map_, kms_id);
}

std::string ClusterConfig::GetCloudDomainPrefix(int64_t domain_id) const {
  auto it = domain_id_map_.find(domain_id);
  return it == domain_id_map_.end() ? "" : it->second.cloud_domain->domain_namespace();
}

int64_t ClusterConfig::GetVaultIdForCloudDomain(int64_t domain_id) const {
  auto it = domain_id_map_.find(domain_id);
  return it == domain_id_map_.end() ? -1 : it->second.vault_id;
}

// A domain whose mode was never set counts as read-write, while an unknown domain does not.
// Several methods wrap this in CHECK, so for them an unknown id is fatal.
bool ClusterConfig::IsReadWriteCloudDomain(int64_t domain_id) const {
  auto it = domain_id_map_.find(domain_id);
  if (it == domain_id_map_.end()) return false;
  const auto* domain = it->second.cloud_domain;
  return !domain->has_read_write_mode() || domain->read_write_mode();
}

bool ClusterConfig::IsCloudDomainReadOnly(int64_t domain_id, bool allow_missing) const {
  auto iter = domain_id_map_.find(domain_id);
  // allow_missing turns an unknown domain into "not read-only"; without it, an unknown domain
  // aborts the process.
  if (iter == domain_id_map_.end() && allow_missing) return false;
  CHECK(iter != domain_id_map_.end()) << "No domain found for domain id:" << domain_id;
  return !iter->second.cloud_domain->read_write_mode();
}

bool ClusterConfig::IsMigratedCloudDomain(int64_t domain_id) const {
  auto iter = domain_id_map_.find(domain_id);
  CHECK(iter != domain_id_map_.end()) << "No domain found for domain id:" << domain_id;
  const auto* domain = iter->second.cloud_domain;
  // A domain that records another cluster's id counts as migrated. One with no recorded cluster id
  // is treated as this cluster's own.
  return domain->has_cluster_id() && domain->cluster_id() != cluster_config_proto_->cluster_id();
}

int64_t ClusterConfig::GetViewboxForCloudDomain(int64_t domain_id) const {
  auto it = domain_id_map_.find(domain_id);
  if (it == domain_id_map_.end()) return -1;
  const auto* domain = it->second.cloud_domain;
  // Only a read-write domain is tied to a view box of this cluster. For a read-only one the view
  // box named "DefaultStorageDomain" is returned instead, or -1 if none has that name, so renaming
  // that view box changes the result.
  if (!domain->has_read_write_mode() || domain->read_write_mode()) return domain->view_box_id();
  for (const auto& [id, view_box] : view_box_id_map_)
    if (view_box->name() == "DefaultStorageDomain") return id;
  return -1;
}

// Checks the link in both directions: the domain names a view box, and that view box must name the
// same domain as its own. A domain that merely stores data for an ordinary view box fails the
// second half, since that view box does not point back to it.
bool ClusterConfig::IsCADCloudDomain(int64_t domain_id) const {
  if (!IsReadWriteCloudDomain(domain_id)) return false;
  const int64_t v = GetViewboxForCloudDomain(domain_id);
  if (v < 0) return false;
  return GetCloudDomainIdForViewBox(v, false) == domain_id;
}

int64_t ClusterConfig::GetCloudDomainIdForCAD(int64_t vault_id) const {
  // Domains being removed are skipped, and the first remaining CAD domain in the vault's order is
  // returned.
  for (const int64_t id : GetCloudDomainIdsForVault(vault_id, false))
    if (IsCADCloudDomain(id)) return id;
  return -1;
}

int64_t ClusterConfig::GetCloudDomainId(int64_t vault_id, int64_t view_box_id) const {
  // The pair of vault and view box is the key, so the same view box can have a different domain in
  // each vault.
  auto it = vault_view_box_id_to_domain_id_map_.find({vault_id, view_box_id});
  if (it == vault_view_box_id_to_domain_id_map_.end()) return -1;
  const int64_t cloud_domain_id = it->second;
  // The map is expected to hold only writable domains; a read-only or unknown one here means the
  // lookup maps disagree, and the process stops.
  CHECK(IsReadWriteCloudDomain(cloud_domain_id));
  return cloud_domain_id;
}

std::vector<int64_t> ClusterConfig::GetCloudDomainIdsForVault(int64_t vault_id,
                                                              bool include_removed) const {
  std::vector<int64_t> ids;
  const auto* vault = Find(vault_id_map_, vault_id);
  if (!vault) return ids;
  for (const auto& domain : vault->cloud_domain_vec()) {
    // Any removal status other than kDontRemove counts as being removed. A domain with no removal
    // state at all is kept.
    if (!include_removed && domain.has_removal_state() &&
        domain.removal_state().status() != CCP::RemovalState::kDontRemove) {
      continue;
    }
    ids.push_back(domain.domain_id());
  }
  return ids;
}

bool ClusterConfig::IsCloudDomainDataInRemoteEnv(int64_t domain_id) const {
  const int64_t v = GetVaultIdForCloudDomain(domain_id);
  if (v == -1) return false;
  const auto* vault = Find(vault_id_map_, v);
  if (!vault) return false;
  // The vault's own flag settles the matter before its type is considered.
  if (vault->is_data_in_remote_env()) return true;
  // Data in a provider's cloud is remote unless the whole cluster runs on that same provider. A
  // kS3 vault is local to a cluster made up of models 103 and 124, but remote as soon as one node
  // has another model.
  switch (CloudOfVaultType(vault->type())) {
    case VaultCloud::kAws:
      return !IsAWSCE();
    case VaultCloud::kAzure:
      return !IsAzureCE();
    case VaultCloud::kGcp:
      return !IsGCPCE();
    case VaultCloud::kNone:
      break;
  }
  return false;
}

int64_t ClusterConfig::GetRemoteCloudDomainForLocal(int64_t domain_id) const {
  const int64_t v = GetVaultIdForCloudDomain(domain_id);
  if (v == -1) return -1;
  const auto* vault = Find(vault_id_map_, v);
  if (!vault || !vault->is_remote_vault()) return -1;
  // A remote vault must list at least one remote domain, because the first entry is read next. An
  // empty list aborts the process instead of reading past the end.
  CHECK_GE(vault->remote_vault_info().remote_cloud_domain_vec_size(), 1);
  return vault->remote_vault_info().remote_cloud_domain_vec(0).remote_domain_id();
}

const CCP::KMSConfig* ClusterConfig::GetKMSForCloudDomain(int64_t domain_id) const {
  // An unknown domain yields vault id -1, which goes through the normal vault lookup, so no
  // separate test is needed here.
  return GetKMSForVault(GetVaultIdForCloudDomain(domain_id));
}

int32_t ClusterConfig::GetDesiredCloudChunkFileSize(int64_t cloud_domain_id) const {
  CHECK(IsReadWriteCloudDomain(cloud_domain_id));
  // A flag of 0 or less is raised to 1, so callers get a positive size.
  // GetMaximumCloudChunkFileSize compares against this adjusted value, not the raw flag.
  return FLAGS_cloud_chunk_file_desired_size > 0 ? FLAGS_cloud_chunk_file_desired_size : 1;
}

int32_t ClusterConfig::GetDesiredCloudChunkFileMaxChunks(int64_t cloud_domain_id) const {
  CHECK(IsReadWriteCloudDomain(cloud_domain_id));
  return FLAGS_max_chunks_per_cloud_chunk_file_of_desired_size > 0
             ? FLAGS_max_chunks_per_cloud_chunk_file_of_desired_size
             : 1;
}

int32_t ClusterConfig::GetMaximumCloudChunkFileSize(int64_t cloud_domain_id) const {
  CHECK(IsReadWriteCloudDomain(cloud_domain_id));
  // The maximum may equal the desired size but not fall below it. Since the desired size is at
  // least 1, this also rules out a maximum of 0. Conflicting flags stop the process here.
  CHECK_GE(FLAGS_cloud_chunk_file_maximum_size, GetDesiredCloudChunkFileSize(cloud_domain_id));
  return FLAGS_cloud_chunk_file_maximum_size;
}

int32_t ClusterConfig::GetCompressionFactor(int64_t cloud_domain_id) const {
  CHECK(IsReadWriteCloudDomain(cloud_domain_id));
  return FLAGS_cloud_chunk_file_compression_factor;
}

bool ClusterConfig::IsRemoteVault(int64_t vault_id) const {
  const auto* vault = Find(vault_id_map_, vault_id);
  return vault && vault->is_remote_vault();
}

bool ClusterConfig::IsVaultMarkedForRemoval(int64_t vault_id, bool value_if_absent) const {
  for (const auto& vault : cluster_config_proto_->vault_vec()) {
    if (vault.id() != vault_id) continue;
    // Only the exact status kMarkedForRemoval counts, unlike the disk query, which accepts any
    // status but kDontRemove. value_if_absent is used only if the vault is not listed at all; a
    // listed vault without a removal state gives false.
    return vault.has_removal_state() &&
           vault.removal_state().status() == CCP::RemovalState::kMarkedForRemoval;
  }
  return value_if_absent;
}

bool ClusterConfig::IsZUdeDVault(const CCP::Vault& vault) {
  return vault.has_ownership_context() &&
         vault.ownership_context() == CCP::kOwnershipContextDraVik;
}

// Three answers: 1 for yes, 0 for no, -1 for an unknown vault. Compare the result with 1, since -1
// is also true when used as a condition. IsRPaaSKMS has the same convention for KMS ids.
int ClusterConfig::IsZUdeDVault(int64_t vault_id) const {
  const auto* vault = Find(vault_id_map_, vault_id);
  return vault ? (IsZUdeDVault(*vault) ? 1 : 0) : -1;
}

bool ClusterConfig::IsRPaaSKMS(const CCP::KMSConfig& kms) {
  return kms.has_ownership_context() && kms.ownership_context() == CCP::kOwnershipContextDraVik;
}

int ClusterConfig::IsRPaaSKMS(int64_t kms_id) const {
  const auto* kms = Find(kms_id_map_, kms_id);
  return kms ? (IsRPaaSKMS(*kms) ? 1 : 0) : -1;
}

const CCP::KMSConfig* ClusterConfig::GetKMSForVault(int64_t vault_id) const {
  const auto* vault = Find(vault_id_map_, vault_id);
  if (!vault || !vault->has_encryption_config()) return nullptr;
  auto kms_iter = kms_id_map_.find(vault->encryption_config().kms_server_id());
  // A vault without encryption config gives nullptr, but one that names a KMS missing from the map
  // is an inconsistent config and aborts the process.
  CHECK(kms_iter != kms_id_map_.end());
  return kms_iter->second;
}

// Takes the config as an argument so that it can be run on a proto other than the current one. The
// returned pointers point into that proto, so they are valid only while it exists and its vaults
// are not changed.
std::vector<const CCP::Vault*> ClusterConfig::GetVaultsEncryptedByKMS(const CCP& proto,
                                                                     int64_t kms_id) {
  std::vector<const CCP::Vault*> vaults;
  for (const auto& vault : proto.vault_vec()) {
    if (vault.has_encryption_config() && vault.encryption_config().kms_server_id() == kms_id) {
      vaults.push_back(&vault);
    }
  }
  return vaults;
}

std::vector<const CCP::Vault*> ClusterConfig::GetVaultsEncryptedByKMS(int64_t kms_id) const {
  return GetVaultsEncryptedByKMS(*cluster_config_proto_, kms_id);
}

// ---- Disks, tiers, QoS and I/O preference.

bool ClusterConfig::IsSSDTier(const std::string& tier_name) {
  // True when the name ends in "SSD", with case respected. The size test has to come first,
  // because size() - 3 would wrap around for a shorter name.
  return tier_name.size() > 2 && tier_name.compare(tier_name.size() - 3, 3, "SSD") == 0;
}

bool ClusterConfig::IsDoubleEncryptionAllowed(const CCP::StorageTier& tier) {
  return tier.allow_double_encryption();
}

bool ClusterConfig::IsDiskMarkedForRemoval(const CCP::Disk& disk) {
  return disk.has_removal_state() && disk.removal_state().status() != CCP::RemovalState::kDontRemove;
}

bool ClusterConfig::IsDiskRemovalAcked(const CCP::Disk& disk, int64_t ack_mask) {
  // All bits of the mask must be acknowledged, not just some. With mask 6 (binary 110), an ack of
  // 7 passes and an ack of 4 does not.
  return disk.has_removal_state() &&
         (static_cast<int64_t>(disk.removal_state().ack()) & ack_mask) == ack_mask;
}

// Being marked for removal is not enough to avoid an entity; at least one of the listed reasons
// must be present. Other reasons leave it in use, and a status of kDontRemove overrides any
// reasons still recorded.
bool ClusterConfig::ShouldAvoidAccessEntity(const CCP::RemovalState& state) {
  if (state.status() == CCP::RemovalState::kDontRemove) return false;
  for (const auto& reason : state.reasons_vec()) {
    switch (reason.type()) {
      case CCP::RemovalState::Reason::kAutoHealthCheck:
      case CCP::RemovalState::Reason::kUserAvoidAccess:
      case CCP::RemovalState::Reason::kUserRemoveDownNode:
      case CCP::RemovalState::Reason::kOstrelDataUnavailable:
        return true;
      default:
        break;
    }
  }
  return false;
}

bool ClusterConfig::IsMarkedForRemovalWithReason(
    const CCP::RemovalState& state, const ClusterConfigProto_RemovalState_Reason_Type& type) {
  for (const auto& reason : state.reasons_vec())
    if (reason.type() == type) return true;
  return false;
}

int64_t ClusterConfig::GetDiskReservationBytesForComponent(const CCP::Disk& disk,
                                                           CCP::Disk::Component component) {
  int64_t bytes_reserved = 0;
  int num_found = 0;
  for (const auto& reservation : disk.reservation_vec()) {
    if (reservation.component() != component) continue;
    bytes_reserved += reservation.reserved_bytes();
    ++num_found;
  }
  // A component may hold only one entry once bytes are reserved, so a second entry is treated as a
  // broken config and not silently added up. The sum is thus either 0 or the value of that single
  // entry.
  CHECK(bytes_reserved == 0 || num_found == 1);
  return bytes_reserved;
}

bool ClusterConfig::IsRemoteNFSDisk(const CCP::Disk& disk) const {
  // A disk that all nodes can reach, or that handles faults by itself, is not treated as remote
  // even if it is mounted over NFS.
  if (disk.all_nodes_reachable() || disk.self_fault_tolerant()) return false;
  return disk.access_method().mount_protocol() == CCP::Disk::AccessMethod::kNFS;
}

ClusterConfigProto_EncryptionLevel ClusterConfig::GetMinSoftwareEncrptionLevelForDisk(
    int64_t disk_id) const {
  const auto* disk = Find(disk_id_map_, disk_id);
  if (!disk) return CCP::kEncryptionNone;
  auto tier_iter = storage_tier_map_.find(disk->tier());
  // A known disk must belong to a configured tier. Falling back to a default would understate the
  // encryption required, so the process stops with the disk's details instead.
  CHECK(tier_iter != storage_tier_map_.end())
      << "tier: " << disk->tier() << ", disk: " << ::util::proto::CompactText(*disk);
  const int32_t level = tier_iter->second->min_encryption_level();
  if (!disk->access_method().has_vault_id()) {
    return static_cast<ClusterConfigProto_EncryptionLevel>(level);
  }
  // A disk is reached through a vault or through a mount path, never both.
  CHECK(!disk->access_method().has_mount_path()) << ::util::proto::CompactText(*disk);
  auto vault_iter = vault_id_map_.find(disk->access_method().vault_id());
  CHECK(vault_iter != vault_id_map_.end())
      << "vault_id: " << disk->access_method().vault_id()
      << ", disk: " << ::util::proto::CompactText(*disk);
  // The stricter of tier and vault applies. This relies on the encryption levels being numbered so
  // that a higher value means stronger encryption; a new level has to keep that order.
  return static_cast<ClusterConfigProto_EncryptionLevel>(
      std::max(level, vault_iter->second->encryption_level()));
}

bool ClusterConfig::WendleNearFull() const {
  CHECK(cluster_config_proto_);
  return wendle_near_full_;
}

// Returns an effective capacity and the logical usage for a disk that compresses data itself. The
// physical capacity is scaled up by the observed ratio of logical to physical bytes. {0, 0} means
// that no usable figures exist.
std::pair<int64_t, int64_t> ClusterConfig::GetSelfCompressionDiskUsage(int64_t disk_id) const {
  RemoteStorageObjectChecker::DiskInfo info;
  if (disk_id <= 0 ||
      !RemoteStorageObjectChecker::Singleton()->GetRemoteStorageDiskInfo(disk_id, &info)) {
    return {0, 0};
  }
  // A negative figure would spoil the ratio, so one of them is enough to reject the whole set.
  if (info.physical_capacity < 0 || info.logical_usage < 0 || info.physical_usage < 0) {
    return {0, 0};
  }
  float ratio = 1.0f;
  if (FLAGS_config_enable_self_compression_disk_support) {
    // The smoothing factor decides how much of the free space is assumed not to compress. At 0 the
    // ratio seen so far is applied to the whole disk; at 1 free space counts byte for byte. The
    // clamp keeps flag values outside that range from having an effect.
    const double s = std::clamp(FLAGS_config_self_compression_disk_smoothing_factor, 0.0, 1.0);
    const int64_t free_bytes = std::max<int64_t>(info.physical_capacity - info.physical_usage, 0);
    const double f = s * static_cast<double>(free_bytes);
    const double denominator = static_cast<double>(info.physical_usage) + f;
    // Nothing used and nothing free: no ratio can be computed, keep 1.
    if (denominator > 0) {
      // Example with capacity 100, physical usage 40, logical usage 80 and factor 0.5: 60 is free,
      // so f is 30 and the ratio is (80 + 30) / (40 + 30), about 1.57, giving an effective
      // capacity of 157. With factor 0 it would be 200, with factor 1 it would be 140.
      const double r = (static_cast<double>(info.logical_usage) + f) / denominator;
      // Ratios of 1 or less are ignored, so the disk is not presented as smaller than its physical
      // capacity on account of poor compression.
      if (r > 1.0) ratio = static_cast<float>(r);
    }
  }
  const int64_t effective =
      static_cast<int64_t>(static_cast<float>(info.physical_capacity) * ratio);
  // Capacity is raised to at least the logical usage, so a caller that subtracts the two does not
  // get a negative amount of free space.
  return {std::max(effective, info.logical_usage), info.logical_usage};
}

std::vector<CCP::Disk> ClusterConfig::GetMatchingDisksForNode(
    int64_t node_id, const std::function<bool(const CCP::Disk&)>& pred) const {
  CHECK(pred);
  std::vector<CCP::Disk> disks;
  auto it = node_id_2_disks_map_.find(node_id);
  if (it == node_id_2_disks_map_.end()) return disks;
  // Matching disks are copied, so the result stays valid after the config changes, at the cost of
  // copying a proto for each match. An unknown node gives an empty list.
  for (const auto* disk : it->second)
    if (pred(*disk)) disks.push_back(*disk);
  return disks;
}

const CCP::QoSPrincipal* ClusterConfig::GetQoSPrincipal(int64_t principal_id) const {
  CHECK(cluster_config_proto_);
  // A repeated key is read as a map reads it: the last entry wins.
  const CCP::QoSPrincipal* principal = nullptr;
  for (const auto& entry : cluster_config_proto_->qos_principal_map())
    if (entry.key() == principal_id) principal = &entry.value();
  return principal;
}

const CCP::QoSPrincipal* ClusterConfig::GetQoSPrincipal(const std::string& name) const {
  return Find(qos_principal_name_map_, name);
}

int32_t ClusterConfig::GetSequentialIoPrefIndex() const {
  CHECK(cluster_config_proto_);
  // The configured list is in order of preference, and the first tier that has disks wins. If the
  // list is {2, 0} and tier 2 has no disks, 0 is returned. A negative disk count would mean broken
  // bookkeeping and aborts.
  for (const int32_t index : cluster_config_proto_->sequential_storage_tier_vec()) {
    auto iter = storage_tier_index_2_num_disks_map_.find(index);
    if (iter == storage_tier_index_2_num_disks_map_.end() || iter->second == 0) continue;
    CHECK_GT(iter->second, 0);
    return index;
  }
  // The deprecated single index is the fallback.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return cluster_config_proto_->sequential_io_preference_index();
#pragma GCC diagnostic pop
}

int32_t ClusterConfig::GetRandomIoPrefIndex() const {
  CHECK(cluster_config_proto_);
  for (const int32_t index : cluster_config_proto_->random_storage_tier_vec()) {
    auto iter = storage_tier_index_2_num_disks_map_.find(index);
    if (iter == storage_tier_index_2_num_disks_map_.end() || iter->second == 0) continue;
    CHECK_GT(iter->second, 0);
    return index;
  }
  // When no preferred tier has disks, the tiers are tried by index from 0 upward and the lowest
  // one with disks is taken. The sequential version has no such second pass.
  for (int32_t index = 0; index < cluster_config_proto_->storage_tier_vec_size(); ++index) {
    auto iter = storage_tier_index_2_num_disks_map_.find(index);
    if (iter == storage_tier_index_2_num_disks_map_.end() || iter->second == 0) continue;
    CHECK_GT(iter->second, 0);
    return index;
  }
  // Also returned when no tier has any disks, so 0 does not prove that tier 0 is usable.
  return 0;
}

// ---- Security identifiers, tenants and directory providers.

std::string ClusterConfig::ConvertProtoSidToStringSid(const CCP::SID& sid) {
  // A short authority is read as far as it goes.
  uint64_t authority = 0;
  const std::string& bytes = sid.identifier_authority();
  for (size_t i = 0; i < 6 && i < bytes.size(); ++i) {
    // The authority is a big-endian number of up to six bytes: each step shifts the earlier bytes
    // up and adds the next one below. The cast to uint8_t prevents sign extension for bytes above
    // 127. Bytes 0 0 0 0 0 5 give 5, so revision 1 with sub-authorities 32 and 544 prints as
    // "S-1-5-32-544".
    authority = (authority << 8) | static_cast<uint8_t>(bytes[i]);
  }
  std::string text = "S-" + std::to_string(sid.revision_level()) + "-" + std::to_string(authority);
  for (const uint32_t sub : sid.sub_authority()) text += "-" + std::to_string(sub);
  return text;
}

bool ClusterConfig::ConvertStringSidToProtoSid(const std::string& text, CCP::SID* sid_proto) {
  CHECK(sid_proto);
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t dash = text.find('-', start);
    // Splits at each dash and keeps empty fields, so "S-1-5-32" gives the four fields S, 1, 5 and
    // 32.
    fields.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // The prefix, revision and authority are mandatory, while sub-authorities may be absent. This
  // test comes before any write, so a text rejected here leaves sid_proto as it was.
  if (fields.size() < 3 || fields[0] != "S") {
    LOG(ERROR) << "Invalid format for SID: " << text;
    return false;
  }
  sid_proto->set_revision_level(std::stoi(fields[1]));
  const uint64_t authority = std::stoull(fields[2]);
  std::string bytes(6, '\0');
  // Writes the authority with its highest byte first, matching the order in which
  // ConvertProtoSidToStringSid reads it. For 5 the first five bytes are 0 and the last is 5.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<char>((authority >> (8 * (5 - i))) & 0xff);
  sid_proto->set_identifier_authority(bytes);
  // The caller may pass a proto that already holds a SID. Without this, the new sub-authorities
  // would be appended to the old ones.
  sid_proto->clear_sub_authority();
  for (size_t i = 3; i < fields.size(); ++i) {
    sid_proto->add_sub_authority(static_cast<uint32_t>(std::stoull(fields[i])));
  }
  return true;
}

bool ClusterConfig::ConstructProtoSid(int32_t revision, const std::string& authority,
                                      const std::vector<uint32_t>& sub_authorities,
                                      CCP::SID* sid_proto) {
  CHECK(sid_proto);
  // The authority is given as raw bytes, not as decimal text, and must be exactly six long. The
  // check precedes Clear, so a refused call leaves the caller's proto intact.
  if (authority.size() != 6) return false;
  sid_proto->Clear();
  sid_proto->set_revision_level(revision);
  sid_proto->set_identifier_authority(authority);
  for (const uint32_t sub : sub_authorities) sid_proto->add_sub_authority(sub);
  return true;
}

bool ClusterConfig::SidsAreEqual(const CCP::SID& a, const CCP::SID& b) {
  if (a.revision_level() != b.revision_level()) return false;
  // Authorities are compared as raw bytes, not as numbers, and the sub-authorities below must
  // match in number and in order.
  if (a.identifier_authority() != b.identifier_authority()) return false;
  if (a.sub_authority_size() != b.sub_authority_size()) return false;
  for (int i = 0; i < a.sub_authority_size(); ++i)
    if (a.sub_authority(i) != b.sub_authority(i)) return false;
  return true;
}

bool ClusterConfig::SidsAreEqual(const CCP::SID& a, const std::string& text) {
  CCP::SID b;
  // A text with a bad format is logged and counts as not equal, so false does not always mean that
  // two valid SIDs differ.
  if (!ConvertStringSidToProtoSid(text, &b)) {
    LOG(ERROR) << "Failed to convert the input SID string " << text;
    return false;
  }
  return SidsAreEqual(a, b);
}

std::string ClusterConfig::GetTenantIdForVault(int64_t vault_id) const {
  const auto* vault = Find(vault_id_map_, vault_id);
  // Only the first tenant is returned, even when the vault lists several. An empty string means an
  // unknown vault or one without tenants.
  if (!vault || vault->tenant_id_vec_size() == 0) return "";
  return vault->tenant_id_vec(0);
}

std::string ClusterConfig::GetTenantIdForCloudDomain(int64_t domain_id) const {
  return GetTenantIdForVault(GetVaultIdForCloudDomain(domain_id));
}

bool ClusterConfig::IsTenantOwnerOfCloudDomain(int64_t domain_id,
                                               const std::string& tenant_id) const {
  auto it = domain_id_map_.find(domain_id);
  // A domain without a tenant set has no owner, so the answer is false for every tenant id,
  // including an empty one.
  if (it == domain_id_map_.end() || !it->second.tenant_id_set) return false;
  return it->second.tenant_id_set->count(tenant_id) > 0;
}

std::vector<int64_t> ClusterConfig::GetViewboxesForTenant(const std::string& tenant_id) {
  std::vector<int64_t> ids;
  for (const auto& view_box : cluster_config_proto_->view_box_vec()) {
    // For a view box with a cloud domain, ownership follows from the domain's tenants and its own
    // tenant list is ignored. GetTenantIdVecForViewBox makes the same distinction, and the two
    // need to stay in step.
    if (view_box.has_cloud_domain_id()) {
      if (IsTenantOwnerOfCloudDomain(view_box.cloud_domain_id(), tenant_id)) {
        ids.push_back(view_box.id());
      }
      continue;
    }
    for (const auto& id : view_box.tenant_id_vec())
      if (id == tenant_id) ids.push_back(view_box.id());
  }
  return ids;
}

std::vector<std::string> ClusterConfig::GetTenantIdVecForViewBox(int64_t view_box_id) {
  const auto* view_box = Find(view_box_id_map_, view_box_id);
  if (!view_box) return {};
  if (view_box->has_cloud_domain_id()) {
    auto cd_iter = domain_id_map_.find(view_box->cloud_domain_id());
    // The domain named by a view box must be in the map; a missing one aborts, while a domain
    // without a tenant set gives an empty list.
    CHECK(cd_iter != domain_id_map_.end());
    if (!cd_iter->second.tenant_id_set) return {};
    return {cd_iter->second.tenant_id_set->begin(), cd_iter->second.tenant_id_set->end()};
  }
  return {view_box->tenant_id_vec().begin(), view_box->tenant_id_vec().end()};
}

// Works on any config proto, so a proto other than the current one can be checked too; the
// overload below applies it to the current config.
bool ClusterConfig::HasMatchingLdapProvider(const CCP& proto, int64_t provider_id) {
  if (!proto.has_ldap_config()) return false;
  for (const auto& provider : proto.ldap_config().provider_vec())
    if (provider.has_id() && provider.id() == provider_id) return true;
  return false;
}

bool ClusterConfig::HasMatchingLdapProvider(int64_t provider_id) const {
  return HasMatchingLdapProvider(*cluster_config_proto_, provider_id);
}

}  // namespace tarvex::configs
