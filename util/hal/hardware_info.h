// The node hardware file, hardware.json: chassis, serials, baseboard, slots,
// BMC channel, product model and default HBA, written after the product
// model is identified and read back by everything that needs them.
#ifndef UTIL_HAL_HARDWARE_INFO_H_
#define UTIL_HAL_HARDWARE_INFO_H_

#include <string>

#include "util/errors/error.h"
#include "util/hal/chassis_models.h"
#include "util/hal/platform_records.rec.h"

namespace util::hal {

using util::errors::Error;
using util::errors::Result;

// The record of a node without hardware.json.
HardwareInfo UnknownHardwareInfo();
// Builds hardware.json for the product model in product_model.json; fatal
// on failure.
void CreateHardwareJsonFile();
// Writes hardware.json into the database directory; fatal on failure.
void WriteHardwareInfoIntoJsonFile(const HardwareInfo& info);
// The file that GetHardwareInfo reads (the schema's path under the root
// setting).
std::string HardwareJsonReadPath();
Result<HardwareInfo> GetHardwareInfo();
// Fatal when hardware.json exists but cannot be read.
ChassisModelEnum FindHardwareModelFromFile();
std::string GetIpmiLanChannel();
std::string GetTarvexChassisSerialNumber();
std::string GetDefaultHbaModelName();

}  // namespace util::hal

#endif  // UTIL_HAL_HARDWARE_INFO_H_
