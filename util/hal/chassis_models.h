// The chassis catalogue: every chassis the node software knows, the chassis
// model enumeration and the index by model name. The rows are compiled-in
// constants; their records are made on first use and never change.
#ifndef UTIL_HAL_CHASSIS_MODELS_H_
#define UTIL_HAL_CHASSIS_MODELS_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/hal/data/catalog.gen.h"
#include "util/hal/hardware_models.rec.h"

namespace util::hal {

// The chassis model enumeration. Its members (KChassisEnumUnknown = 0 ...
// kChassisEnumEnd = 65) are the row constants of kChassisEnumRows.
using ChassisModelEnum = int64_t;

inline constexpr int64_t kDefaultFilterSize = 64;  // GiB
inline constexpr uint64_t kMaxGCPDiskSize = 2048;  // GiB

// The member a chassis model name converts to: an exact, case-sensitive
// match; 0 (KChassisEnumUnknown) for any other text.
ChassisModelEnum ConvertChassisModelNameToEnum(const std::string& model);

// The record of a chassis row constant (kChassisIntelHaswell, ...).
const ChassisModelInfoDef& ChassisDef(int row);
// The ordered list: every row but kChassisVirtualEditionTrevan, in table
// order. The first call checks its length against the enumeration.
const std::vector<ChassisModelInfoDef>& kAllChassisModelInfoDefs();
// Model name -> record, built from the ordered list; a later row with a
// name already filed replaces the earlier one.
const std::unordered_map<std::string, ChassisModelInfoDef>& KChassisModelInfoDefMap();

// The record of a generated chassis row.
ChassisModelInfoDef MakeChassisModelInfoDef(const ChassisRow& row);

}  // namespace util::hal

#endif  // UTIL_HAL_CHASSIS_MODELS_H_
