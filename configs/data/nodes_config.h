// The node records of a cluster configuration, indexed by id and partition,
// and the process-wide node configuration record.
#ifndef CONFIGS_DATA_NODES_CONFIG_H_
#define CONFIGS_DATA_NODES_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"
#include "configs/node_config.pb.h"
#include "util/errors/error.h"

namespace tarvex::configs::data {

using Node = ClusterConfigProto_Node;

struct NodePartitionKey {
  using Key = int64_t;
  using Value = int64_t;
  template <class E>
  static void Keys(const Node& r, E&& emit) {
    if (r.has_cluster_partition_id()) emit(r.cluster_partition_id());
  }
  static int64_t ValueOf(const Node& r, size_t) { return r.id(); }
};

class NodesConfig : public SubView<Node, ByPosition<IdKey<Node>>, ByList<NodePartitionKey>> {
 public:
  using SubView::SubView;

  void BuildIndex();

  // The view's own list (not a copy).
  std::vector<Node*>& GetAllNodes() { return protoVec_; }
  Node* GetNode(int64_t id) const { return Find<IdKey<Node>>(id); }
  // Counted nodes: include, or remove_from_cluster not set.
  std::vector<int64_t> GetNodeIds(bool include) const;
  std::vector<int64_t> GetChassisIds(bool include) const;
  std::vector<std::string> GetNodeIps(bool include) const;
  // Replaces the record of the same id or appends it. A record the view
  // does not own must stay alive while the view lists it; the unique_ptr
  // form hands it over.
  void UpdateNode(Node* node);
  void UpdateNode(std::unique_ptr<Node> node);
  bool DeleteNode(int64_t id);
  bool HaveAllNodesUpgraded(const std::string& target, bool include);
  bool HaveAllNodesRestartedServices(bool include) const;
  std::pair<bool, std::string> HaveAllNodesRunUpgradeChecks(bool include) const;
  bool IsAnyNodeRunningSoftwareVersion(const std::string& version, bool include) const;
  int GetNumOfNodesWithSoftwareVersion(const std::string& version, bool include) const;
  bool AreNodesRemovalFromClusterPending() const;
  const std::vector<int64_t>& GetNodesInClusterPartition(int64_t partitionId) const {
    return List<NodePartitionKey>(partitionId);
  }
  std::vector<int64_t> GetMarkedForRemovalNodesInClusterPartition(int64_t partitionId) const;
  std::vector<int64_t> GetNodesNotInPartition(bool include) const;
  std::vector<Node*> GetNodesInChassis(int64_t chassisId) const;
  std::vector<int64_t> GetNodesMarkedForRemovalWithReason(ClusterConfigProto_RemovalState_Reason_Type t) const;
  std::vector<int64_t> GetNodesMarkedForRemoval() const;
  bool IsNodeReplacedDuringRemoval(int64_t nodeId) const;
  util::errors::Result<std::vector<Node*>> GetNRandomNodes(int n, bool include) const;
  std::map<int64_t, ClusterConfigProto_ProductModel> GetNodeIDProductModelMap() const;
  ClusterConfigProto_Node_SystemDisk* GetSystemDiskBySerial(int64_t nodeId, const std::string& serial) const;
  // The id of the node running this process, read once per view; 0 when
  // the node-id file cannot be read.
  int64_t GetNodeId();
  Node* GetCurrentNode() { return GetNode(GetNodeId()); }

 private:
  bool Counted(const Node* n, bool include) const { return include || !n->remove_from_cluster(); }

  std::vector<int64_t> nodeNotInPartitionVec_;
  int64_t nodeId_ = 0;
};

// The software version this node runs: the name of the directory the
// software directory links to; empty when the link cannot be resolved.
std::string swVersionFromDirSymlink();

// The process-wide node configuration record, at its schema defaults.
const NodeConfigProto& GetNodeConfigProto();

// Overrides the software directory read by swVersionFromDirSymlink (tests).
void SetSoftwareDirForTest(const std::string& path);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_NODES_CONFIG_H_
