// The base of every physical platform (appliances, vendor servers, the
// generic physical node). It answers 55 operations; each vendor class adds
// the chassis serial and vendor and its power-supply and fan readings.
#ifndef UTIL_HAL_PLATFORM_PHYSICAL_BASE_H_
#define UTIL_HAL_PLATFORM_PHYSICAL_BASE_H_

#include "util/hal/platform_interfaces.h"

namespace util::hal {

// Declares no data members and const methods throughout, so a derived class can replace a single
// operation without upsetting state shared with the others. Operations that work as a pair, such
// as the disk-hint ones, still need to be overridden together.
class PlatformPhysical : public PlatformInterface {
 public:
  void AddDiskPathIntoWhitelist(const std::string& diskPath) const override;
  bool CanLaunchTarvexServiceAsVM() const override;
  Error CheckBootDiskHealth() const override;
  std::pair<float, Error> CheckSsdHddRatio() const override;
  Error CleanupIscsiFolders() const override;
  Error ConfigureNetworkPostBoot() const override;
  void ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const override;
  void ControlDiskPower(const std::string& uiSlot, bool turnOn) const override;
  void DoPlatformSpecificPostUpgrade() const override;
  // Changes the running node as well as the tree below newRootMountPath: the bond is reconfigured
  // first, and its file is then copied across. The new root must already be mounted there and
  // writable.
  void DoPlatformSpecificPreUpgrade(const std::string& newRootMountPath) const override;
  // Needs readable LAN information for the primary interface; a lookup error is fatal and does not
  // come back to the caller.
  int64_t GenerateNodeId() const override;
  uint32_t GetActiveIpmiSessions(const RemoteIpmi& remoteIpmi) const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
  CountAndMinimum GetCpuCoreCount() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskLocation(const std::string& devPath, const std::string& serial,
                              const std::string& diskType) const override;
  // An empty string means that no status could be had. It is the one answer given here, and the
  // SKY boards give it too when a request fails.
  std::string GetDiskPowerStatus(const std::string& uiSlot) const override;
  std::string GetDiskSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::string GetFanSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  // No value means that there is no LED reading, which a caller can tell apart from an empty
  // reading.
  std::optional<std::string> GetLocalSystemLedInfo() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  // Check the error before the numbers: on failure both count and minimum are 0, and a test such
  // as 0 >= 0 would pass.
  CountAndMinimum GetMemorySizeInGB() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  std::optional<NodePresence> GetNodePresenceFromIpmiInfo(const RemoteIpmi& remoteIpmi) const override;
  std::optional<NodePresence> GetNodePresenceFromLocalIpmiInfo() const override;
  // Slots are text, and the base answers with a single fixed slot. A multi-node board has to
  // override it, as the SKY boards do, since the slot can go into the host name.
  std::string GetNodeSlot() const override;
  bool GetPartitionMountPolicy() const override;
  std::pair<bool, std::string> GetPartitionPreparePolicy() const override;
  std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const override;
  std::string GetPrimaryIfaceName() const override;
  std::string GetProcessorSpeedFromSpec(const std::string& cpuVersion) const override;
  std::string GetPsSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  std::optional<std::string> GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const override;
  std::vector<std::string> GetSecondaryIfaceNames() const override;
  std::string GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const override;
  bool HasUsbDisk() const override;
  // Does nothing here, like the methods that add and remove a whitelist path. A class that keeps a
  // whitelist needs to override the three together.
  void InitDiskWhitelist() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error PerformFirstBootOp() const override;
  Error PrepareDisk(const std::string& devPath, const std::string& diskType) const override;
  Error PreparePartition(const std::string& devPath, const std::string& diskType) const override;
  void RemoveDiskPathFromWhitelist(const std::string& diskPath) const override;
  Error ResetBmc(bool cold, bool async) const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  Error SetIpmiNetwork(const std::string& ip, const std::string& netmask, const std::string& gateway) const override;
  bool ShouldRunAvahi() const override;
  // False matches the empty SetDiskHints. A class that starts to use hints must override both, or
  // callers that ask first will not send any.
  bool SupportDiskHints() const override;
  // Success here means that there was nothing to do, not that firmware was installed.
  Error UpgradeAllPlatformFirmware() const override;
  Error UpgradePlatformFirmware(const std::string& firmware) const override;
  Error ValidateDisks() const override;
  Error ValidateIpmiPassword(const std::string& password) const override;
};

// The physical base for a chassis model the catalogue does not place; it
// adds nothing.
class PlatformPhysicalUnknown : public PlatformPhysical {};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_PHYSICAL_BASE_H_
