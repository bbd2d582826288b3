// SCSI tools of sg3-utils: generic device map, capacity, and the block
// device characteristics page.
#ifndef UTIL_UTILS_SG3_UTILS_H_
#define UTIL_UTILS_SG3_UTILS_H_

#include <cstdint>
#include <map>
#include <string>

#include "util/errors/error.h"

namespace util::utils {

// Block device path -> SCSI generic device path.
std::map<std::string, std::string> FindBlock2SgDevMap();
util::errors::Result<uint64_t> FindDiskCapacity(const std::string& devPath);
util::errors::Result<bool> IsVirtualSsd(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_SG3_UTILS_H_
