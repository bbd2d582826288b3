// BIOS flashing with the AMI afulnx tool.
#ifndef UTIL_UTILS_AFULNX_UTILS_H_
#define UTIL_UTILS_AFULNX_UTILS_H_

#include <string>

#include "util/errors/error.h"

namespace util::utils {

inline constexpr const char* kAfulnxPath = "/home/tarvex/bin/third-party/ami/afulnx_64";
inline constexpr int64_t kFirmwareFlashTimeoutSecs = 1200;

// Both flash the image, then clear the configuration; the tool's output goes
// to standard output.
util::errors::Error UpgradeFirmwareViaAfulnx(const std::string& firmwareFile);
util::errors::Error UpgradeFirmwareFlashBiosRomViaAfulnx(const std::string& firmwareFile);

}  // namespace util::utils

#endif  // UTIL_UTILS_AFULNX_UTILS_H_
