// Partition attributes read by blkid.
#ifndef UTIL_UTILS_BLKID_UTILS_H_
#define UTIL_UTILS_BLKID_UTILS_H_

#include <map>
#include <string>

#include "util/errors/error.h"

namespace util::utils {

// LABEL, UUID and FSTYPE of a partition, those that blkid reports.
util::errors::Result<std::map<std::string, std::string>> RunBlkidCmd(const std::string& partPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_BLKID_UTILS_H_
