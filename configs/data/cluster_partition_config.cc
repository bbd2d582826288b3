/*
 * Finds cluster partitions by name and replaces or adds them by id, rebuilding the index after
 * each update. The update that takes ownership passes the record to Adopt and then follows the raw
 * pointer path.
 */
#include "configs/data/cluster_partition_config.h"

#include "util/utils/setup.h"

namespace tarvex::configs::data {

// Returns the first match in list order, skipping null entries.
ClusterPartition* ClusterPartitionsConfig::GetClusterPartitionByName(const std::string& name) const {
  for (ClusterPartition* p : protoVec_) {
    if (p != nullptr && p->name() == name) return p;
  }
  return nullptr;
}

void ClusterPartitionsConfig::UpdateClusterPartition(ClusterPartition* partition) {
  if (partition == nullptr) util::utils::RaiseFatal("UpdateClusterPartition: proto is nil");
  ReplaceOrAppend<IdKey<ClusterPartition>>(partition);
  BuildIndex();
}

void ClusterPartitionsConfig::UpdateClusterPartition(std::unique_ptr<ClusterPartition> partition) {
  if (partition == nullptr) util::utils::RaiseFatal("UpdateClusterPartition: proto is nil");
  UpdateClusterPartition(Adopt(std::move(partition)));
}

}  // namespace tarvex::configs::data
