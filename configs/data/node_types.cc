// Node types, the split of a node's CPU and memory between apps and the
// cluster's own services, and app-node designation.
#include <unordered_set>

#include "configs/data/cluster_config.h"
#include "configs/data/flags.h"
#include "glog/glog.h"
#include "util/hal/product_model.h"

namespace tarvex::configs::data {

using util::errors::Error;

std::vector<std::string> ClusterConfig::GetProductModelsInCluster() const {
  std::vector<std::string> out;
  if (!nodesConfig_) return out;
  for (const Node* n : nodesConfig_->GetAllNodes()) {
    if (n != nullptr) out.push_back(util::hal::GetProductModelName(n->product_model()));
  }
  return out;
}

std::string ClusterConfig::GetNodeType(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  if (n == nullptr) return "UnknownNode";
  return util::hal::NodeTypeOfProductModelName(util::hal::GetProductModelName(n->product_model()));
}

int32_t ClusterConfig::GetNodeCpuMillicoresForApps(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  if (!*Flags().config_enable_node_apps_resource_reservations || n == nullptr || n->total_cpu_millicores() == 0) {
    return -1;
  }
  int32_t total = n->total_cpu_millicores();
  if (n->has_apps_reserved_cpu_pct() && n->apps_reserved_cpu_pct() != 0) {
    return static_cast<int32_t>(static_cast<int64_t>(total) * n->apps_reserved_cpu_pct() / 100);
  }
  if (!Proto->has_rindle_config()) return -1;
  int32_t reserved = Proto->rindle_config().reserved_cpu_millicores() +
                     Proto->rindle_config().system_service_cpu_milli_cores();
  if (reserved < total) return reserved;
  glog::Infoln("Rindle reserved cpu millicores is greater than or equal",
               "to Node cpu millicores. Rindle reserved millicore: ", reserved, " Node cpu millicores: ", total);
  return -1;
}

int64_t ClusterConfig::GetNodeMemoryBytesForApps(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  if (!*Flags().config_enable_node_apps_resource_reservations || n == nullptr || n->total_memory_bytes() == 0) {
    return -1;
  }
  int64_t total = n->total_memory_bytes();
  if (n->has_apps_reserved_memory_pct() && n->apps_reserved_memory_pct() != 0) {
    return total * n->apps_reserved_memory_pct() / 100;
  }
  if (!Proto->has_rindle_config()) return -1;
  const auto& r = Proto->rindle_config();
  int32_t pct = r.reserved_memory_pct() + r.overcommit_memory_pct();
  int64_t reserved = total * pct / 100 + static_cast<int64_t>(r.system_service_memory_mb()) * 1048576;
  if (reserved < total) return reserved;
  glog::Infoln("Rindle reserved memory is greater than or equal", "to Node memory. Rindle reserved memory: ",
               reserved, " Node memory: ", total);
  return -1;
}

int32_t ClusterConfig::GetNodeCpuMillicoresForTarvexServices(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  int32_t apps = GetNodeCpuMillicoresForApps(nodeId);
  if (n == nullptr || apps < 0) return -1;
  return n->total_cpu_millicores() - apps;
}

int64_t ClusterConfig::GetNodeMemoryBytesForTarvexServices(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  int64_t apps = GetNodeMemoryBytesForApps(nodeId);
  if (n == nullptr || apps < 0) return -1;
  return n->total_memory_bytes() - apps;
}

bool ClusterConfig::IsAppNode(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  if (n == nullptr) return false;
  const DataFlags& f = Flags();
  int32_t m = n->apps_reserved_memory_pct();
  int32_t c = n->apps_reserved_cpu_pct();
  if (m >= 1 || c >= 1) {
    if (c >= static_cast<int32_t>(*f.config_min_apps_cpu_reservation_for_app_node_designation)) return true;
    if (m >= static_cast<int32_t>(*f.config_min_apps_memory_reservation_for_app_node_designation)) return true;
    int64_t mem = GetNodeMemoryBytesForTarvexServices(nodeId);
    if (mem > 0 && mem < *f.config_memory_bytes_threshold_for_app_node_designation) return true;
    int32_t cpu = GetNodeCpuMillicoresForTarvexServices(nodeId);
    if (cpu > 0 && cpu < static_cast<int32_t>(*f.config_cpu_millicores_threshold_for_app_node_designation)) {
      return true;
    }
  }
  return GetNodeType(nodeId) == "AppNode";
}

bool ClusterConfig::IsNodeUpgrading(int64_t nodeId) const {
  const Node* n = nodesConfig_ ? nodesConfig_->GetNode(nodeId) : nullptr;
  return n != nullptr && n->is_upgrade_in_progress();
}

std::vector<int64_t> ClusterConfig::GetNodeIds(bool includeMarkedForRemoval, bool includeAppNodes) const {
  std::vector<int64_t> out;
  if (!nodesConfig_) return out;
  for (int64_t id : nodesConfig_->GetNodeIds(includeMarkedForRemoval)) {
    if (includeAppNodes || !IsAppNode(id)) out.push_back(id);
  }
  return out;
}

std::vector<int64_t> ClusterConfig::GetChassisIds(bool includeMarkedForRemoval, bool includeAppNodes) const {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : GetNodeIds(includeMarkedForRemoval, includeAppNodes)) {
    const Node* n = nodesConfig_->GetNode(id);
    int64_t chassis = n ? n->chassis_id() : 0;
    if (chassis != 0 && seen.insert(chassis).second) out.push_back(chassis);
  }
  return out;
}

std::vector<int64_t> ClusterConfig::GetAppNodesInClusterPartition(int64_t partitionId) const {
  std::vector<int64_t> out;
  if (!nodesConfig_) return out;
  for (int64_t id : nodesConfig_->GetNodesInClusterPartition(partitionId)) {
    if (IsAppNode(id)) out.push_back(id);
  }
  return out;
}

util::errors::Result<bool> ClusterConfig::IsMarketplaceAppModeDisabled() const {
  if (!Proto || !Proto->has_rindle_config()) return {false, Error::New("Rindle config is empty.")};
  return {Proto->rindle_config().marketplace_apps_mode() == ClusterConfigProto_RindleConfig::kDisabled, Error()};
}

util::errors::Result<bool> ClusterConfig::IsAppModeDisabled() const {
  if (!Proto || !Proto->has_rindle_config()) return {false, Error::New("Rindle config is empty.")};
  return {Proto->rindle_config().apps_mode() == ClusterConfigProto_RindleConfig::kDisabled, Error()};
}

bool ClusterConfig::IsClusterMerrow() const {
  if (!nodesConfig_) return false;
  auto models = nodesConfig_->GetNodeIDProductModelMap();
  if (models.empty()) return false;
  static const std::unordered_set<int32_t> kFamily = {36, 37, 38, 44, 45, 46, 47, 65};
  for (const auto& [id, model] : models) {
    if (!kFamily.count(static_cast<int32_t>(model))) return false;
  }
  return true;
}

}  // namespace tarvex::configs::data
