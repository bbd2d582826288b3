#include "configs/data/disks_config.h"

#include "configs/data/cluster_config.h"
#include "glog/glog.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

bool RemovalFlagged(const Disk& d) {
  return d.has_removal_state() && d.removal_state().status() != ClusterConfigProto_RemovalState::kDontRemove;
}

}  // namespace

void DisksConfig::BuildIndex() {
  Reindex();
  for (const Disk* d : protoVec_) {
    if (d != nullptr && !d->has_current_node_id()) {
      glog::Infof("Disk having id %d is not mounted on any node", d->id());
    }
  }
}

void DisksConfig::UpdateDisk(Disk* disk) {
  if (disk == nullptr) util::utils::RaiseFatal("UpdateDisk: proto is nil");
  ReplaceOrAppend<IdKey<Disk>>(disk);
  BuildIndex();
}

void DisksConfig::UpdateDisk(std::unique_ptr<Disk> disk) {
  if (disk == nullptr) util::utils::RaiseFatal("UpdateDisk: proto is nil");
  UpdateDisk(Adopt(std::move(disk)));
}

bool DisksConfig::DeleteDisk(int64_t id) {
  auto [p, ok] = Position<IdKey<Disk>>(id);
  if (!ok) return false;
  EraseAt(p);
  BuildIndex();
  return true;
}

void DisksConfig::DeleteDisksOfNode(const ClusterConfig& cfg, int64_t nodeId) {
  std::vector<Disk*> kept;
  for (Disk* d : protoVec_) {
    if (d != nullptr && d->has_current_node_id() && d->current_node_id() == nodeId) {
      util::utils::CheckWithPrefix(!cfg.IsDiskAutoMigratable(*d),
                                   "Should not remove an auto migratable disk " + std::to_string(d->id()) + "\n",
                                   "", true);
      continue;
    }
    kept.push_back(d);
  }
  protoVec_ = std::move(kept);
  BuildIndex();
}

bool DisksConfig::IsDiskOkToRemoveFromCluster(int64_t id) const {
  const Disk* d = GetDisk(id);
  if (d == nullptr) {
    glog::Errorln("Config of disk with id", id, "is nil");
    return false;
  }
  if (RemovalFlagged(*d)) return d->removal_state().status() == ClusterConfigProto_RemovalState::kOkToRemove;
  return false;
}

template <class F>
int64_t DisksConfig::SumNode(int64_t nodeId, bool include, F field) const {
  int64_t sum = 0;
  for (int64_t id : GetDiskIdsInNode(nodeId)) {
    const Disk* d = GetDisk(id);
    if (d == nullptr) util::utils::RaiseFatal("Config of disk having id " + std::to_string(id) + " is nil");
    if (!include && RemovalFlagged(*d)) continue;
    sum += field(*d);
  }
  return sum;
}

int64_t DisksConfig::GetNodeMaxCapacityInBytes(int64_t nodeId, bool include) const {
  return SumNode(nodeId, include, [](const Disk& d) { return d.max_capacity_bytes(); });
}

int64_t DisksConfig::GetNodeUsableCapacityInBytes(int64_t nodeId, bool include) const {
  return SumNode(nodeId, include, [](const Disk& d) { return d.usable_capacity_bytes(); });
}

int64_t DisksConfig::GetClusterCapacityBytes(bool include) const {
  int64_t sum = 0;
  for (const Disk* d : protoVec_) {
    if (d == nullptr || !d->has_max_capacity_bytes()) continue;
    if (!include && RemovalFlagged(*d)) continue;
    sum += d->max_capacity_bytes();
  }
  return sum;
}

std::vector<std::string> DisksConfig::GetMountPathOfflineDisks(int64_t nodeId) const {
  std::vector<std::string> paths;
  for (const Disk* d : protoVec_) {
    if (d == nullptr || !d->has_current_node_id() || d->current_node_id() != nodeId) continue;
    if (!IsEntityAvoidAccess(d->has_removal_state() ? &d->removal_state() : nullptr)) continue;
    if (d->has_access_method() && d->access_method().has_mount_path()) {
      paths.push_back(d->access_method().mount_path());
    }
  }
  return paths;
}

bool IsEntityAvoidAccess(const ClusterConfigProto_RemovalState* state) {
  if (state == nullptr || state->status() == ClusterConfigProto_RemovalState::kDontRemove) return false;
  for (const auto& r : state->reasons_vec()) {
    switch (r.type()) {
      case ClusterConfigProto_RemovalState_Reason::kUserAvoidAccess:
      case ClusterConfigProto_RemovalState_Reason::kAutoHealthCheck:
      case ClusterConfigProto_RemovalState_Reason::kUserRemoveDownNode:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace tarvex::configs::data
