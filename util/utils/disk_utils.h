// Disk helpers of the hardware inventory: the disk whitelist and blacklist
// files, single-question probes about one disk (sysfs and udev), and
// partition device paths.
#ifndef UTIL_UTILS_DISK_UTILS_H_
#define UTIL_UTILS_DISK_UTILS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/disk_lists.rec.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// Flags of the hardware inventory read here.
int64_t DefaultCommandTimeoutSecs();
std::string DiskPrefixesToSkip();
bool DiskBlacklistEnabled();
bool DiskWhitelistEnabled();
void RegisterDiskFlags();

// Disk whitelist and blacklist.
std::string GetDiskBlacklistJsonFilePath();
std::string GetDiskWhitelistJsonFilePath();
DiskBlacklist GetDiskBlacklistFromJsonFile(const std::string& path);
DiskWhitelist GetDiskWhitelistFromJsonFile(const std::string& path);
void SaveDiskBlacklistIntoJsonFile(const std::string& path, const DiskBlacklist& list);
void SaveDiskWhitelistIntoJsonFile(const std::string& path, const DiskWhitelist& list);
void AddDiskIntoBlacklist(const std::string& vendor, const std::string& model, const std::string& serial,
                          const std::string& cause);
void AddDiskIntoWhitelist(const std::string& vendor, const std::string& model, const std::string& serial,
                          const std::string& cause);
void RemoveDiskFromWhitelist(const std::vector<std::string>& serials);
bool IsDiskInWhitelist(const std::string& serial);

// Disk probes. Paths under /sys are read below the root directory setting.
bool IsSsdByRotational(const std::string& devPath);
bool IsHddByRotational(const std::string& devPath);
std::string GetHctl(const std::string& devPath);
bool IsDeviceOnUsbBus(const std::string& devPath);
bool IsDiskRemovable(const std::string& devPath);
bool IsDiskExternalDisk(const std::string& transport, const std::string& devPath);

// Partition device paths.
std::pair<std::string, int> SplitDevPath(const std::string& devPath);
std::string CreatePartitionDevPath(const std::string& basePath, int partNumber);
Result<std::vector<std::string>> GetDevicePartitions(const std::string& devPath);
Error NotifyOsPartitionChange(const std::vector<std::string>& devPaths);

}  // namespace util::utils

#endif  // UTIL_UTILS_DISK_UTILS_H_
