// Chassis of a cluster configuration, by id and serial.
#ifndef CONFIGS_DATA_CHASSIS_CONFIG_H_
#define CONFIGS_DATA_CHASSIS_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/data/sub_view.h"

namespace tarvex::configs::data {

using Chassis = ClusterConfigProto_Chassis;

struct ChassisSerialKey {
  using Key = std::string;
  template <class E>
  static void Keys(const Chassis& r, E&& emit) { emit(r.serial()); }
};

class ChassisConfig : public SubView<Chassis, ByPosition<IdKey<Chassis>>, ByPosition<ChassisSerialKey>> {
 public:
  using SubView::SubView;
  void BuildIndex();

  std::vector<Chassis*>& GetAllChassis() { return protoVec_; }
  std::vector<int64_t> GetRackIds() const;
  Chassis* GetChassisById(int64_t id) const { return Find<IdKey<Chassis>>(id); }
  Chassis* GetChassisBySerial(const std::string& serial) const { return Find<ChassisSerialKey>(serial); }
  // Appends the chassis unless its serial is already indexed.
  void MaybeAddChassisProto(Chassis* chassis);
  void MaybeAddChassisProto(std::unique_ptr<Chassis> chassis);
  std::string GetChassisSerial(int64_t id) const;
  std::vector<int64_t> GetSortedChassisIds() const;
  void DeleteChassis(int64_t id);
  // A new view over the chassis with those ids, in list order.
  std::shared_ptr<ChassisConfig> ChassisSubset(const std::vector<int64_t>& ids) const;
  static std::string GetDummyChassisSerialPrefix() { return "__DummyTest__"; }
  // The node slots the listed chassis take (dummy chassis take none).
  uint32_t ComputeNodeBaseForNewChassis(int64_t chassisId) const;

 private:
  std::unordered_map<int64_t, std::string> chassisIdSerialMap_;
};

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_CHASSIS_CONFIG_H_
