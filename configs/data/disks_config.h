// Disk records of a cluster configuration, indexed by id, serial and node.
#ifndef CONFIGS_DATA_DISKS_CONFIG_H_
#define CONFIGS_DATA_DISKS_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

class ClusterConfig;
using Disk = ClusterConfigProto_Disk;

struct DiskSerialKey {
  using Key = std::string;
  template <class E>
  static void Keys(const Disk& r, E&& emit) {
    if (r.has_serial_number()) emit(r.serial_number());
  }
};
struct DiskNodeKey {
  using Key = int64_t;
  using Value = int64_t;
  template <class E>
  static void Keys(const Disk& r, E&& emit) {
    if (r.has_current_node_id()) emit(r.current_node_id());
  }
  static int64_t ValueOf(const Disk& r, size_t) { return r.id(); }
};

class DisksConfig
    : public SubView<Disk, ByPosition<IdKey<Disk>>, ByPosition<DiskSerialKey>, ByList<DiskNodeKey>> {
 public:
  using SubView::SubView;

  void BuildIndex();

  std::vector<Disk*>& GetAllDisks() { return protoVec_; }
  Disk* GetDisk(int64_t id) const { return Find<IdKey<Disk>>(id); }
  Disk* GetDiskBySerial(const std::string& serial) const { return Find<DiskSerialKey>(serial); }
  void UpdateDisk(Disk* disk);
  void UpdateDisk(std::unique_ptr<Disk> disk);
  bool DeleteDisk(int64_t id);
  void DeleteDisksOfNode(const ClusterConfig& cfg, int64_t nodeId);
  const std::vector<int64_t>& GetDiskIdsInNode(int64_t nodeId) const { return List<DiskNodeKey>(nodeId); }
  bool IsDiskOkToRemoveFromCluster(int64_t id) const;
  int64_t GetNodeMaxCapacityInBytes(int64_t nodeId, bool include) const;
  int64_t GetNodeUsableCapacityInBytes(int64_t nodeId, bool include) const;
  int64_t GetClusterCapacityBytes(bool include) const;
  std::vector<std::string> GetMountPathOfflineDisks(int64_t nodeId) const;

 private:
  template <class F>
  int64_t SumNode(int64_t nodeId, bool include, F field) const;
};

// A removal state that keeps the entity out of use: marked, with an
// avoid-access, health-check or remove-down-node reason.
bool IsEntityAvoidAccess(const ClusterConfigProto_RemovalState* state);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_DISKS_CONFIG_H_
