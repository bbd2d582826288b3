// The platform interface: what the node software asks of the machine a node
// runs on, whatever it is (vendor server, appliance, virtual machine, cloud
// instance). Platform classes hold no data; every operation reads what it
// needs afresh.
#ifndef UTIL_HAL_PLATFORM_INTERFACES_H_
#define UTIL_HAL_PLATFORM_INTERFACES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/errors/error.h"
#include "util/hal/hardware_models.rec.h"
#include "util/ipmiutils/remote_ipmi.h"
#include "util/utils/yafuflash2_utils.h"

namespace util::hal {

using util::errors::Error;
using util::errors::Result;
using util::ipmiutils::RemoteIpmi;

// Readings stay as text: watts keep their unit, as in "300 Watts", and a slot whose sensors gave
// nothing has its name and blank fields.
struct Psu {
  std::string Slot;
  std::string Watts;
  std::string State;
  std::string Msg;
  bool operator==(const Psu&) const = default;
};

struct PsuInfo {
  uint32_t NumOfPsu = 0;
  std::vector<Psu> PsuList;
  bool operator==(const PsuInfo&) const = default;
};

struct Fan {
  std::string Slot;
  std::string Rpm;
  std::string State;
  bool operator==(const Fan&) const = default;
};

// NumOfFan counts chassis positions, not the fans that answered. With a reading for Fan 1A alone,
// a Haswell node still reports 6.
struct FanInfo {
  uint32_t NumOfFan = 0;
  std::vector<Fan> FanList;
  bool operator==(const FanInfo&) const = default;
};

struct NodePresence {
  // Keyed by slot number from 0, whereas GetNodeSlot returns text that starts at "1". An absent
  // node can have an entry set to false, so test the value and not just whether the key exists.
  std::map<uint32_t, bool> SlotMap;
  bool operator==(const NodePresence&) const = default;
};

// Device path -> (disk type, tier).
using DiskHints = std::map<std::string, std::vector<std::string>>;

// Cluster service values (ClusterConfigProto_Bulletin_ServiceName).
using ServiceName = int32_t;

// An integer pair and an error: a count (or size) and the platform's
// minimum.
struct CountAndMinimum {
  int64_t value = 0;
  int64_t minimum = 0;
  Error err;
};

struct GrubConfig {
  std::string path;
  bool physical = false;
};

// The operations are all pure virtual and const. Adding one here leaves a platform abstract until
// it or a base class such as PlatformPhysical implements it.
class PlatformInterface {
 public:
  // Lets a platform be deleted through a pointer to this interface.
  virtual ~PlatformInterface() = default;

  virtual void AddDiskPathIntoWhitelist(const std::string& diskPath) const = 0;
  virtual bool CanLaunchTarvexServiceAsVM() const = 0;
  virtual Error CheckBootDiskHealth() const = 0;
  // The threshold the check used, and an error when the node fails it.
  virtual std::pair<float, Error> CheckSsdHddRatio() const = 0;
  virtual Error CleanupIscsiFolders() const = 0;
  virtual Error ConfigureNetworkPostBoot() const = 0;
  // Returns nothing, so a failure is invisible to the caller. On Haswell an unknown slot or an
  // incomplete LED state leaves the LEDs as they were.
  virtual void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const = 0;
  virtual void ControlDiskPower(const std::string& uiSlot, bool turnOn) const = 0;
  virtual void DoPlatformSpecificPostUpgrade() const = 0;
  virtual void DoPlatformSpecificPreUpgrade(const std::string& newRootMountPath) const = 0;
  virtual int64_t GenerateNodeId() const = 0;
  // A 0 is not proof that the BMC is idle: Ivybridge returns it without asking, and Haswell
  // returns it when the request fails.
  virtual uint32_t GetActiveIpmiSessions(const RemoteIpmi& remoteIpmi) const = 0;
  virtual std::string GetChassisSerial() const = 0;
  virtual std::string GetChassisVendor() const = 0;
  // Can differ from GetChassisSerial on the same node: Haswell takes this one from the Chassis
  // Serial line of the FRU record and the other from Board Serial.
  virtual std::string GetTarvexChassisSerial() const = 0;
  // May be empty. Haswell returns a blank system serial as it is, while Ivybridge then takes the
  // baseboard's.
  virtual std::string GetTarvexNodeSerial() const = 0;
  virtual CountAndMinimum GetCpuCoreCount() const = 0;
  virtual GrubConfig GetDefaultGrubConfigFilePath() const = 0;
  virtual std::string GetDiskLocation(const std::string& devPath, const std::string& serial,
                                      const std::string& diskType) const = 0;
  virtual std::string GetDiskPowerStatus(const std::string& uiSlot) const = 0;
  virtual std::string GetDiskSlotFromIpmiInfo(const std::string& ipmiInfo) const = 0;
  virtual std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const = 0;
  virtual std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                                  const std::string& diskModel) const = 0;
  virtual std::optional<FanInfo> GetFanInfo() const = 0;
  virtual std::string GetFanSlotFromIpmiInfo(const std::string& ipmiInfo) const = 0;
  // On Haswell none means the request failed; a reply that arrived but could not be decoded is the
  // text INVALID.
  virtual std::optional<std::string> GetLocalSystemLedInfo() const = 0;
  // One of the catalogue's shared configurations; never changed.
  virtual const MemoryLimitConfig& GetMemoryLimitConfig() const = 0;
  virtual CountAndMinimum GetMemorySizeInGB() const = 0;
  virtual std::vector<std::string> GetNicSlotOrder() const = 0;
  virtual std::optional<NodePresence> GetNodePresenceFromIpmiInfo(const RemoteIpmi& remoteIpmi) const = 0;
  // None covers an unreadable reply as well as a platform that does not report presence, so it
  // must not be taken to mean that the slots are empty.
  virtual std::optional<NodePresence> GetNodePresenceFromLocalIpmiInfo() const = 0;
  virtual std::string GetNodeSlot() const = 0;
  virtual bool GetPartitionMountPolicy() const = 0;
  virtual std::pair<bool, std::string> GetPartitionPreparePolicy() const = 0;
  virtual std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const = 0;
  virtual std::string GetPrimaryIfaceName() const = 0;
  virtual std::string GetProcessorSpeedFromSpec(const std::string& cpuVersion) const = 0;
  virtual std::string GetPsSlotFromIpmiInfo(const std::string& ipmiInfo) const = 0;
  virtual std::optional<PsuInfo> GetPsuInfo() const = 0;
  virtual std::optional<std::string> GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const = 0;
  virtual std::vector<std::string> GetSecondaryIfaceNames() const = 0;
  virtual std::string GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const = 0;
  virtual bool HasUsbDisk() const = 0;
  virtual void InitDiskWhitelist() const = 0;
  virtual bool IsServiceSupported(ServiceName serviceName) const = 0;
  // No error doesn't prove that the steps worked: the Lanthor platforms log a network failure and
  // still return success.
  virtual Error PerformFirstBootOp() const = 0;
  virtual Error PrepareDisk(const std::string& devPath, const std::string& diskType) const = 0;
  virtual Error PreparePartition(const std::string& devPath, const std::string& diskType) const = 0;
  virtual void RemoveDiskPathFromWhitelist(const std::string& diskPath) const = 0;
  virtual Error ResetBmc(bool cold, bool async) const = 0;
  virtual Error SetDefaultHostname() const = 0;
  // Does nothing on the Lanthor platforms, where SupportDiskHints is false. Ask that first, or the
  // hints vanish without an error.
  virtual void SetDiskHints(const DiskHints& diskHints) const = 0;
  virtual Error SetIpmiNetwork(const std::string& ip, const std::string& netmask,
                               const std::string& gateway) const = 0;
  virtual bool ShouldRunAvahi() const = 0;
  virtual bool SupportDiskHints() const = 0;
  virtual Error UpgradeAllPlatformFirmware() const = 0;
  virtual Error UpgradePlatformFirmware(const std::string& firmware) const = 0;
  virtual Error ValidateDisks() const = 0;
  virtual Error ValidateIpmiPassword(const std::string& password) const = 0;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_INTERFACES_H_
