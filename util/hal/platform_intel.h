// The maker's appliances on Intel boards: the 2U4N multi-node requests
// (node slot, sessions, node presence, chassis PSUs and fans, drive locate
// LEDs, system LED) and the Haswell, Ivybridge, KVRN and MicroCloud
// platforms.
#ifndef UTIL_HAL_PLATFORM_INTEL_H_
#define UTIL_HAL_PLATFORM_INTEL_H_

#include <array>
#include <cstdint>
#include <string>

#include "util/hal/platform_physical_base.h"

namespace util::hal {

// A failed i2c request yields "1", the same answer as for a node that really sits in slot 1, so a
// caller can't tell the two apart.
std::string getNodeSlotForIntel2U4N();
// Zero covers a failed request, a reply shorter than four bytes and bad hex as well as a BMC with
// no sessions.
uint32_t getActiveIpmiSessionForIntel2U4N(const RemoteIpmi& remoteIpmi);
Result<std::optional<NodePresence>> getNodePresenceFromIpmiInfoForIntel2U4N(const RemoteIpmi& remoteIpmi);
Result<std::optional<NodePresence>> getNodePresenceFromLocalIpmiInfoForIntel2U4N();
// Takes one bare hex byte, trims white space and reads its low four bits as slots 0 to 3. 0b is
// binary 1011, so slots 0, 1 and 3 are present; a 0x prefix or a second byte is an error.
Result<std::optional<NodePresence>> parseNodePresenceForIntel2U4N(const std::string& nodePresenceStr);
std::optional<FanInfo> getFanInfoForIntel2U4N();
std::optional<PsuInfo> getPsuInfoForIntel2U4N();
void controlDiskLocatorLedOnIntelPlatform(const std::string& uiSlot, bool turnOn);
// Groups decode from the third to the first, so after an error the array may hold later groups
// while earlier ones are still zero. Check the error before using the values.
Result<std::array<uint16_t, 3>> getHddLedStateForIntel();
// Packs bits of two hex bytes into one value: bits 1, 3 and 5 of the first byte become bits 0, 1
// and 2, and bit 7 of the second becomes bit 7. So 0a and 00 give 3.
Result<uint16_t> setHddLedValueFromState(const std::string& ledValGetStr1, const std::string& ledValGetStr2);
Result<std::string> getRemoteSystemLedInfoForIntel(const RemoteIpmi& remoteIpmi);
// Returns the text INVALID with an error when the request fails, but INVALID without one when the
// reply can't be decoded.
Result<std::string> getLocalSystemLedInfoForIntel();
std::string decodeLedStatus(const std::string& value);

class PlatformIntel2U4N : public PlatformPhysical {
 public:
  explicit PlatformIntel2U4N(int64_t fruId) : fruId_(fruId) {}
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::optional<FanInfo> GetFanInfo() const override;
  std::optional<std::string> GetLocalSystemLedInfo() const override;
  std::optional<NodePresence> GetNodePresenceFromIpmiInfo(const RemoteIpmi& remoteIpmi) const override;
  std::optional<NodePresence> GetNodePresenceFromLocalIpmiInfo() const override;
  std::string GetNodeSlot() const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
  std::optional<std::string> GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const override;
  std::string GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const override;

 protected:
  // Number of the FRU record that the chassis serial is read from; Haswell and Ivybridge both pass
  // 8.
  int64_t fruId_;
};

class PlatformHaswell : public PlatformIntel2U4N {
 public:
  PlatformHaswell() : PlatformIntel2U4N(8) {}
  Error CheckBootDiskHealth() const override;
  uint32_t GetActiveIpmiSessions(const RemoteIpmi& remoteIpmi) const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
};

// Has no overrides of its own, so the active session count stays at the base's 0, with no request
// to the remote BMC.
class PlatformIvybridge : public PlatformIntel2U4N {
 public:
  PlatformIvybridge() : PlatformIntel2U4N(8) {}
};

class PlatformKvrn : public PlatformPhysical {
 public:
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::optional<FanInfo> GetFanInfo() const override;
  std::optional<std::string> GetLocalSystemLedInfo() const override;
  std::string GetNodeSlot() const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
  std::optional<std::string> GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const override;
};

class PlatformMicrocloud : public PlatformPhysical {
 public:
  std::pair<float, Error> CheckSsdHddRatio() const override;
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::optional<FanInfo> GetFanInfo() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  std::string GetNodeSlot() const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
  Error ValidateDisks() const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_INTEL_H_
