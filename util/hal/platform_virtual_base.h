// The base of every virtual, cloud and edition platform: no BMC, LEDs, power
// supplies or fans; one node per chassis; tiers and types by size; memory
// limits by the amount of RAM.
#ifndef UTIL_HAL_PLATFORM_VIRTUAL_BASE_H_
#define UTIL_HAL_PLATFORM_VIRTUAL_BASE_H_

#include <cstdint>
#include <functional>

#include "util/hal/platform_interfaces.h"

namespace util::hal {

class PlatformVirtual : public PlatformInterface {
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
  void DoPlatformSpecificPreUpgrade(const std::string& newRootMountPath) const override;
  int64_t GenerateNodeId() const override;
  uint32_t GetActiveIpmiSessions(const RemoteIpmi& remoteIpmi) const override;
  std::string GetChassisSerial() const override;
  std::string GetChassisVendor() const override;
  std::string GetTarvexChassisSerial() const override;
  std::string GetTarvexNodeSerial() const override;
  CountAndMinimum GetCpuCoreCount() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskLocation(const std::string& devPath, const std::string& serial,
                              const std::string& diskType) const override;
  std::string GetDiskPowerStatus(const std::string& uiSlot) const override;
  std::string GetDiskSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::optional<FanInfo> GetFanInfo() const override;
  std::string GetFanSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  std::optional<std::string> GetLocalSystemLedInfo() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  std::optional<NodePresence> GetNodePresenceFromIpmiInfo(const RemoteIpmi& remoteIpmi) const override;
  std::optional<NodePresence> GetNodePresenceFromLocalIpmiInfo() const override;
  std::string GetNodeSlot() const override;
  bool GetPartitionMountPolicy() const override;
  std::pair<bool, std::string> GetPartitionPreparePolicy() const override;
  std::optional<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfo() const override;
  std::string GetPrimaryIfaceName() const override;
  std::string GetProcessorSpeedFromSpec(const std::string& cpuVersion) const override;
  std::string GetPsSlotFromIpmiInfo(const std::string& ipmiInfo) const override;
  std::optional<PsuInfo> GetPsuInfo() const override;
  std::optional<std::string> GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const override;
  std::vector<std::string> GetSecondaryIfaceNames() const override;
  std::string GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const override;
  bool HasUsbDisk() const override;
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
  bool SupportDiskHints() const override;
  Error UpgradeAllPlatformFirmware() const override;
  Error UpgradePlatformFirmware(const std::string& firmware) const override;
  Error ValidateDisks() const override;
  Error ValidateIpmiPassword(const std::string& password) const override;
};

// The disk type a virtual tier stands for: "CLOUD" and "SATA-HDD" are HDDs,
// "PCIeSSD" and "SATA-SSD" NVMe SSDs, anything else a system disk.
std::string DiskTypeOfVirtualTier(const std::string& tier);
// The memory-limit configuration chosen by the amount of RAM.
const MemoryLimitConfig& MemoryLimitConfigByRam();

// Sources of the node id: seconds since the Unix epoch and 24 random bits.
struct NodeIdSources {
  std::function<double()> now_unix_secs;
  std::function<uint32_t()> random24;
};
NodeIdSources& NodeIdSourcesForTest();
void ResetNodeIdSourcesForTest();

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUAL_BASE_H_
