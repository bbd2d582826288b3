// The Advantech SKY multi-node boards (Sky9232D3, Sky9240Cra): the slot
// from the BMC's IPMB-0 address, identity from FRU records 5 and 0, the
// firmware inventory and upgrade over HPM, disk-slot power through OEM
// requests, and the hard disks' locator LEDs.
#ifndef UTIL_HAL_PLATFORM_SKY_H_
#define UTIL_HAL_PLATFORM_SKY_H_

#include <cstdint>
#include <string>

#include "util/hal/platform_vendor.h"

namespace util::hal {

// Sets up the link between the host's USB network interface and the BMC on
// its virtual LAN channel: fixed BMC settings on channel 2, the host side
// one address above the BMC's, then a ping. The two names are one operation.
Error configueVirtualIpmiNic(int64_t ipmiVirtualChannel);
Error configueVirtualIpmiNic2(int64_t ipmiVirtualChannel);

// What tells the two boards apart.
struct SkyBoard {
  const char* modelDir;  // below third-party/advantech/
  Error (*virtualNic)(int64_t);
  bool bmcActivationFailureIgnored;
  bool ledAlwaysSgpio;
};

class PlatformSky : public PlatformVendor {
 public:
  PlatformSky(const std::string& className, const SkyBoard& board) : PlatformVendor(className), board_(board) {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  void ControlDiskPower(const std::string& uiSlot, bool powerOn) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
  std::string GetDiskPowerStatus(const std::string& uiSlot) const override;
  std::string GetNodeSlot() const override;
  std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const override;
  Error UpgradeAllPlatformFirmware() const override;
  Error UpgradePlatformFirmware(const std::string& firmware) const override;

 private:
  const SkyBoard& board_;
};

class PlatformSky9232D3 : public PlatformSky {
 public:
  PlatformSky9232D3();
};

class PlatformSky9240Cra : public PlatformSky {
 public:
  PlatformSky9240Cra();
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_SKY_H_
