// The vendor server platforms (Dell, Lenovo, Fujitsu, Intel, Supermicro,
// Nolvex, the generic physical node): identity, slot, power supplies and
// fans come from one row per class; classes that behave differently
// override.
#ifndef UTIL_HAL_PLATFORM_VENDOR_H_
#define UTIL_HAL_PLATFORM_VENDOR_H_

#include <string>
#include <vector>

#include "util/hal/platform_physical_base.h"

namespace util::hal {

// Where an identity text is read.
enum class IdSource {
  kFruBoardSerial,
  kFruProductSerial,
  kFruChassisSerial,
  kFruProductMfg,
  kDmiChassisSerial,
  kDmiChassisManufacturer,
  kDmiBaseboardSerial,
};

// How a class finds its node slot.
enum class SlotRule {
  kOne,          // always "1"
  kSlotLocation,  // "Slot 01".."Slot 04"; others "1" with a log line
  kNodeLocation,  // "Node 1".."Node 4"; others "1" with a log line
};

enum class SdrQuery { kPowerSupply, kPowerUnit, kFanDevice, kSystemBoard };

enum class PsuVariant { kNone, kSingleRecord, kStatusAndReading, kStatusThenReadingWithStatus };

struct PsuSpec {
  SdrQuery query = SdrQuery::kPowerSupply;
  std::vector<std::string> slots;
  PsuVariant variant = PsuVariant::kNone;
  std::string statusKey;   // one "%s": the slot name
  std::string readingKey;  // empty: the status record
};

struct FanSpec {
  SdrQuery query = SdrQuery::kFanDevice;
  std::vector<std::string> slots;
  std::string key;  // empty: the slot name itself
  bool logsFailure = false;
};

struct VendorRow {
  std::string className;
  int64_t fruId = 0;
  IdSource serial = IdSource::kFruBoardSerial;
  IdSource vendor = IdSource::kFruProductMfg;
  PsuSpec psu;
  FanSpec fan;
  SlotRule slot = SlotRule::kOne;
  // BMC passwords need at least 8 bytes.
  bool minPassword8 = false;
  // The partition-mount policy is on.
  bool mountPolicy = false;
  // The HDD data-disk check of the physical base is skipped.
  bool noDiskCheck = false;
};

// The row of a vendor class; fatal for a name without one.
const VendorRow& VendorRowOf(const std::string& className);
std::optional<PsuInfo> ReadPsuInfo(const PsuSpec& psu);
std::optional<FanInfo> ReadFanInfo(const FanSpec& fan);

// A vendor class answering from its row.
class PlatformVendor : public PlatformPhysical {
 public:
  explicit PlatformVendor(const std::string& className) : row_(VendorRowOf(className)) {}
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::optional<FanInfo> GetFanInfo() const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
  std::string GetNodeSlot() const override;
  bool GetPartitionMountPolicy() const override;
  Error ValidateDisks() const override;
  Error ValidateIpmiPassword(const std::string& password) const override;

 protected:
  std::string Read(IdSource source) const;
  const VendorRow& row_;
};

#define TARVEX_VENDOR_PLATFORM(Name) \
  class Name : public PlatformVendor { \
   public: \
    Name() : PlatformVendor(#Name) {} \
  }

TARVEX_VENDOR_PLATFORM(PlatformPowerEdgeR640L);
TARVEX_VENDOR_PLATFORM(PlatformPowerEdgeR740Xd);
TARVEX_VENDOR_PLATFORM(PlatformThinkSystemSR645);
TARVEX_VENDOR_PLATFORM(PlatformThinkSystemSR650);
TARVEX_VENDOR_PLATFORM(PlatformFujitsuRx2540);
TARVEX_VENDOR_PLATFORM(Platform6029PE1CR12L);
TARVEX_VENDOR_PLATFORM(PlatformNolvex);
TARVEX_VENDOR_PLATFORM(PlatformPowerEdgeC6400);
TARVEX_VENDOR_PLATFORM(PlatformSuperServer);
TARVEX_VENDOR_PLATFORM(PlatformUcsC220M5);
TARVEX_VENDOR_PLATFORM(PlatformUcsC220M5SN);
TARVEX_VENDOR_PLATFORM(PlatformUcsC220M6SN);
TARVEX_VENDOR_PLATFORM(PlatformUcsC240M5);
TARVEX_VENDOR_PLATFORM(PlatformUcsC240M6);
TARVEX_VENDOR_PLATFORM(PlatformUcsS3260M5);
TARVEX_VENDOR_PLATFORM(PlatformUcsX210CM6SN);

#undef TARVEX_VENDOR_PLATFORM

class PlatformPowerEdgeR640 : public PlatformVendor {
 public:
  PlatformPowerEdgeR640() : PlatformVendor("PlatformPowerEdgeR640") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
};

// Intel backplanes: a read-modify-write of the LED bitmaps.
class PlatformR1000WF : public PlatformVendor {
 public:
  PlatformR1000WF() : PlatformVendor("PlatformR1000WF") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
};

class PlatformR2000WF : public PlatformVendor {
 public:
  PlatformR2000WF() : PlatformVendor("PlatformR2000WF") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
};

class PlatformSC119UHTSR1K22HPT : public PlatformVendor {
 public:
  PlatformSC119UHTSR1K22HPT() : PlatformVendor("PlatformSC119UHTSR1K22HPT") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
};

// HPE: the BMC network is changed only when it differs, then reset warm;
// a BMC reset honours cold or warm.
class PlatformHpe : public PlatformVendor {
 public:
  using PlatformVendor::PlatformVendor;
  Error ResetBmc(bool cold, bool async) const override;
  Error SetIpmiNetwork(const std::string& ip, const std::string& netmask, const std::string& gateway) const override;
};

#define TARVEX_HPE_PLATFORM(Name) \
  class Name : public PlatformHpe { \
   public: \
    Name() : PlatformHpe(#Name) {} \
  }
TARVEX_HPE_PLATFORM(PlatformProLiantDl360Gen10);
TARVEX_HPE_PLATFORM(PlatformProLiantDl360Gen10PlusSN);
TARVEX_HPE_PLATFORM(PlatformProLiantDl360Gen10SN);
TARVEX_HPE_PLATFORM(PlatformProLiantDl380Gen10);
TARVEX_HPE_PLATFORM(PlatformProLiantDl380Gen10Plus);
TARVEX_HPE_PLATFORM(PlatformProLiantDl380Gen10SN);
TARVEX_HPE_PLATFORM(PlatformApollo4200Gen10);
TARVEX_HPE_PLATFORM(PlatformApollo4510Gen10);
TARVEX_HPE_PLATFORM(PlatformApolloR2200Gen10);
#undef TARVEX_HPE_PLATFORM

// The Gen9 ProLiant: also IPv6 off on eno49/eno50 and the i40e driver
// reloaded after boot, a USB disk, and the boot-disk check.
class PlatformProLiant : public PlatformHpe {
 public:
  PlatformProLiant() : PlatformHpe("PlatformProLiant") {}
  Error CheckBootDiskHealth() const override;
  Error ConfigureNetworkPostBoot() const override;
  bool HasUsbDisk() const override;
};

// The generic UCS: the BMC network change is bracketed by vendor requests.
class PlatformUcs : public PlatformVendor {
 public:
  PlatformUcs() : PlatformVendor("PlatformUcs") {}
  Error SetIpmiNetwork(const std::string& ip, const std::string& netmask, const std::string& gateway) const override;
};

class PlatformGenericPhysical : public PlatformVendor {
 public:
  PlatformGenericPhysical() : PlatformVendor("PlatformGenericPhysical") {}
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::optional<FanInfo> GetFanInfo() const override;
  std::string GetNodeSlot() const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VENDOR_H_
