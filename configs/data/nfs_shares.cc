// NFS shares: placement on nodes, migration away from a node and the
// fencing lists of disaggregated storage.
#include <algorithm>

#include "configs/data/cluster_config.h"
#include "glog/glog.h"

namespace tarvex::configs::data {
namespace {

// A disk without an access method reads the field's default and is not taken for a share.
bool IsNfsShare(const Disk& d) { return d.access_method().mount_protocol() == 1; }

std::string IdList(const google::protobuf::RepeatedField<int64_t>& ids) {
  std::string s = "[";
  for (int i = 0; i < ids.size(); ++i) s += (i ? " " : "") + std::to_string(ids.Get(i));
  return s + "]";
}
std::string IdList(const std::vector<int64_t>& ids) {
  std::string s = "[";
  for (size_t i = 0; i < ids.size(); ++i) s += (i ? " " : "") + std::to_string(ids[i]);
  return s + "]";
}

// Adding a node twice has no effect. The access method is created if the disk has none, so callers
// check for it first where that matters.
void AddPending(Disk* d, int64_t node) {
  auto* pending = d->mutable_access_method()->mutable_pending_unmount_nodes();
  if (std::find(pending->begin(), pending->end(), node) == pending->end()) pending->Add(node);
}

// The k-th movable share's destination among n candidates; -1 for none.
int Destination(const Disk& d, bool fencing, size_t k, size_t n) {
  // With fencing, a share that some node still has to unmount stays where it is.
  if (fencing && d.access_method().pending_unmount_nodes_size() > 0) return -1;
  // A share with fenced off nodes goes to the last candidate instead of taking its round-robin
  // turn.
  if (fencing && d.access_method().fenced_off_nodes_size() > 0) return static_cast<int>(n - 1);
  // With two candidates, k = 0, 1, 2, 3 gives 0, 1, 0, 1. The caller makes sure that n is not
  // zero.
  return static_cast<int>(k % n);
}

// Builds a new list without the node and swaps it in, so repeated entries go too and the order is
// kept: 4, 6, 4 without 4 leaves 6.
void RemoveAll(google::protobuf::RepeatedField<int64_t>* ids, int64_t node, const char* what, int64_t diskId) {
  google::protobuf::RepeatedField<int64_t> kept;
  for (int64_t id : *ids) {
    if (id == node) {
      glog::Infoln("Remove node", node, what, diskId);
    } else {
      kept.Add(id);
    }
  }
  ids->Swap(&kept);
}

}  // namespace

// Takes the record out of the message and gives its ownership to the caller. The match is by
// address, not by id, so d must be the pointer held in the view.
std::unique_ptr<Disk> ClusterConfig::ReleaseFromDiskVec(Disk* d) {
  auto* field = Proto->mutable_disk_vec();
  for (int i = 0; i < field->size(); ++i) {
    if (field->Mutable(i) == d) {
      Disk* out = nullptr;
      field->ExtractSubrange(i, 1, &out);
      return std::unique_ptr<Disk>(out);
    }
  }
  return std::make_unique<Disk>(*d);  // a record of the view only: moved as a copy
}

// The migratable disks are read second, so their record wins if both lists hold the same id.
// Shares with id 0 are left out, and the pointers refer to the views' own records.
std::map<int64_t, Disk*> ClusterConfig::GetAllNfsSharesMap() const {
  std::map<int64_t, Disk*> out;
  for (const auto& view : {disksConfig_, migratableDisksConfig_}) {
    if (!view) continue;
    for (Disk* d : view->GetAllDisks()) {
      if (d != nullptr && IsNfsShare(*d) && d->id() != 0) out[d->id()] = d;
    }
  }
  return out;
}

std::map<int64_t, Disk*> ClusterConfig::GetNodeNfsSharesMap(int64_t nodeId) const {
  std::map<int64_t, Disk*> out;
  for (const auto& [id, d] : GetAllNfsSharesMap()) {
    if (d->current_node_id() == nodeId) out[id] = d;
  }
  return out;
}

// Spreads the node's shares over the other active nodes in two passes. Shares already in the
// migratable list only get a new destination, and those still in the disk list are moved to the
// migratable list. Each pass rebuilds its list in order, and the views are updated at the end.
void ClusterConfig::MigrateNfsSharesAwayFromNode(int64_t nodeId) {
  std::vector<int64_t> active = GetNodeIds(false, false);
  if (active.size() < 2) {
    glog::Error("Not enough active nodes to migrate NFS shares.");
    return;
  }
  std::vector<int64_t> candidates;
  for (int64_t id : active) {
    if (id != nodeId) candidates.push_back(id);
  }
  // Destination takes a remainder by the number of candidates, so the list must not be empty.
  if (candidates.empty()) {
    glog::Error("Destination node not found to migrate NFS shares.");
    return;
  }
  glog::Infoln("Migrating NFS shares away from node", nodeId, "to other active nodes", IdList(candidates));
  bool fencing = Proto->has_disaggregated_storage_fencing_enabled() && Proto->disaggregated_storage_fencing_enabled();
  auto movable = [&](const Disk& d) {
    return IsNfsShare(d) && d.current_node_id() == nodeId && IsDiskAutoMigratable(d);
  };
  auto migratable = GetMigratableDisks();
  auto disks = GetDisks();
  std::vector<Disk*> newMigratable;
  size_t k = 0;
  for (Disk* d : migratable->GetAllDisks()) {
    if (d != nullptr && movable(*d)) {
      // The counter advances even when the share is held back or sent to the last candidate, so
      // such a share uses up a turn.
      int dest = Destination(*d, fencing, k++, candidates.size());
      if (dest < 0) {
        glog::Infoln("Not able to find a new destination node to replace current desitnation node in order to "
                     "migrate the NFS share",
                     d->location(), "with disk ID", d->id(), "away from node", nodeId);
      } else {
        glog::Infoln("Updating the migration destination of the NFS share", d->location(), "with disk ID", d->id(),
                     "on original node", d->last_node_id(), "from destination node", nodeId,
                     "to new destination node", candidates[dest]);
        // last_node_id is left alone, so it still names the node the share was on before its first
        // move.
        d->set_current_node_id(candidates[dest]);
        if (fencing) {
          glog::Infoln("Adding node", nodeId, "to the pending unmount nodes list of NFS share with disk ID", d->id());
          AddPending(d, nodeId);
        }
      }
    }
    newMigratable.push_back(d);
  }
  std::vector<Disk*> newDisks;
  std::vector<Disk*> moved;
  // The second pass starts again at the first candidate, whatever the first pass handed out.
  k = 0;
  for (Disk* d : disks->GetAllDisks()) {
    if (d == nullptr || !movable(*d)) {
      newDisks.push_back(d);
      continue;
    }
    int dest = Destination(*d, fencing, k++, candidates.size());
    if (dest < 0) {
      glog::Infoln("Not able to find a destination node for the NFS share", d->location(), "with disk ID", d->id(),
                   "to migrate away from node", nodeId);
      newDisks.push_back(d);
      continue;
    }
    glog::Infoln("Migrating the NFS share", d->location(), "with disk ID", d->id(), "from node", nodeId, "to",
                 candidates[dest]);
    d->set_current_node_id(candidates[dest]);
    // This is the share's first move, so the node it leaves is recorded as its origin.
    d->set_last_node_id(nodeId);
    if (fencing) {
      glog::Infoln("Adding node", nodeId, "to the pending unmount nodes list of NFS share with disk ID", d->id());
      AddPending(d, nodeId);
    }
    glog::Infoln("Moving the NFS share with disk ID", d->id(), "from Disk Vec to Migratable Disk Vec.");
    moved.push_back(d);
  }
  // Records change owner only after the loop over the disks has ended. They go behind the shares
  // that were already migratable.
  for (Disk* d : moved) newMigratable.push_back(migratable->Adopt(ReleaseFromDiskVec(d)));
  // The disk view must drop the moved pointers, which now belong to the migratable view.
  disks->ProtoVec() = std::move(newDisks);
  migratable->ProtoVec() = std::move(newMigratable);
  UpdateDisks(disks);
  UpdateMigratableDisks(migratable);
}

// Moves one share to a chosen node. The three checks at the top use the record as passed in and
// return before anything is changed; after that the share is found by its id in both lists.
void ClusterConfig::MigrateNfsShare(const Disk& srcDiskProto, int64_t dstNodeId) {
  if (dstNodeId == srcDiskProto.current_node_id()) {
    glog::Errorln("Destination node ID", dstNodeId, "is the same as the current node ID of the NFS share.");
    return;
  }
  std::vector<int64_t> active = GetNodeIds(false, false);
  if (std::find(active.begin(), active.end(), dstNodeId) == active.end()) {
    glog::Errorln("Invalid node ID", dstNodeId, "as NFS Share migration destination node.");
    return;
  }
  bool fencing = Proto->has_disaggregated_storage_fencing_enabled() && Proto->disaggregated_storage_fencing_enabled();
  const auto& pending = srcDiskProto.access_method().pending_unmount_nodes();
  // With fencing, a node that still has to unmount the share cannot be its destination.
  if (fencing && std::find(pending.begin(), pending.end(), dstNodeId) != pending.end()) {
    glog::Errorln("Requested migration destination node", dstNodeId,
                  "is in the pending unmount nodes list of the NFS share.");
    return;
  }
  // The id is copied because srcDiskProto may be the very record that is changed and moved below.
  const int64_t id = srcDiskProto.id();
  auto addPending = [&](Disk* d, int64_t s) {
    // Checking for the access method here keeps AddPending from creating an empty one.
    if (!fencing || !d->has_access_method()) return;
    glog::Infoln("Adding node", s, "to the pending unmount nodes list of NFS share with disk ID", d->id());
    AddPending(d, s);
    glog::Infoln("Updated pending unmount nodes list:", IdList(d->access_method().pending_unmount_nodes()));
  };
  auto migratable = GetMigratableDisks();
  auto disks = GetDisks();
  std::vector<Disk*> newMigratable;
  for (Disk* d : migratable->GetAllDisks()) {
    if (d != nullptr && d->id() == id) {
      // The old node is read before it is overwritten, since it is the one that has to unmount the
      // share.
      int64_t s = d->current_node_id();
      d->set_current_node_id(dstNodeId);
      glog::Infoln("Updating the migrate destination of NFS share with disk ID", id, "from node", s, "to", dstNodeId);
      addPending(d, s);
    }
    newMigratable.push_back(d);
  }
  std::vector<Disk*> newDisks;
  std::vector<Disk*> moved;
  for (Disk* d : disks->GetAllDisks()) {
    // A disk that is not auto-migratable, or is already on the destination, stays in the disk
    // list.
    if (d != nullptr && d->id() == id && IsDiskAutoMigratable(*d) && d->current_node_id() != dstNodeId) {
      int64_t s = d->current_node_id();
      d->set_current_node_id(dstNodeId);
      d->set_last_node_id(s);
      glog::Infoln("Migrating the NFS share with disk ID", id, "from node", s, "to", dstNodeId);
      addPending(d, s);
      moved.push_back(d);
      glog::Infoln("Moving the NFS share with disk ID", id, "from Disk Vec to Migratable Disk Vec.");
      continue;
    }
    newDisks.push_back(d);
  }
  for (Disk* d : moved) newMigratable.push_back(migratable->Adopt(ReleaseFromDiskVec(d)));
  disks->ProtoVec() = std::move(newDisks);
  migratable->ProtoVec() = std::move(newMigratable);
  UpdateDisks(disks);
  UpdateMigratableDisks(migratable);
}

// Turns the pending nodes of a migratable disk into fenced off ones; it does nothing without
// fencing. Pending 4, 5 with fenced 5 becomes fenced 5, 4 and no pending nodes.
void ClusterConfig::FenceOffPendingUnmountNodes(int64_t diskId) {
  if (!Proto || !(Proto->has_disaggregated_storage_fencing_enabled() && Proto->disaggregated_storage_fencing_enabled())) {
    return;
  }
  auto migratable = GetMigratableDisks();
  for (Disk* d : migratable->GetAllDisks()) {
    if (d == nullptr || d->id() != diskId || !d->has_access_method()) continue;
    auto* am = d->mutable_access_method();
    glog::Infoln("Moving nodes in the pending unmount nodes list", IdList(am->pending_unmount_nodes()),
                 "to the fenced off nodes list", IdList(am->fenced_off_nodes()), "for disk", diskId,
                 "in cluster config.");
    for (int64_t p : am->pending_unmount_nodes()) {
      const auto& fenced = am->fenced_off_nodes();
      if (std::find(fenced.begin(), fenced.end(), p) != fenced.end()) {
        glog::Infoln("Pending unmount node", p, "is already in the fenced off nodes list of disk", diskId,
                     "Remove the node from the pending unmount node list.");
        continue;
      }
      glog::Infoln("Move node", p, "from pending unmount nodes list to fenced off nodes list of disk", diskId);
      am->add_fenced_off_nodes(p);
    }
    // Cleared only after the loop, which reads this list. Nodes that were already fenced leave it
    // here as well.
    am->clear_pending_unmount_nodes();
  }
  UpdateMigratableDisks(migratable);
}

// Takes the node out of the pending and fenced lists of every disk in both views, whether or not
// fencing is enabled. Disks without an access method are skipped, so none is created for them.
void ClusterConfig::MaybeRemoveNodeFromAllFencingState(int64_t nodeId) {
  glog::Infoln("Maybe remove node", nodeId, "from all fencing state in cluster config.");
  auto disks = GetDisks();
  auto migratable = GetMigratableDisks();
  for (const auto& view : {disks, migratable}) {
    for (Disk* d : view->GetAllDisks()) {
      if (d == nullptr || !d->has_access_method()) continue;
      auto* am = d->mutable_access_method();
      RemoveAll(am->mutable_pending_unmount_nodes(), nodeId, "from pending unmount nodes list of disk", d->id());
      RemoveAll(am->mutable_fenced_off_nodes(), nodeId, "from fenced off nodes list of disk", d->id());
    }
  }
  UpdateDisks(disks);
  UpdateMigratableDisks(migratable);
}

}  // namespace tarvex::configs::data
