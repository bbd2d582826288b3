#include "util/hal/platform_virtual_base.h"

#include <chrono>
#include <random>

#include "glog/glog.h"
#include "util/hal/disk_hints_helper.h"
#include "util/hal/memory_limits.h"
#include "util/hal/network_config.h"
#include "util/hal/platform.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_common.h"
#include "util/hal/product_models.h"
#include "util/netutils/ifcfg.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_identity.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/version_util.h"

namespace util::hal {

namespace {

// 10 November 2016 00:00:00 UTC.
constexpr int64_t kNodeIdEpochUnixSecs = 1478736000;

NodeIdSources DefaultNodeIdSources() {
  NodeIdSources s;
  s.now_unix_secs = [] {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  };
  s.random24 = [] {
    static std::mt19937 gen{std::random_device{}()};
    return static_cast<uint32_t>(gen() & 0xFFFFFF);
  };
  return s;
}

[[noreturn]] void NotSupported(const std::string& what) {
  util::utils::RaiseFatal(what + " is not supported on this platform.");
}

}  // namespace

NodeIdSources& NodeIdSourcesForTest() {
  static NodeIdSources s = DefaultNodeIdSources();
  return s;
}
void ResetNodeIdSourcesForTest() { NodeIdSourcesForTest() = DefaultNodeIdSources(); }

std::string DiskTypeOfVirtualTier(const std::string& tier) {
  if (tier == kTierCloud || tier == kTierSataHDD) return kHddDisk;
  if (tier == kTierPCIeSSD || tier == kTierSataSSD) return kNvmeSsdDisk;
  return kSystemDisk;
}

const MemoryLimitConfig& MemoryLimitConfigByRam() {
  auto [gb, err] = util::utils::GetTotalMemoryInGB();
  if (err) {
    glog::Infoln("Failed to find system Memory. Using default memory limit configured for 32G.");
    return MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G);
  }
  if (gb >= 60) {
    glog::Infof("System Memory %dG configured with memory limit for 64G.", gb);
    return MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G);
  }
  if (gb < 30) {
    glog::Infof("System Memory %dG configured with memory limit for 16G.", gb);
    return MemoryLimitConfigDef(kSampleMixedMemLimitCfg16G);
  }
  glog::Infof("System Memory %dG configured with memory limit for 32G.", gb);
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G);
}

void PlatformVirtual::AddDiskPathIntoWhitelist(const std::string&) const {}
bool PlatformVirtual::CanLaunchTarvexServiceAsVM() const { return false; }
Error PlatformVirtual::CheckBootDiskHealth() const { return Error(); }
std::pair<float, Error> PlatformVirtual::CheckSsdHddRatio() const { return {0, Error()}; }
Error PlatformVirtual::CleanupIscsiFolders() const { return cleanupIscsiFolders(); }

Error PlatformVirtual::ConfigureNetworkPostBoot() const {
  for (const char* verb : {"stop", "disable"}) {
    auto [out, err] = util::utils::ExUtils().SudoExecute("systemctl", {verb, "avahi-daemon"});
    if (err) glog::Infoln(err);
  }
  return Error();
}

void PlatformVirtual::ControlDiskLocatorLed(const std::string&, bool) const {
  glog::Infoln("Disk locator LED is not controlled on virtual platform.");
}
void PlatformVirtual::ControlDiskPower(const std::string&, bool) const {
  glog::Infoln("Disk Power Control is not implemented on virtual platform.");
}
void PlatformVirtual::DoPlatformSpecificPostUpgrade() const {}

void PlatformVirtual::DoPlatformSpecificPreUpgrade(const std::string&) const {
  if (!util::utils::RegularFileExists(GetNetworkConfigJsonFilePath())) MaybeSetBondInfoIntoNetworkConfig();
}

int64_t PlatformVirtual::GenerateNodeId() const {
  const NodeIdSources& s = NodeIdSourcesForTest();
  auto elapsed = static_cast<int64_t>(s.now_unix_secs() - static_cast<double>(kNodeIdEpochUnixSecs));
  uint64_t id = (static_cast<uint64_t>(elapsed) << 24) | (s.random24() & 0xFFFFFFu);
  return static_cast<int64_t>(id & ((uint64_t{1} << 53) - 1));
}

uint32_t PlatformVirtual::GetActiveIpmiSessions(const RemoteIpmi&) const { return 0; }
std::string PlatformVirtual::GetChassisSerial() const { return getChassisSerialVirtual(); }
std::string PlatformVirtual::GetChassisVendor() const { return util::utils::GetChassisInfo().Manufacturer; }
std::string PlatformVirtual::GetTarvexChassisSerial() const { return getChassisSerialVirtual(); }
std::string PlatformVirtual::GetTarvexNodeSerial() const { return getChassisSerialVirtual(); }
CountAndMinimum PlatformVirtual::GetCpuCoreCount() const { return {}; }
GrubConfig PlatformVirtual::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.vbox"), false}; }
std::string PlatformVirtual::GetDiskLocation(const std::string&, const std::string&, const std::string&) const {
  return "A";
}
std::string PlatformVirtual::GetDiskPowerStatus(const std::string&) const {
  glog::Infoln("Get Disk Power Status is not implemented on virtual platform.");
  return "";
}
std::string PlatformVirtual::GetDiskSlotFromIpmiInfo(const std::string&) const {
  NotSupported("GetDiskSlotFromIpmiInfo");
}
std::string PlatformVirtual::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, {});
}
std::string PlatformVirtual::GetDiskType(const std::string& devPath, const std::string& hctl,
                                         const std::string&) const {
  return DiskTypeOfVirtualTier(util::hal::GetDiskTier(devPath, hctl, ""));
}
std::optional<FanInfo> PlatformVirtual::GetFanInfo() const { return std::nullopt; }
std::string PlatformVirtual::GetFanSlotFromIpmiInfo(const std::string&) const {
  NotSupported("GetFanSlotFromIpmiInfo");
}
std::optional<std::string> PlatformVirtual::GetLocalSystemLedInfo() const { return std::nullopt; }
const MemoryLimitConfig& PlatformVirtual::GetMemoryLimitConfig() const { return MemoryLimitConfigByRam(); }
CountAndMinimum PlatformVirtual::GetMemorySizeInGB() const { return {}; }
std::vector<std::string> PlatformVirtual::GetNicSlotOrder() const { return {}; }
std::optional<NodePresence> PlatformVirtual::GetNodePresenceFromIpmiInfo(const RemoteIpmi&) const {
  NotSupported("GetNodePresenceFromIpmiInfo");
}
std::optional<NodePresence> PlatformVirtual::GetNodePresenceFromLocalIpmiInfo() const {
  NotSupported("GetNodePresenceFromLocalIpmiInfo");
}
std::string PlatformVirtual::GetNodeSlot() const { return "1"; }
bool PlatformVirtual::GetPartitionMountPolicy() const { return false; }
std::pair<bool, std::string> PlatformVirtual::GetPartitionPreparePolicy() const { return {false, ""}; }
std::optional<util::utils::PlatformFirmwareInfo> PlatformVirtual::GetPlatformFirmwareInfo() const {
  return std::nullopt;
}
std::string PlatformVirtual::GetPrimaryIfaceName() const { return "bond0"; }
std::string PlatformVirtual::GetProcessorSpeedFromSpec(const std::string&) const { return ""; }
std::string PlatformVirtual::GetPsSlotFromIpmiInfo(const std::string&) const { NotSupported("GetPsSlotFromIpmiInfo"); }
std::optional<PsuInfo> PlatformVirtual::GetPsuInfo() const { return std::nullopt; }
std::optional<std::string> PlatformVirtual::GetRemoteSystemLedInfo(const RemoteIpmi&) const { return std::nullopt; }
std::vector<std::string> PlatformVirtual::GetSecondaryIfaceNames() const { return {}; }
std::string PlatformVirtual::GetSensorNameFromIpmiInfo(const std::string&) const {
  NotSupported("GetSensorNameFromIpmiInfo");
}
bool PlatformVirtual::HasUsbDisk() const { return false; }
void PlatformVirtual::InitDiskWhitelist() const {}
bool PlatformVirtual::IsServiceSupported(ServiceName serviceName) const {
  return KCorvathExclusiveServiceNamesMap().count(serviceName) == 0;
}

Error PlatformVirtual::PerformFirstBootOp() const {
  std::string primary = util::hal::GetPrimaryIfaceName();
  if (Error err = util::netutils::CleanupInterfaceConfigFiles(false, {primary})) glog::Errorln(err);
  return Error();
}

Error PlatformVirtual::PrepareDisk(const std::string& devPath, const std::string& diskType) const {
  return prepareDiskDefault(devPath, diskType);
}
Error PlatformVirtual::PreparePartition(const std::string& devPath, const std::string& diskType) const {
  return preparePartitionDefault(devPath, diskType);
}
void PlatformVirtual::RemoveDiskPathFromWhitelist(const std::string&) const {}
Error PlatformVirtual::ResetBmc(bool, bool) const { NotSupported("ResetBmc"); }

Error PlatformVirtual::SetDefaultHostname() const {
  auto [uuid, err] = util::utils::ReadFile(util::utils::RootPath("/proc/sys/kernel/random/uuid"));
  if (err) return err;
  return util::utils::SetHostname(uuid.substr(0, uuid.find('-')));
}

void PlatformVirtual::SetDiskHints(const DiskHints&) const {}
Error PlatformVirtual::SetIpmiNetwork(const std::string&, const std::string&, const std::string&) const {
  NotSupported("SetIpmiNetwork");
}
bool PlatformVirtual::ShouldRunAvahi() const { return false; }
bool PlatformVirtual::SupportDiskHints() const { return false; }
Error PlatformVirtual::UpgradeAllPlatformFirmware() const { return Error(); }
Error PlatformVirtual::UpgradePlatformFirmware(const std::string&) const { return Error(); }
Error PlatformVirtual::ValidateDisks() const { return Error(); }
Error PlatformVirtual::ValidateIpmiPassword(const std::string&) const { NotSupported("ValidateBmcPassword"); }

}  // namespace util::hal
