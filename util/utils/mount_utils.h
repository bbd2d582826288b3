// Mount points and the boot-disk health check.
#ifndef UTIL_UTILS_MOUNT_UTILS_H_
#define UTIL_UTILS_MOUNT_UTILS_H_

#include <string>

#include "util/errors/error.h"

namespace util::utils {

// True when the resolved directory is a mount point in /proc/mounts.
bool IsAMountDir(const std::string& dirPath);
// /boot exists and is mounted (one mount attempt when it is not).
util::errors::Error CheckBootDiskHealth();

}  // namespace util::utils

#endif  // UTIL_UTILS_MOUNT_UTILS_H_
