// udev's view of a block device.
#ifndef UTIL_UTILS_UDEVADM_UTILS_H_
#define UTIL_UTILS_UDEVADM_UTILS_H_

#include <string>

#include "util/errors/error.h"

namespace util::utils {

// The value of one udev property of the device.
util::errors::Result<std::string> GetDiskPropertyFromUdevadm(const std::string& devPath,
                                                             const std::string& property);

}  // namespace util::utils

#endif  // UTIL_UTILS_UDEVADM_UTILS_H_
