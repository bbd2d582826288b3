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
#include "util/utils/partition_scheme.rec.h"

#include <memory>
#include <optional>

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

bool IsSystemDiskBySize(const std::string& devPath);
bool IsVirtualSystemDisk(const std::string& devPath);

// One identified disk.
struct DiskInfo {
  std::string Path;
  std::string Vendor;
  std::string Type;
  std::string Model;
  std::string Serial;
  uint64_t Capacity = 0;
  std::string Revision;
  bool IsSsd = false;
  bool IsNvmeSsd = false;
  bool IsSataSsd = false;
  bool IsUSB = false;
  bool IsSystemDisk = false;
  std::string Address;
  void Print(bool debugMode) const;
};
struct AttachedDiskInfo {
  uint32_t NumOfDisk = 0;
  std::vector<std::shared_ptr<DiskInfo>> DiskList;
};
struct AllAttachedDiskInfo {
  AttachedDiskInfo SystemDiskInfo;
  AttachedDiskInfo NvmeSsdInfo;
  AttachedDiskInfo SataSsdInfo;
  AttachedDiskInfo HddInfo;
  const DiskInfo* FindDiskInfoBySerial(const std::string& serial) const;
  void Print(bool debugMode) const;
};
Result<std::optional<DiskInfo>> GetBasicDiskInfo(const std::string& devPath);
Result<std::optional<DiskInfo>> NewDiskInfo(const std::string& devPath);
AllAttachedDiskInfo GetAllAttachedDiskInfo();

// Partition formatting; a disk whose partition cannot be formatted goes on
// the disk blacklist.
inline constexpr int kFormatMaxTries = 3;
inline constexpr int kFormatRetryDelaySecs = 3;
std::string ExtraExt4Options();
Error PreparePartition(const std::string& devPath, const std::string& diskSlot, const std::string& diskType,
                       const PartitionDef& partitionDef);
void FormatPartition(const std::string& devicePath, const std::string& volumeLabel, const std::string& fsType);

// Partition device paths.
std::pair<std::string, int> SplitDevPath(const std::string& devPath);
std::string CreatePartitionDevPath(const std::string& basePath, int partNumber);
Result<std::vector<std::string>> GetDevicePartitions(const std::string& devPath);
Error NotifyOsPartitionChange(const std::vector<std::string>& devPaths);
// Clears the RAID metadata of the disk's partitions and its partition table.
void WipeoutDiskPartitionTable(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_DISK_UTILS_H_
