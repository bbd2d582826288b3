// Disk helpers of the hardware inventory: the disk whitelist and blacklist
// files, single-question probes about one disk (sysfs and udev), and
// partition device paths.
#ifndef UTIL_UTILS_DISK_UTILS_H_
#define UTIL_UTILS_DISK_UTILS_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/disk_lists.rec.h"
#include "util/utils/disk_probes.h"
#include "util/utils/disk_location.rec.h"
#include "util/utils/partition_scheme.rec.h"

#include <functional>
#include <memory>
#include <optional>

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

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
// SSD capacity over HDD capacity (system disks in neither).
Result<float> GetSsdHddRatio();
// Limits of 0 mean no limit; maxHDDDiskSize in bytes.
Error CheckDiskConf(uint32_t maxHDDDisk, uint64_t maxHDDDiskSize);

// Disk location map: which disk sits in which UI slot. The serial -> PHY
// maps come from the controller layer; PHY texts are compared exactly with
// the chassis slot maps.
inline constexpr const char* kDiskGroupSystem = "SystemDisk";
inline constexpr const char* kDiskGroupNvmeSsd = "NvmeSsdDisk";
inline constexpr const char* kDiskGroupSataSsd = "SataSsdDisk";
inline constexpr const char* kDiskGroupHdd = "HddDisk";
using PhyMap = std::map<std::string, std::string>;
PhyMap GetDevSerialToPhyMap(const std::string& hbaDriverName);
PhyMap GetDevSerialToPhyMapHwRaidController();
PhyMap GetNvmeSerialToPhyMap();
record::Map<DiskIdentifier> GetUiSlotToDevIdentifierMap(const PhyMap& uiSlotToPhyMap, const PhyMap& serialToPhyMap);
DiskLocationMap ComputeDiskLocationMap(const std::string& hbaDriverName, const PhyMap& uiSlotToPhyMap);
AllDiskLocationMap GetAddressBasedDiskLocationMap();
std::string GetDiskLocationJsonFilePath();
Result<std::optional<AllDiskLocationMap>> GetDiskLocationMapFromJsonFile(const std::string& path);
void SaveDiskLocationMapIntoJsonFile(const std::string& path, const AllDiskLocationMap& m);
// The UI slot of the disk with devPath; "A" and an error when none has it.
Result<std::string> LookupUiSlot(const AllDiskLocationMap& m, const std::string& devPath, const std::string& serial,
                                 const std::string& diskType);
void ControlDiskLocatorLedViaSes(const std::string& devPath, bool turnOn);
void ControlDiskLocatorLed(const DiskIdentifier& id, bool turnOn);

// Partition formatting; a disk whose partition cannot be formatted goes on
// the disk blacklist.
inline constexpr int kFormatMaxTries = 3;
inline constexpr int kFormatRetryDelaySecs = 3;
Error PreparePartition(const std::string& devPath, const std::string& diskSlot, const std::string& diskType,
                       const PartitionDef& partitionDef);
void FormatPartition(const std::string& devicePath, const std::string& volumeLabel, const std::string& fsType);

// Partition device paths.
Result<std::vector<std::string>> GetDevicePartitions(const std::string& devPath);
Error NotifyOsPartitionChange(const std::vector<std::string>& devPaths);
// Clears the RAID metadata of the disk's partitions and its partition table.
void WipeoutDiskPartitionTable(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_DISK_UTILS_H_
