#include "zentor/client/cluster_config_validation.h"

#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/cluster_config.h"
#include "open_util/base/zero_copy_buffer_proto.h"

DEFINE_bool(zentor_client_cluster_config_validation_disabled, false,
            "If true, updates of the cluster configuration key are not validated.");
DEFINE_bool(zentor_client_disable_wendle_mode_stickiness_check, false,
            "If true, the newwendle bit of the cluster configuration may be switched.");
DEFINE_bool(zentor_client_disable_calvex_cfiledb_kelvo_stickiness_check, false,
            "If true, the calvex cfiledb kelvo bit of the cluster configuration may be switched.");
DEFINE_bool(zentor_client_disable_node_resources_stickiness_check, false,
            "If true, a node's memory, CPU and apps reservation figures may change.");
DEFINE_bool(zentor_allow_metadata_fault_tolerance_factor_switch, true,
            "If true, the metadata fault tolerance factor may change within 0 to 2.");
DEFINE_bool(zentor_client_cluster_config_entity_removal_sanity_check, true,
            "If true, a node or disk may leave the cluster configuration only with the removal "
            "acks of all services.");

namespace tarvex::zentor::client {

namespace {

using configs::ClusterConfigProto;
using ProtoPtr = std::shared_ptr<ClusterConfigProto>;

constexpr int32_t kDoneAck = 1023;

// The "Check failed: a op b (x vs. y) sentence" text of a failed comparison.
template <class A, class B>
std::string Refusal(const char* comparison, const A& a, const B& b, const std::string& sentence) {
  std::ostringstream os;
  os << "Check failed: " << comparison << " (" << a << " vs. " << b << ")";
  if (!sentence.empty()) os << " " << sentence;
  return os.str();
}

bool InMemoryMode() {
  std::string value;
  return gflags::GetCommandLineOption("zentor_use_in_memory_impl", &value) && value == "true";
}

// The message, or null when the bytes do not parse.
ProtoPtr Parse(const std::shared_ptr<const ZeroCopyBuffer>& value) {
  auto proto = std::make_shared<ClusterConfigProto>();
  if (!proto->ParseFromZeroCopyStream(value->MakeProtoParser().get())) return nullptr;
  return proto;
}

// The wrapper's refusal of the configuration, empty when it is consistent.
std::string WrapperRefusal(const ProtoPtr& proto) {
  return configs::ClusterConfig::Validate(proto, 2147483647);
}

std::unordered_map<int64_t, const ClusterConfigProto::Node*> NodeIndex(
    const ClusterConfigProto& proto) {
  std::unordered_map<int64_t, const ClusterConfigProto::Node*> index;
  for (const auto& node : proto.node_vec()) index.emplace(node.id(), &node);
  return index;
}

std::unordered_map<int64_t, const ClusterConfigProto::Disk*> DiskIndex(
    const ClusterConfigProto& proto) {
  std::unordered_map<int64_t, const ClusterConfigProto::Disk*> index;
  for (const auto& disk : proto.disk_vec()) index.emplace(disk.id(), &disk);
  return index;
}

// Disks reachable from every node: the disk's own flag or its tier's.
std::unordered_set<int64_t> AllNodesReachableDisks(const ClusterConfigProto& proto) {
  std::unordered_set<std::string> reachable_tiers;
  for (const auto& tier : proto.storage_tier_vec()) {
    if (tier.all_nodes_reachable()) reachable_tiers.insert(tier.name());
  }
  std::unordered_set<int64_t> ids;
  for (const auto& disk : proto.disk_vec()) {
    if (disk.all_nodes_reachable() || reachable_tiers.count(disk.tier())) ids.insert(disk.id());
  }
  return ids;
}

std::string RemovalRefusal(const char* kind, int64_t id,
                           const ClusterConfigProto::RemovalState& removal_state) {
  const int32_t acked = removal_state.ack() & kDoneAck;
  if (acked == kDoneAck) return std::string();
  std::ostringstream sentence;
  sentence << kind << " with id " << id << " was being removed "
           << "from cluster without acks from all services. This is "
           << "disruptive and could cause data loss. Please check and "
           << "if this is intented for a manual hack override gflag "
           << "zentor_client_cluster_config_entity_removal_sanity_check.";
  return Refusal("(removal_state.ack() & done_ack) == done_ack", acked, kDoneAck,
                 sentence.str());
}

std::string CompareNodeResources(const ClusterConfigProto& old_proto,
                                 const ClusterConfigProto& new_proto) {
  const auto new_nodes = NodeIndex(new_proto);
  for (const auto& old_node : old_proto.node_vec()) {
    auto it = new_nodes.find(old_node.id());
    if (it == new_nodes.end()) continue;
    const auto* new_node = it->second;
    if (old_node.has_total_memory_bytes() &&
        old_node.total_memory_bytes() != new_node->total_memory_bytes()) {
      return Refusal("old_node.total_memory_bytes() == new_node->total_memory_bytes()",
                     old_node.total_memory_bytes(), new_node->total_memory_bytes(),
                     "Changing node's total memory bytes is not allowed.");
    }
    if (old_node.has_total_cpu_millicores() &&
        old_node.total_cpu_millicores() != new_node->total_cpu_millicores()) {
      return Refusal("old_node.total_cpu_millicores() == new_node->total_cpu_millicores()",
                     old_node.total_cpu_millicores(), new_node->total_cpu_millicores(),
                     "Changing node's total CPU millicores is not allowed.");
    }
    if (old_node.has_apps_reserved_cpu_pct() &&
        old_node.apps_reserved_cpu_pct() != new_node->apps_reserved_cpu_pct()) {
      return Refusal("old_node.apps_reserved_cpu_pct() == new_node->apps_reserved_cpu_pct()",
                     old_node.apps_reserved_cpu_pct(), new_node->apps_reserved_cpu_pct(),
                     "Changing node's apps reserved CPU percent is not allowed.");
    }
    if (old_node.has_apps_reserved_memory_pct() &&
        old_node.apps_reserved_memory_pct() != new_node->apps_reserved_memory_pct()) {
      return Refusal(
          "old_node.apps_reserved_memory_pct() == new_node->apps_reserved_memory_pct()",
          old_node.apps_reserved_memory_pct(), new_node->apps_reserved_memory_pct(),
          "Changing node's apps reserved memory percent is not allowed.");
    }
  }
  return std::string();
}

std::string CompareRemovals(const ClusterConfigProto& old_proto,
                            const ClusterConfigProto& new_proto) {
  const auto new_nodes = NodeIndex(new_proto);
  for (const auto& [id, node] : NodeIndex(old_proto)) {
    if (new_nodes.count(id)) continue;
    std::string refusal = RemovalRefusal("Node", id, node->removal_state());
    if (!refusal.empty()) return refusal;
  }
  const auto new_disks = DiskIndex(new_proto);
  const auto reachable = AllNodesReachableDisks(old_proto);
  std::unordered_set<int64_t> migratable;
  for (const auto& disk : new_proto.migratable_disk_vec()) migratable.insert(disk.id());
  for (const auto& [id, disk] : DiskIndex(old_proto)) {
    if (new_disks.count(id)) continue;
    if (reachable.count(id) && migratable.count(id)) continue;
    std::string refusal = RemovalRefusal("Disk", id, disk->removal_state());
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

}  // namespace

std::string ValidateClusterConfigUpdate(const std::shared_ptr<const ZeroCopyBuffer>& old_value,
                                        const std::shared_ptr<const ZeroCopyBuffer>& new_value) {
  if (FLAGS_zentor_client_cluster_config_validation_disabled) return std::string();
  if (InMemoryMode()) {
    LOG(INFO) << "Disabling the cluster config safety check for in-memory "
              << "zentor.";
    return std::string();
  }
  if (!new_value) return "Check failed: new_value ";
  const ProtoPtr new_proto = Parse(new_value);
  if (!new_proto) {
    return "Check failed: new_proto->ParseFromZeroCopyStream( "
           "new_value->MakeProtoParser().get()) ";
  }
  std::string refusal = WrapperRefusal(new_proto);
  if (!refusal.empty()) return refusal;
  if (!old_value) return std::string();

  const ProtoPtr old_proto = Parse(old_value);
  if (!old_proto) {
    LOG(ERROR) << "The stored cluster configuration does not parse; taking it as absent.";
    return std::string();
  }
  if (old_proto->cluster_id() != new_proto->cluster_id()) {
    return Refusal("old_proto->cluster_id() == new_proto->cluster_id()", old_proto->cluster_id(),
                   new_proto->cluster_id(), "Changing cluster id not allowed.");
  }
  refusal = WrapperRefusal(old_proto);
  if (!refusal.empty()) {
    LOG(ERROR) << "The stored cluster configuration is inconsistent (" << refusal
               << "); taking it as absent.";
    return std::string();
  }

  const int32_t old_factor = old_proto->metadata_fault_tolerance_factor();
  const int32_t new_factor = new_proto->metadata_fault_tolerance_factor();
  if (FLAGS_zentor_allow_metadata_fault_tolerance_factor_switch) {
    if (old_factor < 0) {
      return Refusal("old_proto->metadata_fault_tolerance_factor() >= 0", old_factor, 0, "");
    }
    if (old_factor > 2) {
      return Refusal("old_proto->metadata_fault_tolerance_factor() <= 2", old_factor, 2, "");
    }
    if (new_factor < 0) {
      return Refusal("new_proto->metadata_fault_tolerance_factor() >= 0", new_factor, 0, "");
    }
    if (new_factor > 2) {
      return Refusal("new_proto->metadata_fault_tolerance_factor() <= 2", new_factor, 2, "");
    }
  } else if (old_factor != new_factor) {
    return Refusal(
        "old_proto->metadata_fault_tolerance_factor() == "
        "new_proto->metadata_fault_tolerance_factor()",
        old_factor, new_factor, "");
  }
  if (!FLAGS_zentor_client_disable_wendle_mode_stickiness_check &&
      old_proto->newwendle_enabled() != new_proto->newwendle_enabled()) {
    return Refusal("old_proto->newwendle_enabled() == new_proto->newwendle_enabled()",
                   old_proto->newwendle_enabled(), new_proto->newwendle_enabled(),
                   "Changing newwendle bit not allowed.");
  }
  if (!FLAGS_zentor_client_disable_calvex_cfiledb_kelvo_stickiness_check &&
      old_proto->calvex_cfiledb_use_kelvo() != new_proto->calvex_cfiledb_use_kelvo()) {
    return Refusal(
        "old_proto->calvex_cfiledb_use_kelvo() == new_proto->calvex_cfiledb_use_kelvo()",
        old_proto->calvex_cfiledb_use_kelvo(), new_proto->calvex_cfiledb_use_kelvo(),
        "Changing calvex cfiledb's kelvo bit not allowed.");
  }
  if (!FLAGS_zentor_client_disable_node_resources_stickiness_check) {
    refusal = CompareNodeResources(*old_proto, *new_proto);
    if (!refusal.empty()) return refusal;
  }
  if (FLAGS_zentor_client_cluster_config_entity_removal_sanity_check) {
    refusal = CompareRemovals(*old_proto, *new_proto);
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

}  // namespace tarvex::zentor::client
