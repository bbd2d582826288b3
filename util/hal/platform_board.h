// The Quanta GridD52T and Inventec K900G4 boards: identity from the BMC's
// FRU records, AMI firmware inventory and upgrade from the images under
// /home/tarvex/bin/third-party/, and the drives' locator LEDs.
#ifndef UTIL_HAL_PLATFORM_BOARD_H_
#define UTIL_HAL_PLATFORM_BOARD_H_

#include <string>
#include <vector>

#include "util/hal/platform_vendor.h"

namespace util::hal {

// The image of a firmware type: the first entry, in name order, of
// <root>/<vendor>/<type> holding one of the extensions; empty with no
// error when the directory holds none.
Result<std::string> FindFirmwareImage(const std::string& vendor, const std::string& type,
                                      const std::vector<std::string>& extensions);

class PlatformGridD52T : public PlatformVendor {
 public:
  PlatformGridD52T() : PlatformVendor("PlatformGridD52T") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
  std::string GetNodeSlot() const override;
  std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const override;
  Error UpgradeAllPlatformFirmware() const override;
  Error UpgradePlatformFirmware(const std::string& firmware) const override;
};

class PlatformK900G4 : public PlatformVendor {
 public:
  PlatformK900G4() : PlatformVendor("PlatformK900G4") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
  std::string GetNodeSlot() const override;
  std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const override;
  Error UpgradeAllPlatformFirmware() const override;
  Error UpgradePlatformFirmware(const std::string& firmware) const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_BOARD_H_
