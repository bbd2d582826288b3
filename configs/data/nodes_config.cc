#include "configs/data/nodes_config.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <random>
#include <shared_mutex>
#include <unordered_set>

#include "glog/glog.h"
#include "util/utils/cluster_config.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

using util::utils::RaiseFatal;

bool MarkedForRemoval(const ClusterConfigProto_RemovalState& s) {
  return s.status() == ClusterConfigProto_RemovalState::kMarkedForRemoval;
}

std::mutex& SoftwareDirMu() {
  static std::mutex mu;
  return mu;
}
std::string& SoftwareDirOverride() {
  static std::string p;
  return p;
}

// The process-wide generator; seeded from the clock at start.
std::mt19937_64& Rng() {
  static std::mt19937_64 rng(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));
  return rng;
}
std::mutex& RngMu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

void NodesConfig::BuildIndex() {
  Reindex();
  nodeNotInPartitionVec_.clear();
  for (const Node* n : protoVec_) {
    if (n != nullptr && !n->has_cluster_partition_id()) nodeNotInPartitionVec_.push_back(n->id());
  }
}

std::vector<int64_t> NodesConfig::GetNodeIds(bool include) const {
  std::vector<int64_t> ids;
  for (const Node* n : protoVec_) {
    if (n != nullptr && Counted(n, include)) ids.push_back(n->id());
  }
  return ids;
}

std::vector<int64_t> NodesConfig::GetChassisIds(bool include) const {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  for (const Node* n : protoVec_) {
    if (n == nullptr || !Counted(n, include) || n->chassis_id() == 0) continue;
    if (seen.insert(n->chassis_id()).second) ids.push_back(n->chassis_id());
  }
  return ids;
}

std::vector<std::string> NodesConfig::GetNodeIps(bool include) const {
  std::vector<std::string> ips;
  for (const Node* n : protoVec_) {
    if (n != nullptr && Counted(n, include)) ips.push_back(n->ip());
  }
  return ips;
}

void NodesConfig::UpdateNode(Node* node) {
  if (node == nullptr) RaiseFatal("UpdateNode: proto is nil");
  ReplaceOrAppend<IdKey<Node>>(node);
  BuildIndex();
}

void NodesConfig::UpdateNode(std::unique_ptr<Node> node) {
  if (node == nullptr) RaiseFatal("UpdateNode: proto is nil");
  UpdateNode(Adopt(std::move(node)));
}

bool NodesConfig::DeleteNode(int64_t id) {
  auto [p, ok] = Position<IdKey<Node>>(id);
  if (!ok) return false;
  EraseAt(p);
  BuildIndex();
  return true;
}

bool NodesConfig::HaveAllNodesUpgraded(const std::string& target, bool include) {
  for (const Node* n : std::vector<Node*>(protoVec_)) {
    if (n == nullptr || !Counted(n, include)) continue;
    if (n->id() == GetNodeId() && swVersionFromDirSymlink() != target) return false;
    if (n->software_version() != target) return false;
  }
  return true;
}

bool NodesConfig::HaveAllNodesRestartedServices(bool include) const {
  for (const Node* n : protoVec_) {
    if (n == nullptr) return false;
    if (Counted(n, include) && !n->is_restart_services_done()) return false;
  }
  return true;
}

std::pair<bool, std::string> NodesConfig::HaveAllNodesRunUpgradeChecks(bool include) const {
  std::string errors;
  for (const Node* n : protoVec_) {
    if (n == nullptr || !Counted(n, include)) continue;
    if (n->upgrade_checks_status() != ClusterConfigProto_Node::kCompleted) return {false, ""};
    errors += n->upgrade_checks_error();
  }
  return {true, errors};
}

bool NodesConfig::IsAnyNodeRunningSoftwareVersion(const std::string& version, bool include) const {
  return GetNumOfNodesWithSoftwareVersion(version, include) > 0;
}

int NodesConfig::GetNumOfNodesWithSoftwareVersion(const std::string& version, bool include) const {
  int count = 0;
  for (const Node* n : protoVec_) {
    if (n != nullptr && Counted(n, include) && n->software_version() == version) ++count;
  }
  return count;
}

bool NodesConfig::AreNodesRemovalFromClusterPending() const {
  return std::any_of(protoVec_.begin(), protoVec_.end(),
                     [](const Node* n) { return n != nullptr && n->remove_from_cluster(); });
}

std::vector<int64_t> NodesConfig::GetMarkedForRemovalNodesInClusterPartition(int64_t partitionId) const {
  std::vector<int64_t> ids;
  for (int64_t id : GetNodesInClusterPartition(partitionId)) {
    const Node* n = GetNode(id);
    if (n != nullptr && n->has_removal_state() &&
        n->removal_state().status() != ClusterConfigProto_RemovalState::kDontRemove) {
      ids.push_back(id);
    }
  }
  return ids;
}

std::vector<int64_t> NodesConfig::GetNodesNotInPartition(bool include) const {
  if (include) return nodeNotInPartitionVec_;
  std::vector<int64_t> ids;
  for (int64_t id : nodeNotInPartitionVec_) {
    const Node* n = GetNode(id);
    if (n == nullptr) RaiseFatal("Proto of node having id: " + std::to_string(id) + " is nil");
    if (!n->remove_from_cluster()) ids.push_back(id);
  }
  return ids;
}

std::vector<Node*> NodesConfig::GetNodesInChassis(int64_t chassisId) const {
  std::vector<Node*> out;
  for (Node* n : protoVec_) {
    if (n != nullptr && n->chassis_id() == chassisId) out.push_back(n);
  }
  return out;
}

std::vector<int64_t> NodesConfig::GetNodesMarkedForRemovalWithReason(
    ClusterConfigProto_RemovalState_Reason_Type t) const {
  std::vector<int64_t> ids;
  for (const Node* n : protoVec_) {
    if (n == nullptr || !n->has_removal_state() || !MarkedForRemoval(n->removal_state())) continue;
    for (const auto& r : n->removal_state().reasons_vec()) {
      if (r.type() == t) {
        ids.push_back(n->id());
        break;
      }
    }
  }
  return ids;
}

std::vector<int64_t> NodesConfig::GetNodesMarkedForRemoval() const {
  std::vector<int64_t> ids;
  for (const Node* n : protoVec_) {
    if (n != nullptr && n->has_removal_state() && MarkedForRemoval(n->removal_state())) ids.push_back(n->id());
  }
  return ids;
}

bool NodesConfig::IsNodeReplacedDuringRemoval(int64_t nodeId) const {
  const Node* n = GetNode(nodeId);
  if (n == nullptr || !MarkedForRemoval(n->removal_state())) return false;
  for (const auto& r : n->removal_state().reasons_vec()) {
    if (r.type() == ClusterConfigProto_RemovalState_Reason::kUserRemoveDownNode) return n->ip() == "0.0.0.0";
  }
  return false;
}

util::errors::Result<std::vector<Node*>> NodesConfig::GetNRandomNodes(int n, bool include) const {
  std::vector<int64_t> ids = GetNodeIds(include);
  std::vector<Node*> out;
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= ids.size()) {
    for (int64_t id : ids) out.push_back(GetNode(id));
    return {out, util::errors::Error()};
  }
  std::vector<size_t> perm(ids.size());
  std::iota(perm.begin(), perm.end(), 0);
  {
    std::lock_guard<std::mutex> l(RngMu());
    std::shuffle(perm.begin(), perm.end(), Rng());
  }
  for (int i = 0; i < n; ++i) out.push_back(GetNode(ids[perm[i]]));
  return {out, util::errors::Error()};
}

std::map<int64_t, ClusterConfigProto_ProductModel> NodesConfig::GetNodeIDProductModelMap() const {
  std::map<int64_t, ClusterConfigProto_ProductModel> m;
  for (const Node* n : protoVec_) {
    if (n != nullptr) m[n->id()] = static_cast<ClusterConfigProto_ProductModel>(n->product_model());
  }
  return m;
}

ClusterConfigProto_Node_SystemDisk* NodesConfig::GetSystemDiskBySerial(int64_t nodeId,
                                                                       const std::string& serial) const {
  Node* n = GetNode(nodeId);
  if (n == nullptr) return nullptr;
  for (auto& d : *n->mutable_system_disk_vec()) {
    if (d.serial_number() == serial) return &d;
  }
  return nullptr;
}

int64_t NodesConfig::GetNodeId() {
  if (nodeId_ != 0) return nodeId_;
  auto [id, err] = util::utils::ReadNodeId();
  if (err) {
    glog::Infof("Read node Id failed with error: %s", err.Message());
    return 0;
  }
  nodeId_ = id;
  return nodeId_;
}

std::string swVersionFromDirSymlink() {
  std::string dir;
  {
    std::lock_guard<std::mutex> l(SoftwareDirMu());
    dir = SoftwareDirOverride();
  }
  if (dir.empty()) dir = GetNodeConfigProto().software_dirpath();
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return "";
  std::string path(buf);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return ".";
  if (path == "/") return "/";
  return path.substr(path.rfind('/') + 1);
}

void SetSoftwareDirForTest(const std::string& path) {
  std::lock_guard<std::mutex> l(SoftwareDirMu());
  SoftwareDirOverride() = path;
}

const NodeConfigProto& GetNodeConfigProto() {
  static std::shared_mutex mu;
  static NodeConfigProto* record = nullptr;
  std::unique_lock<std::shared_mutex> l(mu);
  if (record == nullptr) record = new NodeConfigProto();
  return *record;
}

}  // namespace tarvex::configs::data
