// The running node's chassis record and the facts derived from it: bay maps
// of the disk controller drivers, NIC slot order and the bay of a disk
// device (node slots of a chassis model: chassis.h).
#ifndef UTIL_HAL_CHASSIS_FACTS_H_
#define UTIL_HAL_CHASSIS_FACTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/hal/chassis.h"
#include "util/hal/hardware_models.rec.h"

namespace util::hal {

// The chassis record of the node; none only for the unknown product model
// without one. A missing product model, or a known one without a fitting
// chassis, is fatal.
const ChassisModelInfoDef* getChassisModelDef();
// UI slot -> PHY text of a driver; diskUsage is "SystemDisk" or "DataDisk".
std::map<std::string, std::string> GetDiskUiSlotToPhyMap(const std::string& driver, const std::string& diskUsage);
std::map<std::string, std::string> GetDefaultDiskUiSlotToPhyMap();
// PCI addresses of the chassis's NIC slots in bonding order.
std::vector<std::string> GetPhysicalNicSlotOrder();

}  // namespace util::hal

#endif  // UTIL_HAL_CHASSIS_FACTS_H_
