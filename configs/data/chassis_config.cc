#include "configs/data/chassis_config.h"

#include <algorithm>
#include <unordered_set>

#include "util/hal/chassis.h"

namespace tarvex::configs::data {

void ChassisConfig::BuildIndex() {
  Reindex();
  chassisIdSerialMap_.clear();
  for (const Chassis* c : protoVec_) {
    if (c != nullptr) chassisIdSerialMap_[c->id()] = c->serial();
  }
}

std::vector<int64_t> ChassisConfig::GetRackIds() const {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  for (const Chassis* c : protoVec_) {
    if (c != nullptr && c->rack_id() != 0 && seen.insert(c->rack_id()).second) ids.push_back(c->rack_id());
  }
  return ids;
}

void ChassisConfig::MaybeAddChassisProto(Chassis* chassis) {
  if (chassis == nullptr || Position<ChassisSerialKey>(chassis->serial()).second) return;
  protoVec_.push_back(chassis);
  BuildIndex();
}

void ChassisConfig::MaybeAddChassisProto(std::unique_ptr<Chassis> chassis) {
  if (chassis == nullptr || Position<ChassisSerialKey>(chassis->serial()).second) return;
  MaybeAddChassisProto(Adopt(std::move(chassis)));
}

std::string ChassisConfig::GetChassisSerial(int64_t id) const {
  auto it = chassisIdSerialMap_.find(id);
  return it == chassisIdSerialMap_.end() ? "" : it->second;
}

std::vector<int64_t> ChassisConfig::GetSortedChassisIds() const {
  std::vector<int64_t> ids;
  for (const auto& [id, p] : Map<IdKey<Chassis>>()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void ChassisConfig::DeleteChassis(int64_t id) {
  auto [p, ok] = Position<IdKey<Chassis>>(id);
  if (!ok) return;
  EraseAt(p);
  BuildIndex();
}

std::shared_ptr<ChassisConfig> ChassisConfig::ChassisSubset(const std::vector<int64_t>& ids) const {
  std::unordered_set<int64_t> want(ids.begin(), ids.end());
  std::vector<Chassis*> list;
  for (Chassis* c : protoVec_) {
    if (c != nullptr && want.count(c->id())) list.push_back(c);
  }
  auto sub = std::make_shared<ChassisConfig>(std::move(list));
  sub->BuildIndex();
  return sub;
}

uint32_t ChassisConfig::ComputeNodeBaseForNewChassis(int64_t) const {
  uint32_t base = 0;
  const std::string prefix = GetDummyChassisSerialPrefix();
  for (int64_t id : GetSortedChassisIds()) {
    const Chassis* c = GetChassisById(id);
    if (c == nullptr) continue;
    if (c->serial().compare(0, prefix.size(), prefix) == 0) continue;
    base += util::hal::GetMaxNodeSlotsForChassis(c->hardware_model());
  }
  return base;
}

}  // namespace tarvex::configs::data
