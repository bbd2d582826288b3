// Routines the platform classes share: disk type and tier by the physical
// rule, the virtual chassis serial, disk preparation by the product model's
// partition schemes, and the iSCSI clean-up.
#ifndef UTIL_HAL_PLATFORM_COMMON_H_
#define UTIL_HAL_PLATFORM_COMMON_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/partition_scheme.rec.h"

namespace util::hal {

using util::errors::Error;
using util::errors::Result;

inline constexpr const char* kBootDisk = "BootDisk";
inline constexpr const char* kSystemDisk = "SystemDisk";
inline constexpr const char* kNvmeSsdDisk = "NvmeSsdDisk";
inline constexpr const char* kSataSsdDisk = "SataSsdDisk";
inline constexpr const char* kHddDisk = "HddDisk";
inline constexpr const char* kUnknownDiskType = "UnknownDiskType";

// "/home/tarvex/software/sprall/conf" and its templates.
inline constexpr const char* kGrubConfDir = "/home/tarvex/software/sprall/conf";
std::string GrubTemplate(const std::string& name);

std::string getDiskTypeDefault(const std::string& devPath, const std::string& hctl, const std::string& diskModel);
std::string getDiskTierDefault(const std::string& devPath, const std::string& hctl);
// The first non-zero hardware address of the system's interfaces (ifindex
// order), or "None".
std::string getChassisSerialVirtual();

// A copy of the chosen scheme (home-data partitions removed where they
// live on the system disks).
Result<util::utils::DiskPartitionScheme> GetDiskPartitionScheme(uint32_t productID, const std::string& devPath,
                                                                 const std::string& diskType);
Result<util::utils::PartitionDef> getPartitionDef(int partNumber, const util::utils::DiskPartitionScheme& scheme);
Error prepareDiskDefault(const std::string& devPath, const std::string& diskType);
Error preparePartitionDefault(const std::string& devPath, const std::string& diskType);
bool IsHomedataPartitionOnSystemDisk();

Error cleanupIscsiFolders();

// The UI slot of a disk from disk_location.json, rebuilding the file once
// on a miss; "A" when it is still not found.
std::string getDiskLocationDefault(const std::string& devPath, const std::string& serial, const std::string& diskType);
void CreateAndSaveDiskLocationJson();
void controlDiskLocatorLedDefault(const std::string& uiSlot, bool turnOn);
// A sensor id's slot by the current chassis's maps; the id itself when
// absent.
std::string getDiskSlotFromIpmiInfoDefault(const std::string& ipmiInfo);
std::string getPsSlotFromIpmiInfoDefault(const std::string& ipmiInfo);
std::string getFanSlotFromIpmiInfoDefault(const std::string& ipmiInfo);
std::string getProcessorSpeedFromSpecDefault(const std::string& cpuVersion);
Error setIpmiNetworkDefault(const std::string& ip, const std::string& netmask, const std::string& gateway);
// "<product>-<chassis serial without colons>-<platform>".
Error SetVirtualEditionDefaultHostname(const std::string& product, const std::string& platform);

// disk_config.json's minSsdRatio, or 0.
float getMinSsdRatioFromJsonFile();
// The threshold used, and an error when the node's SSD/HDD ratio is below it.
std::pair<float, Error> checkSsdHddRatioDefault();
// The threshold, and an error when the data disks (HDD tier and the extra
// ones) reach ratioThreshold times the metadata disks.
std::pair<float, Error> CheckSsdHddRatioVirtualWithExtraDisks(float ratioThreshold,
                                                              const std::vector<std::string>& extraDataDisks);

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_COMMON_H_
