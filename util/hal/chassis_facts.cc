#include "util/hal/chassis_facts.h"

#include <algorithm>

#include "glog/glog.h"
#include "util/hal/chassis_models.h"
#include "util/hal/product_identification.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_models.h"
#include "util/utils/disk_utils.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/lshw_utils.h"
#include "util/utils/setup.h"

namespace util::hal {

const ChassisModelInfoDef* getChassisModelDef() {
  auto [row, err] = GetCurrentProductModelDef();
  if (err) util::utils::RaiseFatal(err.Message());
  auto first = [row = row]() -> const ChassisModelInfoDef* {
    return row->ChassisModelVec.empty() ? nullptr : row->ChassisModelVec.front().get();
  };
  if (IsGenericPhysicalPlatform()) return first();
  int64_t id = row->ProductModelID ? static_cast<int64_t>(row->ProductModelID->Id) : 0;
  if (id == 0) glog::V(2).Infoln("Return Unknown Chassis for Unknown hardware model.");
  if (MockProductModelId() >= 0) return first();
  std::string baseboard = util::utils::GetBaseboardInfo().ProductName;
  const ChassisModelInfoDef* c = GetChassisModelDef(*row, baseboard);
  if (!c && id != 0) {
    std::string name = row->ProductModelID ? row->ProductModelID->Name : "";
    util::utils::RaiseFatal("Failed to find chassis for baseboard " + baseboard + " product " + name);
  }
  return c;
}

std::map<std::string, std::string> GetDiskUiSlotToPhyMap(const std::string& driver, const std::string& diskUsage) {
  if (diskUsage != "SystemDisk" && diskUsage != "DataDisk") {
    glog::Infoln("Incorrect disk usage for DiskUISlotToPhy mapping: " + diskUsage);
    return {};
  }
  const ChassisModelInfoDef* c = getChassisModelDef();
  if (c) {
    const auto& maps = diskUsage == "SystemDisk" ? c->SystemDiskUiSlotToPhyMap : c->DataDiskUiSlotToPhyMap;
    auto it = maps.find(driver);
    if (it != maps.end()) return {it->second.begin(), it->second.end()};
  }
  glog::Infoln("Can't get DiskUISlotToPhy mapping for", driver);
  return {};
}

std::map<std::string, std::string> GetDefaultDiskUiSlotToPhyMap() {
  auto hba = util::utils::GetDefaultHba();
  std::string driver = hba && hba->HwInfo ? hba->HwInfo->Driver : "UnknownHbaModel";
  return GetDiskUiSlotToPhyMap(driver, "DataDisk");
}

std::vector<std::string> GetPhysicalNicSlotOrder() {
  const ChassisModelInfoDef* c = getChassisModelDef();
  std::vector<std::pair<std::string, std::string>> byPriority;
  if (c)
    for (const auto& [addr, info] : c->NicSlotToUiSlotMap) byPriority.emplace_back(info.BondingPriority, addr);
  std::stable_sort(byPriority.begin(), byPriority.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& p : byPriority) out.push_back(p.second);
  return out;
}


}  // namespace util::hal
