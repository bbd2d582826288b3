// Cluster partitions of a cluster configuration, by id.
#ifndef CONFIGS_DATA_CLUSTER_PARTITION_CONFIG_H_
#define CONFIGS_DATA_CLUSTER_PARTITION_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using ClusterPartition = ClusterConfigProto_ClusterPartition;

class ClusterPartitionsConfig : public SubView<ClusterPartition, ByPosition<IdKey<ClusterPartition>>> {
 public:
  using SubView::SubView;
  // Must follow any direct change to the list, since lookups by id would otherwise miss it.
  void BuildIndex() { Reindex(); }

  // Hands out the live list by reference, so edits change this view.
  std::vector<ClusterPartition*>& GetAllClusterPartitions() { return protoVec_; }
  ClusterPartition* GetClusterPartition(int64_t id) const { return Find<IdKey<ClusterPartition>>(id); }
  ClusterPartition* GetClusterPartitionByName(const std::string& name) const;
  // A known id replaces that entry and a new one is appended. Null is fatal in both overloads.
  void UpdateClusterPartition(ClusterPartition* partition);
  void UpdateClusterPartition(std::unique_ptr<ClusterPartition> partition);
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_CLUSTER_PARTITION_CONFIG_H_
