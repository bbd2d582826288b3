// Disk facts that the command parsers (lsblk, lsscsi, sg3) read too: the
// inventory's flags, the disk whitelist and blacklist files, single-question
// probes about one disk (sysfs and udev) and partition device path texts.
// Any thread may call them; the list files are read and written whole.
#ifndef UTIL_UTILS_DISK_PROBES_H_
#define UTIL_UTILS_DISK_PROBES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/utils/disk_lists.rec.h"

namespace util::utils {

// Flags of the hardware inventory read here.
int64_t DefaultCommandTimeoutSecs();
std::string DiskPrefixesToSkip();
bool DiskBlacklistEnabled();
bool DiskWhitelistEnabled();
void RegisterDiskFlags();

std::string ExtraExt4Options();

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

// The /sys/block path of a disk with rest appended, below the root directory.
std::string SysBlockPath(const std::string& devPath, const std::string& rest);

// Partition device paths.
std::pair<std::string, int> SplitDevPath(const std::string& devPath);
std::string CreatePartitionDevPath(const std::string& basePath, int partNumber);

}  // namespace util::utils

#endif  // UTIL_UTILS_DISK_PROBES_H_
