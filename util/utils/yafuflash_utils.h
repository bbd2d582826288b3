// BIOS, BMC and CPLD firmware reading and flashing with the AMI Yafuflash
// tool, and the CPLD versions over raw IPMI.
#ifndef UTIL_UTILS_YAFUFLASH_UTILS_H_
#define UTIL_UTILS_YAFUFLASH_UTILS_H_

#include <memory>
#include <string>

#include "util/errors/error.h"
#include "util/utils/yafuflash2_utils.h"

namespace util::utils {

inline constexpr const char* kYafuflashPath = "/home/tarvex/bin/third-party/ami/Yafuflash";
inline constexpr const char* kIpmitoolPath = "/usr/bin/ipmitool";
inline constexpr int64_t kIpmitoolTimeoutSecs = 10;

std::shared_ptr<PlatformFirmwareInfo> GetPlatformFirmwareInfoFromYafuflash();
util::errors::Result<bool> CheckFirmwareForUpgradeViaYafuflash(const std::string& firmwareFile);
// firmwareType: "bios", "cpld", "bpcpld" or "bmc".
util::errors::Error UpgradeFirmwareViaYafuflash(const std::string& firmwareType, const std::string& firmwareFile);

}  // namespace util::utils

#endif  // UTIL_UTILS_YAFUFLASH_UTILS_H_
