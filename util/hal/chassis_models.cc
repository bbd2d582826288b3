#include "util/hal/chassis_models.h"

#include "util/utils/setup.h"
#include "util/utils/version_util.h"

namespace util::hal {

static_assert(kChassisRows.size() == 67, "the chassis catalogue has 67 rows");
static_assert(kChassisEnumRows.size() == 66 && kChassisEnumEnd == 65, "the chassis enumeration ends at 65");

ChassisModelEnum ConvertChassisModelNameToEnum(const std::string& model) {
  for (const auto& r : kChassisEnumRows) {
    if (!r.Model.empty() && r.Model == model) return &r - kChassisEnumRows.data();
  }
  return KChassisEnumUnknown;
}

namespace {

record::Map<record::Map<std::string>> SlotMaps(std::span<const SlotMap> maps) {
  record::Map<record::Map<std::string>> out;
  for (const auto& m : maps) {
    auto& inner = out[std::string(m.key)];
    for (const auto& e : m.entries) inner[std::string(e.key)] = std::string(e.value);
  }
  return out;
}

record::Map<std::string> Pairs(std::span<const TextPair> pairs) {
  record::Map<std::string> out;
  for (const auto& e : pairs) out[std::string(e.key)] = std::string(e.value);
  return out;
}

record::Slice<std::string> Texts(List<Text> texts) {
  record::Slice<std::string> out;
  for (auto t : texts) out.push_back(std::string(t));
  return out;
}

}  // namespace

ChassisModelInfoDef MakeChassisModelInfoDef(const ChassisRow& r) {
  ChassisModelInfoDef c;
  c.Vendor = r.Vendor;
  c.Model = r.Model;
  c.FilterSize = r.FilterSizeGiB * util::utils::KGiBUnit;
  c.MaxNodeSlots = static_cast<uint32_t>(r.MaxNodeSlots);
  c.MaxFans = static_cast<uint32_t>(r.MaxFans);
  c.MaxPsus = static_cast<uint32_t>(r.MaxPsus);
  c.BaseboardModels = Texts(r.BaseboardModels);
  c.SystemDiskUiSlotToPhyMap = SlotMaps(r.SystemDisk);
  c.DataDiskUiSlotToPhyMap = SlotMaps(r.DataDisk);
  for (const auto& n : r.NicSlots) {
    util::netutils::NicSlotInfo info;
    info.Slot = n.Slot;
    info.BondingPriority = n.Priority;
    c.NicSlotToUiSlotMap[std::string(n.Pci)] = info;
  }
  c.PsuSensorIdToSlotMap = Pairs(r.Psu);
  c.FanSensorIdToSlotMap = Pairs(r.Fan);
  c.DiskSensorIdToSlotMap = Pairs(r.DiskSensors);
  c.SystemHbaDriver = Texts(r.SystemHbaDriver);
  c.MaxHDDDiskSize = r.MaxHDDDiskSizeGiB * static_cast<uint64_t>(util::utils::KGiBUnit);
  c.UiSlotLayout = Texts(r.UiSlotLayout);
  return c;
}

const ChassisModelInfoDef& ChassisDef(int row) {
  static const auto* rows = [] {
    auto* v = new std::vector<ChassisModelInfoDef>();
    v->reserve(kChassisRows.size());
    for (const auto& r : kChassisRows) v->push_back(MakeChassisModelInfoDef(r));
    return v;
  }();
  return rows->at(row);
}

const std::vector<ChassisModelInfoDef>& kAllChassisModelInfoDefs() {
  static const auto* all = [] {
    auto* v = new std::vector<ChassisModelInfoDef>();
    for (int i = 0; i < static_cast<int>(kChassisRows.size()); ++i) {
      if (i != kChassisVirtualEditionTrevan) v->push_back(ChassisDef(i));
    }
    util::utils::DCheckTrue(static_cast<int64_t>(v->size()) - 1 == kChassisEnumEnd,
                            "Number of chassis enums and chassis model info defs should be the same: " +
                                std::to_string(kChassisEnumEnd) + " vs " + std::to_string(v->size() - 1) + "\n");
    return v;
  }();
  return *all;
}

const std::unordered_map<std::string, ChassisModelInfoDef>& KChassisModelInfoDefMap() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string, ChassisModelInfoDef>();
    for (const auto& c : kAllChassisModelInfoDefs()) (*m)[c.Model] = c;
    return m;
  }();
  return *index;
}

}  // namespace util::hal
