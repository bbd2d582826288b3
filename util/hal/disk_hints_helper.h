// Disk tiers of virtual platforms: by layout (reserved, metadata and data
// disks, kept per boot in disk_tiers.json) or by the hints the cluster hands
// to hint-capable platforms.
#ifndef UTIL_HAL_DISK_HINTS_HELPER_H_
#define UTIL_HAL_DISK_HINTS_HELPER_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/hal/platform_interfaces.h"
#include "util/hal/platform_records.rec.h"
#include "util/utils/lsblk_utils.h"

namespace util::hal {

inline constexpr const char* kTierReserved = "RESERVED";
inline constexpr const char* kTierPCIeSSD = "PCIeSSD";
inline constexpr const char* kTierSataSSD = "SATA-SSD";
inline constexpr const char* kTierSataHDD = "SATA-HDD";
inline constexpr const char* kTierCloud = "CLOUD";
inline constexpr const char* kTierInvalid = "INVALID";

// The tier of the device recorded in disk_tiers.json, or "INVALID". A file
// of an earlier boot is moved to disk_tiers.json.old.
std::string getCachedDiskTier(const std::string& devPath, const std::string& hctl, const std::string& serial);
// The cached tier; on a miss classifies the disks afresh, writes the file
// and asks it again.
std::string getDiskTierVirtual(const std::string& devPath, const std::string& hctl,
                               const std::vector<std::string>& reserveDisksWithMountpoints);
std::vector<std::string> getDevNamesWithMountpoints(const util::utils::LsBlkOutput& entries,
                                                    const std::vector<std::string>& mountpoints);
// Sorts entries by size, largest first (stable), then returns the smallest
// disks not in skip.
std::vector<std::string> getDevNamesOfSmallestSizeDisks(util::utils::LsBlkOutput& entries,
                                                        const std::vector<std::string>& skip);
DiskTier constructDiskTier(const util::utils::LsBlkOutput& entries, const std::vector<std::string>& metadata,
                           const std::vector<std::string>& reserved);

// A hint table of one platform class and its lock; absent until set.
struct DiskHintTable {
  std::mutex mu;
  std::optional<DiskHints> hints;
};
// The hint of the device; the caller holds the table's lock. A missing
// table or entry gives ("HddDisk", "SATA-HDD"); so does a hint shorter than
// two entries.
std::vector<std::string> getDiskHintForDevPathNoLock(const std::optional<DiskHints>& table,
                                                     const std::string& devPath);

// The boot id file and the disk-tiers file, under the root setting.
std::string BootIdFilePath();
std::string DiskTierFilePath();

}  // namespace util::hal

#endif  // UTIL_HAL_DISK_HINTS_HELPER_H_
