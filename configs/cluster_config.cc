// The configuration object: flags, construction and the index builder. Each
// builder step returns false with the refusal text on the first
// inconsistency; the constructor turns that into a fatal log line.
#include "configs/cluster_config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/cluster_config_refusal.h"
#include "configs/node_identity.h"
#include "open_util/base/machine_info.h"
#include "open_util/base/string_util.h"
#include "open_util/net/net_utils.h"
#include "util/proto/text.h"

// These two flags bound the brick sizes BuildViewBoxIndexes accepts. The defaults are 256 KiB and
// 2 MiB, which leaves 262144, 524288, 1048576 and 2097152 as legal sizes. A negative value is read
// as 0 there, and a minimum above the maximum refuses a configuration that has a view box.
DEFINE_int64(config_min_blob_brick_size, 262144,
             "Smallest brick size a view box's blobs may use; a power of two.");
DEFINE_int64(config_max_blob_brick_size, 2097152,
             "Largest brick size a view box's blobs may use; a power of two.");
// When set, BuildAddressIndexes goes on with an empty primary_iface_base_ if the configuration
// names no primary interface, instead of asking the helper and refusing on an empty answer.
DEFINE_bool(config_skip_primary_interface_check, false,
            "Never ask the product helper for the primary interface name (test set-ups "
            "without the helper).");
DEFINE_double(config_hetero_cluster_node_capacity_max_ratio, 0.75,
              "A cluster is heterogeneous when the smallest per-node disk capacity (disks "
              "outside SSD tiers) divided by the largest is at most this ratio.");
DEFINE_int64(config_memory_bytes_threshold_for_app_node_designation, 17179869184LL,
             "A node with apps reservations whose memory left for the system's services is "
             "above zero and below this value is an app node.");
DEFINE_int32(config_cpu_millicores_threshold_for_app_node_designation, 4000,
             "A node with apps reservations whose CPU millicores left for the system's "
             "services are above zero and below this value is an app node.");
DEFINE_int32(config_min_apps_cpu_reservation_for_app_node_designation, 80,
             "A node reserving this CPU percentage or more for apps is an app node.");
DEFINE_int32(config_min_apps_memory_reservation_for_app_node_designation, 80,
             "A node reserving this memory percentage or more for apps is an app node.");
DEFINE_bool(config_vlan_lookup_use_config_routing_table, true,
            "VLAN lookup by host address also consults the routing table of the cluster "
            "configuration.");
DEFINE_bool(config_enable_node_apps_resource_reservations, true,
            "Whether the per-node apps resource reservations apply.");
DEFINE_int32(cloud_chunk_file_desired_size, 8388608, "Desired size of one cloud object in bytes.");
DEFINE_int32(cloud_chunk_file_maximum_size, 16777216, "Largest size of one cloud object in bytes.");
DEFINE_int32(max_chunks_per_cloud_chunk_file_of_desired_size, 20000,
             "Most chunks in one cloud chunk file of the desired size; the key-value store's "
             "metadata grows with the count.");
DEFINE_int32(cloud_chunk_file_compression_factor, 3,
             "Assumed reduction from unmorphed to morphed size of data prepared for a cloud "
             "object.");
DEFINE_bool(config_enable_self_compression_disk_support, true,
            "Whether a disk's own compression ratio is taken into account.");
DEFINE_double(config_self_compression_disk_smoothing_factor, 0.1,
              "Smoothing coefficient of the disk compression ratio.");
DEFINE_string(pellix_primary_interface_group_name, "intf_group1",
              "Name of the default primary interface group.");
DEFINE_string(pellix_secondary_interface_group_name, "intf_group2",
              "Name of the default secondary interface group.");
DEFINE_string(pellix_primary_interface_name, "bond0", "Name of the primary interface.");
DEFINE_string(pellix_secondary_interface_name, "bond1", "Name of the secondary interface.");
DEFINE_string(pellix_loopback_interface_name, "lo", "Name of the loopback interface.");
DEFINE_bool(use_ecmp_hostname_for_view_box, false,
            "A view box's host name is that of the ECMP VLAN or loopback.");
DEFINE_bool(use_ecmp_vips_as_primary_vips, false,
            "ECMP virtual IPs are added to the primary virtual IPs.");
// In the builder steps below this lifts one check: a view box may then carry a number of
// down_waterfall thresholds that differs from the number of storage tiers.
DEFINE_bool(is_cluster_config_on_trevan, false,
            "The process runs in the tenant network gateway, whose configuration has parts "
            "withheld; checks that need the whole message are skipped.");
DEFINE_bool(cluster_config_use_actual_ip_in_unit_test_mode, false,
            "In the configuration's test mode, compute the machine's real local address.");
DEFINE_bool(config_simulate_veza_in_tests, false,
            "Test switch: the cluster behaves as a next-generation cloud-edition cluster.");

namespace tarvex::configs {

using CCP = ClusterConfigProto;

namespace {
// The canonical text of an address (two spellings of one IPv6 address give
// one text; IPv4 and IPv4-mapped addresses in dotted form).
std::string NormalizedIp(const std::string& text) {
  // The text is parsed, reduced to its raw in6 value and printed again, so the result depends on
  // the address and not on how it was spelled. Index keys and set members that come from here can
  // therefore be compared as plain strings.
  return net::Ip6Address(net::Ip6Address(text).in6()).IpAddrStr(false);
}
}  // namespace

// Must read the same four fields as QoSContextEqual, or equal contexts could land in different
// buckets and a lookup would miss. The key is a pointer but is hashed by content, so a caller can
// search with a freshly made context. The pointer must not be null.
size_t ClusterConfig::QoSContextHash::operator()(const QoSContextPtr& c) const {
  size_t h = std::hash<int64_t>()(c->type());
  h = h * 31 + std::hash<int64_t>()(c->priority());
  h = h * 31 + std::hash<int64_t>()(c->view_box_id());
  return h * 31 + std::hash<int64_t>()(c->view_id());
}

bool ClusterConfig::QoSContextEqual::operator()(const QoSContextPtr& a,
                                                const QoSContextPtr& b) const {
  // Unset fields take part with their default values, so a context without a view_id equals one
  // whose view_id is explicitly set to that default.
  return a->type() == b->type() && a->priority() == b->priority() &&
         a->view_box_id() == b->view_box_id() && a->view_id() == b->view_id();
}

size_t ClusterConfig::PairHash::operator()(const std::pair<int64_t, int64_t>& p) const {
  // The multiplication binds tighter than the xor, and scaling only the first half makes the order
  // of the pair count. With an identity integer hash, as in libstdc++, (1, 2) gives 1000003 ^ 2 =
  // 1000001 and (2, 1) gives 2000006 ^ 1 = 2000007.
  return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
}

bool ClusterConfig::UidEqual::operator()(const std::shared_ptr<const UniversalIdProto>& a,
                                         const std::shared_ptr<const UniversalIdProto>& b) const {
  // Compares the ids themselves and not the pointers, because the map keys are separately
  // allocated copies. Neither pointer may be null.
  return UniversalIdEquals(*a, *b);
}

// Passes no refusal string, so an inconsistent configuration ends the process. Code that wants to
// test a configuration first goes through Validate.
ClusterConfig::ClusterConfig(std::string zentor_key, std::shared_ptr<const CCP> proto,
                             int64_t zentor_version)
    : ClusterConfig(std::move(zentor_key), std::move(proto), zentor_version, nullptr) {}

// The object shares ownership of the message, and the indexes hold raw pointers into it. They stay
// valid as long as this object keeps cluster_config_proto_ and the message is not changed, which
// the const pointer enforces on this side.
ClusterConfig::ClusterConfig(std::string zentor_key, std::shared_ptr<const CCP> proto,
                             int64_t zentor_version, std::string* refusal)
    : zentor_key_(std::move(zentor_key)),
      cluster_config_proto_(std::move(proto)),
      zentor_version_(zentor_version) {
  std::string text;
  Construct(&text);
  // Empty text is the sign of success, so a refusal has to carry some text to be noticed. On
  // success the caller's string is left untouched; on refusal the indexes are only partly filled
  // and the object should not be used for lookups.
  if (text.empty()) return;
  if (!refusal) LOG(FATAL) << text;
  *refusal = std::move(text);
}

ClusterConfig::~ClusterConfig() {
  // New callbacks are muted before the wait, so the wait covers only those already running. Both
  // happen in the destructor body, while the members a running callback might touch still exist.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Dry run: builds a temporary object with the same checks as normal construction and hands back
// the first refusal, or an empty string if the configuration is accepted. A null message is
// accepted too, since Construct stops before any check.
std::string ClusterConfig::Validate(std::shared_ptr<const CCP> proto, int64_t zentor_version) {
  std::string refusal;
  ClusterConfig config("", std::move(proto), zentor_version, &refusal);
  return refusal;
}

// Fills the object in three stages: the node id, the indexes, then the checks on WAL and capacity.
// Success or failure is reported through the refusal text alone, which is why the result of the
// last call can be dropped.
void ClusterConfig::Construct(std::string* refusal) {
  current_node_id_ = GetCurrentNodeId();
  // An object without a message is legal. It knows its node id but has empty indexes, and its
  // version is not checked.
  if (!cluster_config_proto_) return;
  // Version 0 is accepted and -1 is refused. This runs before the index builder so that no work is
  // done for an unusable version.
  if (zentor_version_ < 0) {
    Refusal(refusal, RefusalText::Compare("zentor_version_ >= 0", zentor_version_, 0));
    return;
  }
  if (!BuildIndexes(refusal)) return;
  CheckWalAndCapacity(refusal);
}

// Makes one pass over the disks for two unrelated purposes: checking the write-ahead log settings
// of the chunk repository and summing capacity per node. The sums then decide whether the cluster
// is heterogeneous.
bool ClusterConfig::CheckWalAndCapacity(std::string* refusal) {
  const CCP& proto = *cluster_config_proto_;
  std::unordered_set<int64_t> wal_incarnation_set;
  int64_t node_with_wal_migrate = -1;
  std::unordered_map<int64_t, int64_t> node_capacity;
  const int kWendleTable = CCP::Disk::kWendleTable;
  for (const auto& disk : proto.disk_vec()) {
    // A disk that is at kWendleTable now or is headed there needs an incarnation, so a disk in
    // migration must carry one in both directions. Valid values are unique among such disks and
    // lie from 0 up to, but not including, next_chunk_repo_wal_incarnation. With a next value of
    // 8, incarnations 5 and 7 pass, while 8 or a second 5 is refused.
    if (disk.current_chunk_repository_wal_location() == kWendleTable ||
        disk.desired_chunk_repository_wal_location() == kWendleTable) {
      CC_CHECK_OP(disk.chunk_repo_wal_incarnation(), >=, 0,
                  "disk.chunk_repo_wal_incarnation() >= 0")
          << ::util::proto::CompactText(disk);
      CC_CHECK(wal_incarnation_set.emplace(disk.chunk_repo_wal_incarnation()).second,
               "wal_incarnation_set.emplace( disk.chunk_repo_wal_incarnation()).second");
      CC_CHECK_OP(disk.chunk_repo_wal_incarnation(), <, proto.next_chunk_repo_wal_incarnation(),
                  "disk.chunk_repo_wal_incarnation() < "
                  "cluster_config_proto_->next_chunk_repo_wal_incarnation()");
    } else {
      // The field must be absent here, not merely zero, because 0 is a valid incarnation.
      CC_CHECK(!disk.has_chunk_repo_wal_incarnation(), "!disk.has_chunk_repo_wal_incarnation()");
    }
    // A disk is migrating when a desired location is set and differs from the current one. Disks
    // may migrate together only if they sit on one node: two on node 3 pass, and another on node 5
    // is then refused. The value -1 means no migrating disk has been seen yet.
    if (disk.has_desired_chunk_repository_wal_location() &&
        disk.desired_chunk_repository_wal_location() !=
            disk.current_chunk_repository_wal_location()) {
      CC_CHECK(node_with_wal_migrate == -1 || node_with_wal_migrate == disk.current_node_id(),
               "node_with_wal_migrate == -1 || node_with_wal_migrate == disk.current_node_id()")
          << ::util::proto::CompactText(disk);
      node_with_wal_migrate = disk.current_node_id();
    }
    if (disk.has_current_node_id()) {
      // The entry is created before the tier test, so a node with nothing but SSD-tier disks still
      // takes part with a capacity of 0. Disks that belong to no node are left out.
      int64_t& capacity = node_capacity[disk.current_node_id()];
      // Saturates rather than wraps on absurd capacities.
      if (!IsSSDTier(disk.tier()) &&
          __builtin_add_overflow(capacity, disk.max_capacity_bytes(), &capacity)) {
        // The builtin has already stored the wrapped sum by now, so it must be replaced. Adding
        // another positive capacity to the maximum overflows again and ends here again, which
        // keeps the total pinned.
        capacity = std::numeric_limits<int64_t>::max();
      }
    }
  }
  if (!node_capacity.empty()) {
    // Starting from the opposite extremes lets the first node set both values, so a single node
    // gives lo equal to hi.
    int64_t lo = std::numeric_limits<int64_t>::max(), hi = std::numeric_limits<int64_t>::min();
    for (const auto& [node, capacity] : node_capacity) {
      lo = std::min(lo, capacity);
      hi = std::max(hi, capacity);
    }
    // The limit itself counts as heterogeneous. At the default 0.75, capacities of 6 and 8 units
    // give exactly 0.75 and set the flag, while 7 and 8 give 0.875 and do not. Testing hi first
    // avoids a division by zero when no node has capacity outside the SSD tiers.
    is_hetero_cluster_ = hi != 0 && static_cast<double>(lo) / static_cast<double>(hi) <=
                                        FLAGS_config_hetero_cluster_node_capacity_max_ratio;
  }
  return true;
}

// Runs the builder steps in dependency order and stops at the first refusal. Later steps look
// things up in maps filled by earlier ones, so the calls cannot be reordered freely. The maps are
// members, while the address set, the tier sets and the two level flags live only for this call
// and pass facts between steps.
bool ClusterConfig::BuildIndexes(std::string* refusal) {
  CHECK(cluster_config_proto_);
  // Collects addresses across steps, so that a VLAN or virtual IP can be found to clash with an
  // address already taken by a node.
  std::unordered_set<std::string> global_ip_set;
  if (!BuildTopologyIndexes(refusal)) return false;
  std::map<int64_t, int64_t> sub_partition_parent_map;
  for (const auto& partition : cluster_config_proto_->cluster_partition_vec()) {
    for (const auto& sub_partition : partition.cluster_sub_partition_vec()) {
      // A sub-partition id may occur once in the whole cluster, not once per partition. That gives
      // each id a single parent, which BuildNodeIndexes compares with the partition a node claims.
      CC_CHECK(sub_partition_parent_map.emplace(sub_partition.id(), partition.id()).second,
               "sub_partition_parent_map.emplace(sub_partition.id(), partition->id()).second");
    }
  }
  // Needs the partition and chassis maps from the topology step, and fills the node map and the
  // per-partition node sets that the disk and address steps read.
  if (!BuildNodeIndexes(refusal, &global_ip_set, sub_partition_parent_map)) return false;
  std::set<int32_t> ssd, hdd, cloud;
  // Tiers come before vaults, which resolve tier names, and vaults before disks, which resolve
  // vault ids. Downtier targets follow the disks because they depend on the finished disk counts
  // per tier.
  if (!BuildStorageTierIndexes(refusal, &ssd, &hdd, &cloud)) return false;
  if (!BuildVaultIndexes(refusal)) return false;
  if (!BuildDiskIndexes(refusal, ssd, hdd, cloud)) return false;
  if (!BuildDowntierTargets(refusal)) return false;
  if (!BuildAddressIndexes(refusal, &global_ip_set)) return false;
  // The view box step reports here which fault tolerance levels are asked for, and the cloud
  // domain step then checks that nodes and chassis carry the ids those levels need.
  bool chassis_level = false, rack_level = false;
  if (!BuildViewBoxIndexes(refusal, &chassis_level, &rack_level)) return false;
  if (!BuildCloudDomainIndexes(refusal, chassis_level, rack_level)) return false;
  return BuildServiceIndexes(refusal);
}

// Empties the maps of the topology, node and address steps, then fills the rack, chassis and
// partition maps. It has to run first: called later, it would wipe the node and address entries
// the other steps had added.
bool ClusterConfig::BuildTopologyIndexes(std::string* refusal) {
  const CCP& proto = *cluster_config_proto_;
  node_id_map_.clear();
  node_hostname_map_.clear();
  ostrel_constituent_id_map_.clear();
  ostrel_proxy_constituent_id_map_.clear();
  storage_proxy_constituent_id_map_.clear();
  morvane_constituent_id_map_.clear();
  rack_id_map_.clear();
  chassis_id_map_.clear();
  cluster_partition_name_map_.clear();
  cluster_partition_id_map_.clear();
  nodes_per_partition_map_.clear();
  nodes_per_sub_partition_map_.clear();
  vip_to_node_feasibility_map_.clear();
  vlan_name_map_.clear();
  vlan_ip_to_vlan_map_.clear();
  cluster_ip_set_.clear();
  rindle_system_services_ip_range_.clear();
  dns_zone_resolved_vip_2_index_map_.clear();
  index_to_dns_zone_resolved_vips_map_.clear();

  for (int xx = 0; xx < proto.rack_vec_size(); ++xx) {
    // The map stores the address of the element inside the message, not a copy. A second rack with
    // the same id makes the insertion fail and the configuration is refused; the other id maps
    // follow the same pattern.
    CC_CHECK(rack_id_map_.emplace(proto.rack_vec(xx).id(), &proto.rack_vec(xx)).second,
             "rack_id_map_.emplace(cluster_config_proto_->rack_vec(xx).id(), "
             "&cluster_config_proto_->rack_vec(xx)).second");
  }
  for (int xx = 0; xx < proto.chassis_vec_size(); ++xx) {
    CC_CHECK(chassis_id_map_.emplace(proto.chassis_vec(xx).id(), &proto.chassis_vec(xx)).second,
             "chassis_id_map_.emplace( cluster_config_proto_->chassis_vec(xx).id(), "
             "&cluster_config_proto_->chassis_vec(xx)).second");
  }
  for (const auto& p : proto.cluster_partition_vec()) {
    const auto* partition = &p;
    // A partition must be unique by name and by id separately, since lookups go through either
    // one.
    CC_CHECK(cluster_partition_name_map_.emplace(partition->name(), partition).second,
             "cluster_partition_name_map_.emplace(partition->name(), partition).second");
    CC_CHECK(cluster_partition_id_map_.emplace(partition->id(), partition).second,
             "cluster_partition_id_map_.emplace(partition->id(), partition).second");
  }
  return true;
}

// Indexes each node by its ids, checks its links to partition, sub-partition and chassis, and then
// records its addresses. The links are checked before the early exit for removed nodes, so they
// must hold for those nodes as well.
bool ClusterConfig::BuildNodeIndexes(std::string* refusal,
                                     std::unordered_set<std::string>* global_ip_set,
                                     const std::map<int64_t, int64_t>& sub_partition_parent_map) {
  for (const auto& n : cluster_config_proto_->node_vec()) {
    const auto* node = &n;
    CC_CHECK(node_id_map_.emplace(node->id(), node).second,
             "node_id_map_.emplace(node->id(), node).second");
    // The constituent ids are optional. Testing for presence first keeps nodes without one from
    // colliding on the default value; among nodes that have one, it must be unique.
    if (node->has_ostrel_constituent_id()) {
      CC_CHECK(ostrel_constituent_id_map_.emplace(node->ostrel_constituent_id(), node).second,
               "ostrel_constituent_id_map_.emplace(node->ostrel_constituent_id(), node).second");
    }
    if (node->has_ostrel_proxy_constituent_id()) {
      CC_CHECK(
          ostrel_proxy_constituent_id_map_.emplace(node->ostrel_proxy_constituent_id(), node).second,
          "ostrel_proxy_constituent_id_map_ .emplace(node->ostrel_proxy_constituent_id(), node) "
          ".second");
    }
    if (node->has_storage_proxy_constituent_id()) {
      CC_CHECK(storage_proxy_constituent_id_map_.emplace(node->storage_proxy_constituent_id(), node)
                   .second,
               "storage_proxy_constituent_id_map_ .emplace(node->storage_proxy_constituent_id(), "
               "node) .second");
    }
    if (node->has_morvane_constituent_id()) {
      CC_CHECK(morvane_constituent_id_map_.emplace(node->morvane_constituent_id(), node).second,
               "morvane_constituent_id_map_.emplace(node->morvane_constituent_id(), node).second");
    }
    if (node->has_cluster_partition_id()) {
      // Rejects a node that names an unknown partition. The set filled next becomes the list of
      // nodes able to hold that partition's virtual IPs.
      CC_CHECK(cluster_partition_id_map_.count(node->cluster_partition_id()),
               "cluster_partition_id_map_.count(node->cluster_partition_id())");
      nodes_per_partition_map_[node->cluster_partition_id()].insert(node->id());
    }
    if (node->has_hostname()) {
      CC_CHECK(node_hostname_map_.emplace(node->id(), node->hostname()).second,
               "node_hostname_map_.emplace(node->id(), node->hostname()).second");
    }
    if (node->has_chassis_id()) {
      const int64_t chassis_id = node->chassis_id();
      // The chassis must exist before a default host name is derived from its id.
      CC_CHECK(chassis_id_map_.count(chassis_id), "chassis_id_map_.count(chassis_id)")
          << "Node with id " << node->id() << " belongs to a chassis " << chassis_id
          << " that doesn't exist.";
      if (!node->has_hostname()) {
        std::string default_hostname;
        // A node without its own host name gets one made from its chassis and slot, with slot 1
        // assumed if none is given. A failure leaves the reason in refusal, so it is passed
        // straight up. A node with neither a host name nor a chassis gets no entry in
        // node_hostname_map_.
        if (!DefaultNodeHostname(chassis_id, node->has_slot_number() ? node->slot_number() : 1,
                                 &default_hostname, refusal)) {
          return false;
        }
        CC_CHECK(node_hostname_map_.emplace(node->id(), default_hostname).second,
                 "node_hostname_map_.emplace(node->id(), default_hostname).second");
      }
    }
    if (node->has_cluster_sub_partition_id()) {
      const int64_t sub_partition = node->cluster_sub_partition_id();
      CC_CHECK(sub_partition_parent_map.count(sub_partition),
               "sub_partition_parent_map.count(sub_partition)");
      // A sub-partition alone is not enough: the node must also name the partition, and the two
      // must agree. If sub-partition 7 lies in partition 2, a node with sub-partition 7 and
      // partition 3 is refused.
      CC_CHECK(node->has_cluster_partition_id(), "node->has_cluster_partition_id()");
      const int64_t parent_of_sub_partition = sub_partition_parent_map.at(sub_partition);
      CC_CHECK_OP(parent_of_sub_partition, ==, node->cluster_partition_id(),
                  "parent_of_sub_partition == node->cluster_partition_id()");
      nodes_per_sub_partition_map_[sub_partition].insert(node->id());
    }
    // A down node removed by the user can be left with the all-zero placeholder as its address.
    // Skipping the rest keeps the placeholder out of the address sets, along with the node's IPMI
    // and interface addresses. The node stays in the id maps filled above.
    if (node->has_removal_state() &&
        IsMarkedForRemovalWithReason(node->removal_state(),
                                     CCP::RemovalState::Reason::kUserRemoveDownNode) &&
        node->ip() == "0.0.0.0") {
      continue;
    }
    std::string node_ip;
    if (node->has_ip()) {
      // Kept in normalized form for the interface loop below, where the node's own address may
      // turn up again in another spelling.
      node_ip = NormalizedIp(node->ip());
      global_ip_set->insert(node_ip);
      cluster_ip_set_.insert(node_ip);
    }
    if (node->has_ipmi_ip()) {
      const std::string ip_str = NormalizedIp(node->ipmi_ip());
      // An IPMI address must not clash with an address seen so far, but it is not added to
      // cluster_ip_set_, so that set does not treat it as a cluster address.
      CC_CHECK(global_ip_set->emplace(ip_str).second, "global_ip_set.emplace(ip_str).second")
          << "Node ipmi ip " << ip_str << " duplicated in global ip set.";
    }
    for (const auto& iface : node->node_interface_vec()) {
      for (const auto& ip_config : iface.ip_config_vec()) {
        if (!ip_config.has_ip()) continue;
        const net::Ip6Address addr(ip_config.ip());
        // Loopback addresses recur on different nodes, so entering them in the global set would
        // refuse a valid cluster.
        if (net::IsLoopbackAddress(addr)) continue;
        const std::string ip_str = NormalizedIp(ip_config.ip());
        // The node's main address normally sits on one of its interfaces and is already in the
        // set. Without this test the node would be reported as a duplicate of itself.
        if (node->has_ip() && ip_str == node_ip) continue;
        CC_CHECK(global_ip_set->emplace(ip_str).second, "global_ip_set.emplace(ip_str).second")
            << "Node secondary interface ip " << ip_str << " duplicated in global ip set.";
        cluster_ip_set_.insert(ip_str);
      }
    }
  }
  return true;
}

// A tier is known by its name and by its position in the vector, and both views are built here.
// The three output sets hold positions grouped by kind of storage, which BuildDiskIndexes uses to
// give each disk its type.
bool ClusterConfig::BuildStorageTierIndexes(std::string* refusal, std::set<int32_t>* ssd,
                                            std::set<int32_t>* hdd, std::set<int32_t>* cloud) {
  storage_tier_map_.clear();
  storage_index_2_tier_map_.clear();
  storage_tier_index_map_.clear();
  storage_tier_2_num_disks_map_.clear();
  storage_tier_index_2_num_disks_map_.clear();
  const auto& tiers = cluster_config_proto_->storage_tier_vec();
  for (int32_t xx = 0; xx < tiers.size(); ++xx) {
    const auto* tier_ptr = &tiers.Get(xx);
    CC_CHECK(storage_tier_map_.emplace(tier_ptr->name(), tier_ptr).second,
             "storage_tier_map_.emplace(tier_ptr->name(), tier_ptr).second");
    storage_index_2_tier_map_[xx] = tier_ptr;
    CC_CHECK(storage_tier_index_map_.emplace(tier_ptr->name(), xx).second,
             "storage_tier_index_map_.emplace(tier_ptr->name(), xx).second");
    // Each tier starts at 0 in both count maps, so a tier without disks is still present. Later
    // steps rely on this: the disk step requires the entry, and the service step uses it to test
    // whether an index exists.
    storage_tier_2_num_disks_map_[tier_ptr->name()] = 0;
    storage_tier_index_2_num_disks_map_[xx] = 0;
    const std::string& name = tier_ptr->name();
    // SSD and HDD may appear anywhere in the name, with SSD tested first, while CLOUD must be the
    // whole name. A tier such as CLOUD-2 would count as unknown; that is logged but not refused,
    // and its disks then get no type.
    if (name.find("SSD") != std::string::npos) {
      ssd->insert(xx);
    } else if (name.find("HDD") != std::string::npos) {
      hdd->insert(xx);
    } else if (name == "CLOUD") {
      cloud->insert(xx);
    } else {
      LOG(ERROR) << "Unknown tier " << name;
    }
  }
  return true;
}

// Indexes vaults, archival domains and key servers, and works out the tier of each vault from the
// disks that point at it. It reads storage_tier_map_, so the tier step must have run.
bool ClusterConfig::BuildVaultIndexes(std::string* refusal) {
  const CCP& proto = *cluster_config_proto_;
  vault_id_map_.clear();
  vault_name_map_.clear();
  vault_uuid_map_.clear();
  archival_domain_uid_map_.clear();
  vault_id_2_tier_map_.clear();
  kms_id_map_.clear();
  for (const auto& vault : proto.vault_vec()) {
    CC_CHECK(vault_id_map_.emplace(vault.id(), &vault).second,
             "vault_id_map_.emplace(vault.id(), &vault).second");
    CC_CHECK(vault_name_map_.emplace(vault.name(), &vault).second,
             "vault_name_map_.emplace(vault.name(), &vault).second");
    // The global id is optional, so vaults without one are left out of this map instead of
    // clashing with each other.
    if (!vault.global_uuid().empty()) {
      CC_CHECK(vault_uuid_map_.emplace(vault.global_uuid(), &vault).second,
               "vault_uuid_map_.emplace(vault.global_uuid(), &vault).second");
    }
  }
  for (const auto& archival_domain : proto.archival_domain_vec()) {
    // The key is a shared copy of the id, compared by content through UidEqual, so two domains
    // with equal ids are refused even though their pointers differ.
    auto domain_uid = std::make_shared<const UniversalIdProto>(archival_domain.domain_uid());
    CC_CHECK(archival_domain_uid_map_.emplace(std::move(domain_uid), &archival_domain).second,
             "archival_domain_uid_map_.emplace(move(domain_uid), &archival_domain) .second");
  }
  // A vault's tier is taken from its disks. The first disk seen sets it and later ones must agree,
  // so disks in CLOUD and in an HDD tier cannot share a vault. A vault with no disk gets no entry.
  for (const auto& disk : proto.disk_vec()) {
    if (!disk.access_method().has_vault_id()) continue;
    const int64_t vault_id = disk.access_method().vault_id();
    CC_CHECK(vault_id_map_.find(vault_id) != vault_id_map_.end(),
             "vault_id_map_.find(vault_id) != vault_id_map_.end()")
        << "Vault " << vault_id << " not found for disk " << disk.id();
    auto siter = storage_tier_map_.find(disk.tier());
    CC_CHECK(siter != storage_tier_map_.end(), "siter != storage_tier_map_.end()")
        << "Tier " << disk.tier() << " not found for disk " << disk.id();
    const auto* tier = siter->second;
    auto viter = vault_id_2_tier_map_.find(vault_id);
    if (viter != vault_id_2_tier_map_.end()) {
      // Comparing pointers is enough, because storage_tier_map_ holds one element per tier name.
      CC_CHECK(viter->second == tier, RefusalText::Compare("viter->second == tier",
                                                           viter->second->name(), tier->name()))
          << "Vault " << vault_id << " belongs to multiple tiers: " << disk.tier() << " and "
          << viter->second->name();
    } else {
      vault_id_2_tier_map_[vault_id] = tier;
    }
  }
  // The insertion result is not checked here: if an id is repeated, the first server keeps the
  // entry.
  for (const auto& kms : proto.kms_server_vec()) kms_id_map_.emplace(kms.id(), &kms);
  return true;
}

// Walks the disks once and fills the maps that answer where a disk is, what type it has, how its
// log is reachable and what is reserved on it. It depends on the node, tier and vault maps and
// raises the tier counts that BuildDowntierTargets reads afterwards.
bool ClusterConfig::BuildDiskIndexes(std::string* refusal, const std::set<int32_t>& ssd,
                                     const std::set<int32_t>& hdd, const std::set<int32_t>& cloud) {
  const CCP& proto = *cluster_config_proto_;
  disk_id_map_.clear();
  disk_serial_number_map_.clear();
  disk_id_2_tier_index_map_.clear();
  disk_id_vec_index_map_.clear();
  disk_id_2_type_map_.clear();
  wal_disk_id_set_.clear();
  all_nodes_reachable_wal_disk_id_set_.clear();
  self_fault_tolerant_wal_disk_id_set_.clear();
  disk_id_2_node_map_.clear();
  node_id_2_disks_map_.clear();
  node_id_2_kunknown_reservation_disks_map_.clear();
  wendle_near_full_ = false;
  for (int32_t xx = 0; xx < proto.disk_vec_size(); ++xx) {
    const auto* disk_ptr = &proto.disk_vec(xx);
    const int64_t disk_id = disk_ptr->id();
    CC_CHECK(disk_id_map_.emplace(disk_id, disk_ptr).second,
             "disk_id_map_.emplace(disk_id, disk_ptr).second");
    // Keeps the position in disk_vec beside the pointer, so a disk can be found by index as well
    // as by id.
    CC_CHECK(disk_id_vec_index_map_.emplace(disk_id, xx).second,
             "disk_id_vec_index_map_.emplace(disk_id, xx).second");
    auto storage_index_iter = storage_tier_index_map_.find(disk_ptr->tier());
    // An unknown tier name is fatal to the configuration, unlike a known tier of unknown kind,
    // which is only logged further down.
    CC_CHECK(storage_index_iter != storage_tier_index_map_.end(),
             "storage_index_iter != storage_tier_index_map_.end()")
        << "disk:\n"
        << ::util::proto::CompactText(*disk_ptr) << "cluster_config\n"
        << ::util::proto::CompactText(proto);
    const int32_t tier_index = storage_index_iter->second;
    disk_id_2_tier_index_map_.emplace(disk_id, tier_index);
    // Zero means that no kind was found. Such a disk is left out of disk_id_2_type_map_ but goes
    // through the remaining checks and counts.
    DiskType disk_type = static_cast<DiskType>(0);
    if (ssd.count(tier_index)) {
      disk_type = kSSD;
    } else if (hdd.count(tier_index)) {
      disk_type = kHDD;
    } else if (cloud.count(tier_index)) {
      disk_type = kCloud;
    }
    if (disk_type != 0) {
      CC_CHECK(disk_id_2_type_map_.emplace(disk_id, disk_type).second,
               "disk_id_2_type_map_.emplace(disk_id, disk_type).second");
    } else {
      LOG(ERROR) << "Encountered disk " << disk_id << " in unknown tier.";
    }

    const auto& tier = proto.storage_tier_vec(tier_index);
    const int location = disk_ptr->current_chunk_repository_wal_location();
    // The current location alone decides this. A disk that is only due to receive a log does not
    // count as a log disk yet.
    const bool wal_disk = location == CCP::Disk::kDisk || location == CCP::Disk::kWendleWAL ||
                          location == CCP::Disk::kWendleTable;
    // Either the tier or the disk itself can declare that all nodes reach it, but the result holds
    // only for a log disk.
    const bool all_nodes_reachable =
        wal_disk && (tier.all_nodes_reachable() || disk_ptr->all_nodes_reachable());
    bool self_fault_tolerant = tier.self_fault_tolerant() || disk_ptr->self_fault_tolerant();
    if (disk_type == kCloud && disk_ptr->access_method().has_vault_id()) {
      const int64_t vault_id = disk_ptr->access_method().vault_id();
      auto viter = vault_id_map_.find(vault_id);
      if (viter != vault_id_map_.end()) {
        VLOG(2) << "Disk " << disk_id << " with vault " << vault_id
                << " has self fault tolerant: " << viter->second->has_self_fault_tolerant()
                << ", val: " << viter->second->self_fault_tolerant();
      }
      // For a cloud disk with a vault, an explicit setting on the vault replaces what the tier and
      // the disk say, in both directions: a vault set to false turns off a tier's true. If the
      // vault does not set it, the earlier value stands.
      if (viter != vault_id_map_.end() && viter->second->has_self_fault_tolerant()) {
        self_fault_tolerant = viter->second->self_fault_tolerant();
      } else {
        if (viter == vault_id_map_.end()) {
          LOG(ERROR) << "Disk " << disk_id << " vault id " << vault_id << " not found.";
        }
        LOG(ERROR) << "Disk " << disk_id << " has unknown vault " << vault_id;
      }
    }
    if (wal_disk) wal_disk_id_set_.insert(disk_id);
    // The three sets are nested: self-fault-tolerant log disks are a subset of those all nodes
    // reach, which are a subset of all log disks. A self-fault-tolerant disk that not all nodes
    // reach is therefore in the first set only.
    if (all_nodes_reachable) {
      all_nodes_reachable_wal_disk_id_set_.insert(disk_id);
      if (self_fault_tolerant) self_fault_tolerant_wal_disk_id_set_.insert(disk_id);
    }

    auto storage_tier_num_disk_iter = storage_tier_2_num_disks_map_.find(disk_ptr->tier());
    CC_CHECK(storage_tier_num_disk_iter != storage_tier_2_num_disks_map_.end(),
             "storage_tier_num_disk_iter != storage_tier_2_num_disks_map_.end()");
    ++storage_tier_num_disk_iter->second;
    auto storage_tier_index_num_disks_iter = storage_tier_index_2_num_disks_map_.find(tier_index);
    CC_CHECK(storage_tier_index_num_disks_iter != storage_tier_index_2_num_disks_map_.end(),
             "storage_tier_index_num_disks_iter != storage_tier_index_2_num_disks_map_.end()");
    ++storage_tier_index_num_disks_iter->second;

    // A mount path means a locally mounted disk, so it excludes a vault and requires a node. A
    // disk with neither a path nor a node is allowed and causes a warning below.
    if (disk_ptr->access_method().has_mount_path()) {
      CC_CHECK(!disk_ptr->access_method().has_vault_id(),
               "!disk_ptr->access_method().has_vault_id()")
          << ::util::proto::CompactText(*disk_ptr);
      CC_CHECK(disk_ptr->has_current_node_id(), "disk_ptr->has_current_node_id()")
          << ::util::proto::CompactText(*disk_ptr);
    }
    if (disk_ptr->has_current_node_id()) {
      auto niter = node_id_map_.find(disk_ptr->current_node_id());
      // Disks are attached to nodes through node_id_map_, so a disk that names an unknown node is
      // refused before it enters either map.
      CC_CHECK(niter != node_id_map_.end(), "niter != node_id_map_.end()")
          << "Disk with id " << disk_id << " belongs to a node " << disk_ptr->current_node_id()
          << " that doesn't exist.";
      node_id_2_disks_map_[niter->first].push_back(disk_ptr);
      disk_id_2_node_map_[disk_id] = niter->second;
      // Serial numbers are indexed for disks on real nodes only; those on virtual nodes are not
      // required to be unique.
      if (!IsVirtualNode(niter->first) && disk_ptr->has_serial_number()) {
        auto siter = disk_serial_number_map_.find(disk_ptr->serial_number());
        // A serial number may appear again after an earlier entry that is being removed, and the
        // later disk then takes over the slot. If the earlier holder is not in such a state, the
        // insertion in the other branch fails and the configuration is refused.
        if (siter != disk_serial_number_map_.end() && siter->second->has_removal_state() &&
            ShouldAvoidAccessEntity(siter->second->removal_state())) {
          siter->second = disk_ptr;
        } else {
          CC_CHECK(disk_serial_number_map_.emplace(disk_ptr->serial_number(), disk_ptr).second,
                   "disk_serial_number_map_ .emplace(disk_ptr->serial_number(), disk_ptr) .second")
              << ::util::proto::CompactText(*disk_ptr);
        }
      }
    } else {
      LOG(WARNING) << "Disk " << disk_id
                   << " does not have current_node_id set: " << ::util::proto::CompactText(*disk_ptr);
    }

    std::unordered_set<int32_t> reserving_components;
    int64_t total_reserved_capacity_bytes = 0;
    for (const auto& reservation : disk_ptr->reservation_vec()) {
      // A component may reserve space on a disk once; a second entry is refused, not added up.
      CC_CHECK(reserving_components.emplace(reservation.component()).second,
               "reserving_components.emplace(reservation.component()).second");
      if (__builtin_add_overflow(total_reserved_capacity_bytes, reservation.reserved_bytes(),
                                 &total_reserved_capacity_bytes)) {
        // Pinning an overflowing sum to the maximum keeps it from wrapping to a negative number,
        // which would pass the comparison with the usable capacity below.
        total_reserved_capacity_bytes = std::numeric_limits<int64_t>::max();
      }
      if (reservation.component() == CCP::Disk::kWendle && reservation.near_full()) {
        // One near-full kWendle reservation on a single disk sets this for the whole cluster, and
        // nothing in the loop clears it again.
        wendle_near_full_ = true;
      }
      if (reservation.component() == CCP::Disk::kUnknown) {
        node_id_2_kunknown_reservation_disks_map_[disk_ptr->current_node_id()].push_back(disk_ptr);
      }
    }
    // Reservations may use up the disk exactly but not exceed it. With 100 usable bytes, 60 and 40
    // pass, while 60 and 41 are refused.
    CC_CHECK_OP(total_reserved_capacity_bytes, <=, disk_ptr->usable_capacity_bytes(),
                "total_reserved_capacity_bytes <= disk_ptr->usable_capacity_bytes()");
  }
  // Checks disks dedicated to one component: those for kWendle must be of type SSD, and those for
  // kChunkRepo must be mounted over NFS.
  for (const auto& [id, disk] : disk_id_map_) {
    if (disk->disk_exclusive_for_component() == CCP::Disk::kWendle) {
      CC_CHECK_OP(GetDiskType(disk->id()), ==, static_cast<int>(kSSD),
                  "GetDiskType(disk->id()) == DiskType::kSSD");
    }
    if (disk->disk_exclusive_for_component() == CCP::Disk::kChunkRepo) {
      CC_CHECK_OP(disk->access_method().mount_protocol(), ==,
                  static_cast<int32_t>(CCP::Disk::AccessMethod::kNFS),
                  "disk->access_method().mount_protocol() == "
                  "static_cast<int32>(ClusterConfigProto::Disk::AccessMethod::kNFS)");
    }
  }
  return true;
}

// Gives each storage tier an entry for where its data moves down to. A configured target wins;
// otherwise the next tier in the vector that has disks is used. The order of storage_tier_vec
// therefore matters.
bool ClusterConfig::BuildDowntierTargets(std::string* refusal) {
  storage_tier_2_downtier_target_tier_map_.clear();
  const auto& tiers = cluster_config_proto_->storage_tier_vec();
  for (int i = 0; i < tiers.size(); ++i) {
    const auto* tier_ptr = &tiers.Get(i);
    if (tier_ptr->has_downtier_target_tier()) {
      const std::string& target = tier_ptr->downtier_target_tier();
      // The name is checked before the count is read with the bracket operator, which would
      // otherwise create an entry for an unknown tier. A configured target must also hold a disk,
      // but it need not come later in the vector.
      CC_CHECK(storage_tier_map_.find(target) != storage_tier_map_.end(),
               "storage_tier_map_.find(tier_ptr->downtier_target_tier()) != "
               "storage_tier_map_.end()")
          << "Downtier target " << target << " not present in storage_tier_vec.";
      CC_CHECK_OP(storage_tier_2_num_disks_map_[target], >, 0,
                  "storage_tier_2_num_disks_map_[tier_ptr->downtier_target_tier()] > 0")
          << "Downtier target " << target << " has no disks in it.";
      CC_CHECK(storage_tier_2_downtier_target_tier_map_.emplace(tier_ptr->name(), target).second,
               "storage_tier_2_downtier_target_tier_map_ .emplace(tier_ptr->name(), "
               "tier_ptr->downtier_target_tier()) .second");
      continue;
    }
    std::string target_tier_name;
    // Looks only at later positions and passes over empty tiers. With disk counts of 4, 0 and 2
    // for tiers 0, 1 and 2, both tier 0 and tier 1 get tier 2, and tier 2 finds no target.
    for (int j = i + 1; j < tiers.size(); ++j) {
      if (storage_tier_2_num_disks_map_[tiers.Get(j).name()] >= 1) {
        target_tier_name = tiers.Get(j).name();
        break;
      }
    }
    if (!target_tier_name.empty()) {
      CC_CHECK(storage_tier_2_downtier_target_tier_map_.emplace(tier_ptr->name(), target_tier_name)
                   .second,
               "storage_tier_2_downtier_target_tier_map_ .emplace(tier_ptr->name(), "
               "target_tier_name) .second");
    } else {
      // A tier without a target still gets an entry, so a lookup by the name of a configured tier
      // finds something in every case.
      CC_CHECK(storage_tier_2_downtier_target_tier_map_.emplace(tier_ptr->name(), "").second,
               "storage_tier_2_downtier_target_tier_map_ .emplace(tier_ptr->name(), \"\") .second");
    }
  }
  return true;
}

// Indexes VLANs, their addresses and the virtual IPs, then checks that these addresses lie in the
// right subnets. It uses the address set and the per-partition node sets left by BuildNodeIndexes.
bool ClusterConfig::BuildAddressIndexes(std::string* refusal,
                                        std::unordered_set<std::string>* global_ip_set) {
  const CCP& proto = *cluster_config_proto_;
  tenant_2_vlan_iface_names_map_.clear();
  set_primary_iface_info_from_cluster_config();
  // The helper is asked only as a fallback: there must be networks to name, the check must be
  // enabled, and the configuration must have left the base name empty.
  if (proto.cluster_network_vec_size() > 0 && !FLAGS_config_skip_primary_interface_check &&
      primary_iface_base_.empty()) {
    const std::string name = GetNodeIdentity()->GetPrimaryInterfaceNameFromProductHelper();
    if (name.empty()) return Refusal(refusal, "No Primary Interface defined", false);
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
      // A name such as eth0.100 is split into base eth0 and VLAN id 100. Without a dot the VLAN id
      // is left alone and the whole name becomes the base. A dot in first position also keeps the
      // whole name, so that the base does not end up empty.
      primary_iface_vlan_id_ =
          static_cast<int32_t>(std::strtol(name.c_str() + dot + 1, nullptr, 10));
    }
    primary_iface_base_ = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }

  all_tenant_access_vlans_.clear();
  for (const auto& v : proto.cluster_network_vec()) {
    const auto* vlan = &v;
    const std::string vlan_iface_name = VlanIfaceName(*vlan);
    CC_CHECK(vlan_name_map_.emplace(vlan_iface_name, vlan).second,
             "vlan_name_map_.emplace(vlan_iface_name, vlan).second");
    // A tenant id takes precedence: a VLAN with both a tenant and all_tenant_access set is filed
    // under the tenant only.
    if (vlan->has_tenant_id()) {
      tenant_2_vlan_iface_names_map_[vlan->tenant_id()].insert(vlan_iface_name);
    } else if (vlan->all_tenant_access()) {
      all_tenant_access_vlans_.push_back(vlan);
    }
    for (const auto& vlan_ip : vlan->ip_vec()) {
      const std::string vlan_ip_str = NormalizedIp(vlan_ip);
      // An address may belong to one VLAN only. The partition check further down relies on this
      // map being complete, so it runs after this loop.
      CC_CHECK(vlan_ip_to_vlan_map_.emplace(vlan_ip_str, vlan).second,
               "vlan_ip_to_vlan_map_.emplace(vlan_ip_str, vlan).second");
      CC_CHECK(global_ip_set->emplace(vlan_ip).second, "global_ip_set.emplace(vlan_ip).second")
          << "Vlan ip " << vlan_ip_str << " duplicated in global ip set.";
      cluster_ip_set_.insert(vlan_ip_str);
    }
    int32_t zone_index = 0;
    for (const auto& zone : vlan->zone_name_to_zone_config()) {
      for (const auto& resolved_vip : zone.value().resolved_vip_vec()) {
        const net::Ip6Address addr(resolved_vip);
        dns_zone_resolved_vip_2_index_map_[NormalizedIp(resolved_vip)] = zone_index;
        index_to_dns_zone_resolved_vips_map_[zone_index].push_back(addr);
      }
      ++zone_index;
    }
  }

  // Shared by partitions and sub-partitions. A virtual IP may be listed once in the cluster, and
  // it is stored with the set of nodes that may hold it. A failed check leaves the lambda, not the
  // enclosing method, so callers must test the result and return themselves.
  auto add_vip = [&](const std::string& vip, const std::set<int64_t>& nodes,
                     const char* check_text) -> bool {
    const std::string vip_str = NormalizedIp(vip);
    CC_CHECK(vip_to_node_feasibility_map_.emplace(vip_str, nodes).second, check_text)
        << "Vip " << vip_str << " is listed multiple times.";
    CC_CHECK(global_ip_set->emplace(vip).second, "global_ip_set.emplace(vip).second")
        << "Vip " << vip << " duplicated in global ip set.";
    cluster_ip_set_.insert(vip_str);
    return true;
  };
  for (const auto& partition : proto.cluster_partition_vec()) {
    for (const auto& vip : partition.virtual_ip_vec()) {
      // The bracket operator yields an empty set for a partition without nodes, so its virtual IPs
      // are recorded as feasible on no node instead of being refused.
      if (!add_vip(vip, nodes_per_partition_map_[partition.id()],
                   "vip_to_node_feasibility_map_.emplace( vip_str, "
                   "nodes_per_partition_map_[partition.id()]).second")) {
        return false;
      }
    }
    for (const auto& sub_partition : partition.cluster_sub_partition_vec()) {
      for (const auto& vip : sub_partition.virtual_ip_vec()) {
        if (!add_vip(vip, nodes_per_sub_partition_map_[sub_partition.id()],
                     "vip_to_node_feasibility_map_.emplace( vip_str, "
                     "nodes_per_sub_partition_map_[sub_partition.id()]).second")) {
          return false;
        }
      }
    }
    for (const auto& vlan_ip : partition.vlan_ip_vec()) {
      const std::string vlan_ip_str = NormalizedIp(vlan_ip);
      auto iter = vlan_ip_to_vlan_map_.find(vlan_ip_str);
      // A partition can only refer to VLAN addresses that some VLAN already lists; it does not
      // introduce new ones.
      CC_CHECK(iter != vlan_ip_to_vlan_map_.end(), "iter != vlan_ip_to_vlan_map_.end()")
          << "Vlan ip: " << vlan_ip_str << " is not associated to a vlan.";
    }
  }

  // Virtual IPs must lie in the subnet of the primary interface. The subnet is fetched inside the
  // loop, so a cluster without virtual IPs never asks for it.
  for (const auto& entry : vip_to_node_feasibility_map_) {
    const ClusterConfigProto_Subnet subnet = GetPrimaryInterfaceSubnet();
    CC_CHECK(net::IsIpBelongsToSubnet(entry.first, subnet.ip(), subnet.netmask_ip4(),
                                      subnet.netmask_bits()),
             "net::IsIpBelongsToSubnet( entry.first, subnet.ip(), subnet.netmask_ip4(), "
             "subnet.netmask_bits())")
        << "Ip " << entry.first << " doesn't belong to cluster subnet.";
  }
  for (const auto& [name, vlan] : vlan_name_map_) {
    const auto subnets = GetVlanSubnets(vlan);
    for (const auto& ip : vlan->ip_vec()) {
      // A VLAN may have several subnets, and an address needs to match just one. A VLAN with
      // addresses but no subnets is refused, since nothing can set this to true.
      bool ipBelongsToSubnet = false;
      for (const auto& subnet : subnets) {
        if (net::IsIpBelongsToSubnet(ip, subnet.ip(), subnet.netmask_ip4(),
                                     subnet.netmask_bits())) {
          ipBelongsToSubnet = true;
          break;
        }
      }
      CC_CHECK(ipBelongsToSubnet, "ipBelongsToSubnet")
          << "Ip " << ip << " doesn't belong to any subnet in VLAN.";
    }
  }
  return true;
}

// Checks the storage policy and brick sizes of each view box and indexes it by name, lower-case
// name and id. The two level flags are only ever raised here, so they end up true if at least one
// view box asks for that level.
bool ClusterConfig::BuildViewBoxIndexes(std::string* refusal, bool* chassis_level,
                                        bool* rack_level) {
  view_box_name_map_.clear();
  view_box_lowercase_name_map_.clear();
  view_box_id_map_.clear();
  cad_metadata_view_box_id_2_cad_view_box_map_.clear();
  // Negative flag values are clamped to 0, so a bad setting loosens the lower bound instead of
  // producing a negative one.
  const int64_t min_brick_size = std::max<int64_t>(FLAGS_config_min_blob_brick_size, 0);
  const int64_t max_brick_size = std::max<int64_t>(FLAGS_config_max_blob_brick_size, 0);
  for (const auto& vb : cluster_config_proto_->view_box_vec()) {
    const auto* view_box = &vb;
    CC_CHECK(view_box_name_map_.emplace(view_box->name(), view_box).second,
             "view_box_name_map_.emplace(view_box->name(), view_box).second")
        << ::util::proto::CompactText(*view_box);
    CC_CHECK(view_box_id_map_.emplace(view_box->id(), view_box).second,
             "view_box_id_map_.emplace(view_box->id(), view_box).second")
        << ::util::proto::CompactText(*view_box);
    std::string lowercase_name = view_box->name();
    // The cast matters because tolower has undefined behaviour for negative values, which a plain
    // char can hold for bytes above 127.
    for (char& c : lowercase_name) c = std::tolower(static_cast<unsigned char>(c));
    // Names that differ only in case are tolerated, since exact names are already known to be
    // unique. The first view box keeps the lower-case entry and the clash is only logged.
    if (!view_box_lowercase_name_map_.emplace(lowercase_name, view_box).second) {
      LOG(ERROR) << "ViewBox names not unique when converted to lower case: " << view_box->name();
    }
    // The percentage threshold is allowed only where a hard physical limit exists for the view
    // box.
    CC_CHECK(!view_box->has_down_waterfall_threshold_pct() ||
                 (view_box->has_physical_quota() &&
                  view_box->physical_quota().has_hard_limit_bytes()),
             "!view_box->has_down_waterfall_threshold_pct() || (view_box->has_physical_quota() "
             "&& view_box->physical_quota().has_hard_limit_bytes())");
    const auto& storage_policy = view_box->storage_policy();
    CC_CHECK_OP(storage_policy.replica_count(), >, 0, "storage_policy.replica_count() > 0");
    if (storage_policy.has_ec_info()) {
      CC_CHECK_OP(storage_policy.ec_info().num_data_stripes(), >, 0,
                  "storage_policy.ec_info().num_data_stripes() > 0");
      CC_CHECK_OP(storage_policy.ec_info().num_coded_stripes(), >, 0,
                  "storage_policy.ec_info().num_coded_stripes() > 0");
    }
    // Rack and chassis levels are only noted at this point. Whether nodes and chassis have the ids
    // they need is checked in BuildCloudDomainIndexes, after all view boxes have been seen.
    switch (storage_policy.fault_tolerance().level()) {
      case CCP::FaultToleranceStrictness::kRack:
        *rack_level = true;
        break;
      case CCP::FaultToleranceStrictness::kChassis:
        *chassis_level = true;
        break;
      case CCP::FaultToleranceStrictness::kDataCenter:
        return Refusal(refusal,
                       "Fault tolerance level of kDataCenter is not supported. Requested by "
                       "view box " +
                           view_box->name(),
                       false);
      default:
        break;
    }
    if (storage_policy.has_fault_tolerance_factor()) {
      CC_CHECK_OP(storage_policy.fault_tolerance_factor(), >=, 0,
                  "storage_policy.fault_tolerance_factor() >= 0");
      // At least one replica must survive, so a replica count of 3 permits a factor of 0, 1 or 2.
      // This also applies when erasure coding is configured, in addition to the stripe limit
      // below.
      CC_CHECK_OP(storage_policy.fault_tolerance_factor(), <, storage_policy.replica_count(),
                  "storage_policy.fault_tolerance_factor() < storage_policy.replica_count()");
      if (storage_policy.has_ec_info()) {
        // With erasure coding the factor may equal the number of coded stripes, or one less for
        // LRC. With 3 coded stripes the limit is 3, or 2 under LRC.
        const int64_t limit =
            storage_policy.ec_info().ec_algo() == CCP::StoragePolicy::ECInfo::LRC
                ? int64_t{storage_policy.ec_info().num_coded_stripes()} - 1
                : storage_policy.ec_info().num_coded_stripes();
        CC_CHECK_OP(storage_policy.fault_tolerance_factor(), <=, limit,
                    "storage_policy.fault_tolerance_factor() <= "
                    "(storage_policy.ec_info().ec_algo() == "
                    "ClusterConfigProto::StoragePolicy::ECInfo::LRC) ? "
                    "storage_policy.ec_info().num_coded_stripes() - 1 : "
                    "storage_policy.ec_info().num_coded_stripes()");
      }
    }
    // An empty threshold list is fine, but a list that is present needs one entry per storage
    // tier. The multiplication by 1ULL makes the count unsigned, to match the type of size().
    if (storage_policy.down_waterfall_threshold_secs_size() > 0 &&
        !FLAGS_is_cluster_config_on_trevan) {
      CC_CHECK_OP(storage_policy.down_waterfall_threshold_secs_size() * 1ULL, ==,
                  storage_tier_map_.size(),
                  "storage_policy.down_waterfall_threshold_secs_size() * 1ULL == "
                  "storage_tier_map_.size()");
    }
    CC_CHECK_OP(storage_policy.min_dedup_chunk_size(), >, 0,
                "storage_policy.min_dedup_chunk_size() > 0");
    CC_CHECK_OP(storage_policy.max_dedup_chunk_size(), >=, storage_policy.min_dedup_chunk_size(),
                "storage_policy.max_dedup_chunk_size() >= storage_policy.min_dedup_chunk_size()");
    CC_CHECK_OP(storage_policy.non_dedup_chunk_size(), >, 0,
                "storage_policy.non_dedup_chunk_size() > 0");
    CC_CHECK_OP(storage_policy.fixed_dedup_chunk_size(), >, 0,
                "storage_policy.fixed_dedup_chunk_size() > 0");
    CC_CHECK_OP(max_brick_size, >=, min_brick_size, "max_brick_size >= min_brick_size");
    std::vector<int64_t> brick_sizes = {view_box->brick_size()};
    // A pending new brick size has to meet the same conditions as the current one, so both go
    // through the loop.
    if (view_box->has_updated_brick_size()) brick_sizes.push_back(view_box->updated_brick_size());
    for (const int64_t brick_size : brick_sizes) {
      // The test works on an unsigned value, so the sign is lost: the smallest int64 becomes 2 to
      // the power 63 and looks like a power of two. The check for a positive size that follows is
      // therefore still needed.
      CC_CHECK(IntMath::IsPowerOf2(static_cast<uint64_t>(brick_size)),
               "IntMath::IsPowerOf2(brick_size)")
          << brick_size;
      CC_CHECK_OP(brick_size, >, 0, "brick_size > 0");
      CC_CHECK_OP(brick_size, >=, min_brick_size, "brick_size >= min_brick_size");
      CC_CHECK_OP(brick_size, <=, max_brick_size, "brick_size <= max_brick_size");
      // A brick must be able to hold a whole chunk of each kind. With a maximum dedup chunk of
      // 65536 bytes, a brick of 262144 passes; a chunk setting above the brick size is refused.
      CC_CHECK_OP(brick_size, >=, storage_policy.max_dedup_chunk_size(),
                  "brick_size >= storage_policy.max_dedup_chunk_size()");
      CC_CHECK_OP(brick_size, >=, storage_policy.non_dedup_chunk_size(),
                  "brick_size >= storage_policy.non_dedup_chunk_size()");
      CC_CHECK_OP(brick_size, >=, storage_policy.fixed_dedup_chunk_size(),
                  "brick_size >= storage_policy.fixed_dedup_chunk_size()");
    }
    for (const auto& aux_view_box_info : view_box->aux_view_box_vec()) {
      if (aux_view_box_info.type() != CCP::ViewBox::AuxiliaryViewBoxInfo::kMetadataViewBox) {
        continue;
      }
      // Maps a metadata view box back to the view box that uses it. Inserting with a check means
      // that two view boxes cannot share one metadata view box.
      CC_CHECK(cad_metadata_view_box_id_2_cad_view_box_map_
                   .emplace(aux_view_box_info.view_box_id(), view_box)
                   .second,
               "cad_metadata_view_box_id_2_cad_view_box_map_ "
               ".emplace(aux_view_box_info.view_box_id(), view_box) .second");
    }
  }
  return true;
}

// Indexes cloud domains by id and by vault and view box, then enforces the chassis and rack
// requirements the view boxes raised. The second part needs the node and chassis maps.
bool ClusterConfig::BuildCloudDomainIndexes(std::string* refusal, bool chassis_level,
                                            bool rack_level) {
  domain_id_map_.clear();
  vault_view_box_id_to_domain_id_map_.clear();
  for (const auto& vault : cluster_config_proto_->vault_vec()) {
    // The tenant set is built once per vault and shared by its domains, so each CloudDomain entry
    // holds a pointer and not its own copy.
    auto tenant_id_set = std::make_shared<const std::unordered_set<std::string>>(
        vault.tenant_id_vec().begin(), vault.tenant_id_vec().end());
    for (const auto& cloud_domain : vault.cloud_domain_vec()) {
      // A domain being removed is left out of both maps, so its id and its vault and view box pair
      // are free for another domain.
      if (cloud_domain.has_removal_state() &&
          cloud_domain.removal_state().status() != CCP::RemovalState::kDontRemove) {
        continue;
      }
      CC_CHECK(domain_id_map_
                   .emplace(cloud_domain.domain_id(),
                            CloudDomain{&cloud_domain, vault.id(), tenant_id_set})
                   .second,
               "domain_id_map_ .emplace(cloud_domain.domain_id(), CloudDomain{&cloud_domain, "
               "vault.id(), tenant_id_set}) .second");
      // Remote and read-only domains can be found by id but not by vault and view box. A domain
      // that does not state its mode counts as writable. The pair map therefore leads to the one
      // local writable domain, and a second one for the same pair is refused.
      if (vault.is_remote_vault() ||
          (cloud_domain.has_read_write_mode() && !cloud_domain.read_write_mode())) {
        continue;
      }
      const int64_t view_box_id = cloud_domain.view_box_id();
      CC_CHECK(vault_view_box_id_to_domain_id_map_
                   .emplace(std::pair<int64_t, int64_t>(vault.id(), view_box_id),
                            cloud_domain.domain_id())
                   .second,
               "vault_view_box_id_to_domain_id_map_.emplace( pair<int64, int64>(vault.id(), "
               "view_box_id), cloud_domain.domain_id()).second");
    }
  }
  // Rack level needs chassis ids too, because a node reaches its rack through its chassis. One
  // view box asking for either level makes the id mandatory for all nodes.
  if (chassis_level || rack_level) {
    for (const auto& iter : node_id_map_) {
      CC_CHECK(iter.second->has_chassis_id(), "iter.second->has_chassis_id()")
          << "Fault tolerance level kChassis/kRack is required by view box "
          << "but chassis id is not available for node: " << ::util::proto::CompactText(*iter.second);
    }
  }
  if (rack_level) {
    for (const auto& iter : chassis_id_map_) {
      CC_CHECK(iter.second->has_rack_id(), "iter.second->has_rack_id()")
          << "Fault tolerance level kRack is required by view box but "
          << "rack id is not available for chassis: " << iter.second->ShortDebugString();
    }
  }
  return true;
}

// Builds the remaining lookups for quality of service, remote clusters, directory services and
// proxies, and validates the service and tier lists. The tier lists depend on the count map from
// the storage tier step.
bool ClusterConfig::BuildServiceIndexes(std::string* refusal) {
  const CCP& proto = *cluster_config_proto_;
  qos_context_2_principal_id_map_.clear();
  qos_principal_name_2_id_map_.clear();
  qos_principal_name_map_.clear();
  for (const auto& mapping : proto.qos_mapping_vec()) {
    // Type and priority are required, while the view box and view ids may be absent and then count
    // with their default values in the hash and comparison.
    CC_CHECK(mapping.qos_context().has_type(), "mapping.qos_context().has_type()");
    CC_CHECK(mapping.qos_context().has_priority(), "mapping.qos_context().has_priority()");
    auto context =
        std::make_shared<const ClusterConfigProto_QoSMapping_QoSContext>(mapping.qos_context());
    // Assignment replaces an earlier value, so if two mappings have equal contexts the later one
    // decides the principal.
    qos_context_2_principal_id_map_[context] = mapping.principal_id();
  }
  for (const auto& entry : proto.qos_principal_map()) {
    qos_principal_name_2_id_map_[entry.value().name()] = entry.key();
    qos_principal_name_map_[entry.value().name()] = &entry.value();
  }

  remote_cluster_name_map_.clear();
  remote_cluster_id_map_.clear();
  for (const auto& entry : proto.remote_cluster_vec()) {
    // A remote cluster needs some way to be reached: the broker channel or at least one proxy
    // endpoint.
    CC_CHECK(entry.use_trevan_broker_channel() || entry.proxy_endpt_vec_size() > 0,
             "entry.use_trevan_broker_channel() || entry.proxy_endpt_vec_size() > 0")
        << "No proxy endpoint configured for remote cluster " << entry.name() << " "
        << (entry.use_trevan_broker_channel() ? 1 : 0);
    CC_CHECK(remote_cluster_name_map_.emplace(entry.name(), &entry).second,
             "remote_cluster_name_map_.emplace(entry.name(), &entry).second")
        << "Duplicate remote cluster name " << entry.name();
    // Names must be unique for all remote clusters, ids only among those that have one.
    if (entry.has_cluster_id()) {
      CC_CHECK(remote_cluster_id_map_.emplace(entry.cluster_id(), &entry).second,
               "remote_cluster_id_map_.emplace(entry.cluster_id(), &entry).second")
          << "Duplicate remote cluster id " << entry.cluster_id();
    }
  }

  active_directory_lowercase_dns_name_map_.clear();
  tenant_2_ad_domain_names_map_.clear();
  tenant_2_network_realm_id_map_.clear();
  tenant_2_ldap_provider_ids_map_.clear();
  if (proto.has_active_directory_config()) {
    for (const auto& provider : proto.active_directory_config().provider_vec()) {
      std::string lowercase_name = provider.dns_domain_name();
      for (char& c : lowercase_name) c = std::tolower(static_cast<unsigned char>(c));
      // Domain names are compared in lower case, so two providers whose names differ only in case
      // count as duplicates and are refused.
      CC_CHECK(active_directory_lowercase_dns_name_map_.emplace(lowercase_name, &provider).second,
               "active_directory_lowercase_dns_name_map_.emplace( lowercase_name, "
               "&provider).second")
          << "Duplicate active directory provider " << provider.dns_domain_name();
      for (const auto& tenant_id : provider.tenant_id_vec()) {
        tenant_2_ad_domain_names_map_[tenant_id].insert(lowercase_name);
        // A tenant listed by several providers collects all their domain names above, but keeps
        // only the realm id of the last provider.
        tenant_2_network_realm_id_map_[tenant_id] = provider.network_realm_id();
      }
    }
  }
  if (proto.has_ldap_config()) {
    for (const auto& provider : proto.ldap_config().provider_vec()) {
      for (const auto& tenant_id : provider.tenant_id_vec()) {
        // Provider ids are appended in configuration order, and a tenant may have several.
        tenant_2_ldap_provider_ids_map_[tenant_id].push_back(provider.id());
      }
    }
  }

  keystone_config_id_map_.clear();
  tenant_2_swift_config_map_.clear();
  proxy_server_name_map_.clear();
  proxy_server_type_map_.clear();
  for (const auto& k : proto.keystone_config_vec()) {
    const int64_t keystone_config_id = k.id();
    const auto* keystone_config = &k;
    CC_CHECK(keystone_config_id_map_.emplace(keystone_config_id, keystone_config).second,
             "keystone_config_id_map_.emplace(keystone_config_id, keystone_config) .second");
  }
  for (const auto& s : proto.swift_config_vec()) {
    const std::string& tenant_id = s.tenant_id();
    const auto* swift_config = &s;
    // A tenant can have one Swift configuration at most, unlike the directory providers above.
    CC_CHECK(tenant_2_swift_config_map_.emplace(tenant_id, swift_config).second,
             "tenant_2_swift_config_map_.emplace(tenant_id, swift_config).second");
  }
  for (const auto& p : proto.proxy_server_vec()) {
    const auto* proxy_server = &p;
    CC_CHECK(proxy_server_name_map_.emplace(proxy_server->name(), proxy_server).second,
             "proxy_server_name_map_.emplace(proxy_server->name(), proxy_server).second")
        << "Duplicate proxy server name " << proxy_server->name();
    // Names are unique, but several proxy servers can share a type, so this map keeps a list per
    // type in configuration order.
    proxy_server_type_map_[proxy_server->type()].push_back(proxy_server);
  }

  const auto& service_state = proto.bulletin_board().service_state();
  // These sets serve only to find duplicates within each list and are dropped at the end. A
  // service that appears in both lists is not refused.
  std::unordered_set<int32_t> stopped_services, restarting_services;
  for (const int32_t service : service_state.stopped_services_vec()) {
    CC_CHECK(stopped_services.emplace(service).second, "stopped_services.emplace(service).second")
        << "Service " << service << "duplicated in stopped service vec.";
  }
  for (const int32_t service : service_state.restart_services_vec()) {
    CC_CHECK(restarting_services.emplace(service).second,
             "restarting_services.emplace(service).second")
        << "Service " << service << "duplicated in restarting service vec.";
  }

  // The count map has a key for each position in storage_tier_vec, even for tiers without disks,
  // so this is a range test. With three tiers, 0 to 2 pass, and 3 or -1 is refused.
  for (const int32_t tier_index : proto.random_storage_tier_vec()) {
    CC_CHECK(storage_tier_index_2_num_disks_map_.count(tier_index),
             "storage_tier_index_2_num_disks_map_.count(tier_index)")
        << "Invalid entry in random_storage_tier_vec";
  }
  for (const int32_t tier_index : proto.sequential_storage_tier_vec()) {
    CC_CHECK(storage_tier_index_2_num_disks_map_.count(tier_index),
             "storage_tier_index_2_num_disks_map_.count(tier_index)")
        << "Invalid entry in sequential_storage_tier_vec";
  }

  // The range is taken over only when the apps mode is not kDisabled. Otherwise it stays empty, as
  // BuildTopologyIndexes cleared it.
  if (proto.has_rindle_config() &&
      proto.rindle_config().apps_mode() != CCP::RindleConfig::kDisabled) {
    rindle_system_services_ip_range_ =
        proto.rindle_config().kubernetes_cluster_system_services_ip_range();
  }
  return true;
}

}  // namespace tarvex::configs
