// HBA model ids of the controller kinds and the node's default model; the
// node's controllers with their firmware, and the RAID-controller tools
// (storcli/perccli, ssacli, arcconf, sgpio): drive maps and locator LEDs.
#ifndef UTIL_UTILS_HBAINFO_UTILS_H_
#define UTIL_UTILS_HBAINFO_UTILS_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/utils/disk_location.rec.h"
#include "util/utils/lshw_utils.h"

namespace util::utils {

inline constexpr int KHbaModelIDUnknown = 0;
inline constexpr int KHbaModelIDAHCI = 1;
inline constexpr int KHbaModelIDISCI = 2;
inline constexpr int KHbaModelIDMegaRaid = 3;
inline constexpr int KHbaModelIDFusionMptSas3 = 4;
inline constexpr int KHbaModelIDFusionMptTriMode = 5;
inline constexpr int KHbaModelIDFusionMptSecure = 6;
inline constexpr int KHbaModelIDNVME = 7;
inline constexpr int KHbaModelIDSmartArrayGen9 = 8;
inline constexpr int KHbaModelIDSmartStoragePqi = 9;
inline constexpr int KHbaModelIDHpSmartStoragePqi = 10;
inline constexpr int KHbaModelIDUSB = 11;
inline constexpr int KHbaModelIDNotFound = 12;

std::string ConvertHbaModelNameFromID(int modelID);
// The model of the node's first RAID-class controller, else AHCI, else NVMe.
int GetDefaultHbaModel();

// Firmware of one controller as its tool reports it.
struct HbaFirmwareInfo {
  std::string Model;
  std::string Serial;
  std::string FwBuild;
  std::string Bios;
  std::string Firmware;
  std::string Type;
  std::string String() const;
};

// One drive behind a controller.
struct HbaDeviceInfo {
  std::string Controller;
  std::string Enclosure;
  std::string Slot;
  std::string Manufacturer;
  std::string Model;
  std::string Firmware;
  std::string Serial;
  std::string Protocol;
  std::string Type;
  std::string String() const;
};

struct Hba {
  std::shared_ptr<HbaHardwareInfo> HwInfo;
  std::shared_ptr<HbaFirmwareInfo> FwInfo;  // null when the tool failed
};
struct HbaInfo {
  int NumOfHba = 0;
  std::vector<std::shared_ptr<Hba>> HbaList;
};

using HbaSerialToDevMap = std::map<std::string, std::shared_ptr<HbaDeviceInfo>>;
using HbaSerialToPhyMap = std::map<std::string, std::string>;
using HbaDeviceMap = std::pair<HbaSerialToDevMap, HbaSerialToPhyMap>;

// The vendor tools.
inline constexpr const char* kStorCliPath = "/opt/MegaRAID/storcli/storcli64";
inline constexpr const char* kPercCliPath = "/opt/MegaRAID/perccli/perccli64";
inline constexpr const char* kSsaCliPath = "/usr/sbin/ssacli";
inline constexpr const char* kArcconfPath = "/usr/Arcconf/arcconf";
inline constexpr const char* kSgpioPath = "/usr/sbin/sgpio";

HbaInfo GetHbaInfo();
// The first RAID-class controller, else the last AHCI one, else the last
// other one; null without controllers.
std::shared_ptr<Hba> GetDefaultHba();

bool HasEnclosureInStorCli(const std::string& subsystem);
std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromStorCli(const std::string& subsystem);
HbaDeviceMap GetHbaDeviceMapFromStorCli();
void ControlDiskLocatorLedViaStorCli(const HbaDeviceInfo& hbaDev, bool turnOn);

std::vector<std::string> GetHbaDeviceIndexFromSsaCli();
std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromSsaCli();
HbaDeviceMap GetHbaDeviceMapFromSsaCli();

std::vector<std::string> GetHbaDeviceIndexFromArcconf();
std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromArcconf();
HbaDeviceMap GetHbaDeviceMapFromArcconf();
void ControlDiskLocatorLedViaArcconf(const HbaDeviceInfo& hbaDev, bool turnOn);

void ControlDiskLocatorLedViaSgpio(const DiskIdentifier& diskIdentifier, bool turnOn);

}  // namespace util::utils

#endif  // UTIL_UTILS_HBAINFO_UTILS_H_
