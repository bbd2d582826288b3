/*
 * Supplies a physical node's default answers to the platform operations, which a vendor class
 * keeps unless it overrides them. Many bodies are a fixed answer or a forward to a shared helper,
 * often one whose name ends in Default. Logic of its own sits in the pre-upgrade bond change, the
 * node ID, the serial fallbacks, the memory size and the disk check. The class holds no state, so
 * each call works from the system, the catalogue or its arguments. Several methods call free
 * functions of util::hal, such as GetChassisSerial, instead of this object's own methods.
 */
#include "util/hal/platform_physical_base.h"

#include <chrono>

#include "glog/glog.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/memory_limits.h"
#include "util/hal/network_config.h"
#include "util/hal/platform.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/product_identification.h"
#include "util/hal/platform_common.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_models.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/netutils/bonds.h"
#include "util/netutils/validation.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_identity.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/node_switches.h"
#include "util/utils/version_util.h"
#include "util/utils/virsh_utils.h"

namespace util::hal {

void PlatformPhysical::AddDiskPathIntoWhitelist(const std::string&) const {}

bool PlatformPhysical::CanLaunchTarvexServiceAsVM() const {
  if (util::utils::IsVirtEnabled()) return true;
  glog::Infoln("Virtualization is not enabled on the system.");
  return false;
}

Error PlatformPhysical::CheckBootDiskHealth() const { return Error(); }
std::pair<float, Error> PlatformPhysical::CheckSsdHddRatio() const { return checkSsdHddRatioDefault(); }
Error PlatformPhysical::CleanupIscsiFolders() const { return cleanupIscsiFolders(); }
Error PlatformPhysical::ConfigureNetworkPostBoot() const { return Error(); }
void PlatformPhysical::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  controlDiskLocatorLedDefault(uiSlot, turnOn);
}
// Logs and drops the request. With no return value, the caller cannot tell from the call that the
// disk's power is unchanged.
void PlatformPhysical::ControlDiskPower(const std::string&, bool) const {
  glog::Infoln("Disk Power Control is not implemented on this platform.");
}
void PlatformPhysical::DoPlatformSpecificPostUpgrade() const {}

// Prepares the network before an upgrade: fills in missing bond information, moves the bond to
// active-backup where needed, and carries the changed ifcfg file into the new root. Failures are
// logged, not returned, so an upgrade is not stopped from here.
void PlatformPhysical::DoPlatformSpecificPreUpgrade(const std::string& newRootMountPath) const {
  // Bond information is filled in here just when the JSON file is absent; the active-slave step
  // below runs in either case.
  if (!util::utils::RegularFileExists(GetNetworkConfigJsonFilePath())) MaybeSetBondInfoIntoNetworkConfig();
  if (Error err = MaybeSetActiveBondSlavesInBondInfo()) glog::Errorln("Set active bond slave failed with error", err);
  const std::string iface = util::hal::GetPrimaryIfaceNameBase();
  auto [mode, merr] = util::netutils::GetLocalNodeBondingMode(iface);
  // Modes 1 (active-backup) and 4 (802.3ad in the Linux bonding driver) are left as they are. Mode
  // 0, for example, goes on to the change below, and so does a failed read of the mode.
  if (!merr && (mode == 1 || mode == 4)) return;
  const std::string old = "\"" + std::to_string(mode) + "\"";
  // The mode is passed as text, "1" being active-backup. Returning on failure skips the copy and
  // the alert, which would otherwise announce a change that did not happen.
  if (Error err = util::netutils::ConfigureBondingOpts(iface, "1", "", "")) {
    glog::Infoln("Fail to change local node bonding mode from " + old + " to \"Active-backup\" on " + iface);
    return;
  }
  const std::string text = "Changed local node bonding mode from " + old + " to \"Active-backup\" on " + iface;
  glog::Infoln(text);
  const std::string src = util::utils::Paths().network_scripts_dir + "/ifcfg-" + iface;
  // The mount path is put straight in front of src with no separator, so src must begin with a
  // slash: "/mnt/new" and "/x/ifcfg-bond0" give "/mnt/new/x/ifcfg-bond0". Without the copy the new
  // root would lack the changed bonding options.
  const std::string dst = newRootMountPath + src;
  util::utils::ExUtils().SudoExecute("cp", {src, dst});
  glog::Infoln("Copied ifcfg file from " + src + " to " + dst);
  if (Error err = util::utils::AddFreeNodeAlertInfo({11, text, true}))
    glog::Errorln("Set Bond Mode migration alert failed with error", err);
}

// The ID is converted from the primary interface's MAC address alone, so a different primary
// interface or a replaced network card feeds a different value into it.
int64_t PlatformPhysical::GenerateNodeId() const {
  auto [info, err] = util::utils::GetLanInfo(util::hal::GetPrimaryIfaceName());
  // The return type has no room for an error, so a failed lookup is raised as fatal rather than
  // turned into an ID.
  if (err) util::utils::RaiseFatal(err.Message());
  std::string mac = info ? info->MacAddress : "";
  glog::Infoln("Using the MAC address", mac, "to generate node ID");
  return util::netutils::ConvertMacToInt64(mac);
}

uint32_t PlatformPhysical::GetActiveIpmiSessions(const RemoteIpmi&) const { return 0; }

// The chassis serial from the system's own tables wins; an empty one falls back to the serial that
// util::hal::GetChassisSerial reports.
std::string PlatformPhysical::GetTarvexChassisSerial() const {
  std::string serial = util::utils::GetChassisInfo().SerialNumber;
  return serial.empty() ? util::hal::GetChassisSerial() : serial;
}

// Tries the system serial, then the baseboard serial. With an empty system serial and a board
// serial of "BB-0042" the answer is "BB-0042"; with both empty it is empty.
std::string PlatformPhysical::GetTarvexNodeSerial() const {
  std::string serial = util::utils::GetSystemInfo().SerialNumber;
  if (!serial.empty()) return serial;
  std::string board = util::utils::GetBaseboardInfo().SerialNumber;
  return board.empty() ? serial : board;
}

CountAndMinimum PlatformPhysical::GetCpuCoreCount() const { return {}; }
GrubConfig PlatformPhysical::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.ttyS0"), true}; }
std::string PlatformPhysical::GetDiskLocation(const std::string& devPath, const std::string& serial,
                                              const std::string& diskType) const {
  return getDiskLocationDefault(devPath, serial, diskType);
}
std::string PlatformPhysical::GetDiskPowerStatus(const std::string&) const {
  glog::Infoln("Get Disk Power Status is not implemented on this platform.");
  return "";
}
std::string PlatformPhysical::GetDiskSlotFromIpmiInfo(const std::string& id) const {
  return getDiskSlotFromIpmiInfoDefault(id);
}
std::string PlatformPhysical::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierDefault(devPath, hctl);
}
std::string PlatformPhysical::GetDiskType(const std::string& devPath, const std::string& hctl,
                                          const std::string& diskModel) const {
  return getDiskTypeDefault(devPath, hctl, diskModel);
}
std::string PlatformPhysical::GetFanSlotFromIpmiInfo(const std::string& id) const {
  return getFanSlotFromIpmiInfoDefault(id);
}
std::optional<std::string> PlatformPhysical::GetLocalSystemLedInfo() const { return std::nullopt; }
const MemoryLimitConfig& PlatformPhysical::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G);
}

// Returns the installed memory beside the catalogue's minimum without comparing them; that is left
// to the caller. Each failure returns zeros together with the error.
CountAndMinimum PlatformPhysical::GetMemorySizeInGB() const {
  auto [row, err] = GetCurrentProductModelDef();
  if (err || !row) {
    glog::Infoln("Error fetching current product model definition", err);
    return {0, 0, err};
  }
  // The minimum is taken from the first memory model below, so the list must be non-empty and its
  // first entry non-null before that line is reached.
  if (row->MemModelVec.empty() || !row->MemModelVec.front()) {
    std::string chassis =
        !row->ChassisModelVec.empty() && row->ChassisModelVec.front() ? row->ChassisModelVec.front()->Model : "";
    glog::Infoln("Memory model undefined for the platform " + chassis);
    return {0, 0, Error::New("Memory model undefined for the platform " + chassis)};
  }
  auto [kb, merr] = util::utils::GetTotalMemoryInKB();
  if (merr) return {0, 0, merr};
  int64_t minimum = row->MemModelVec.front()->MemSizeInGB;
  glog::Infoln("Minimum required memory is  ", minimum);
  // 1048576 KB are one GB, and the integer division rounds down: 65800000 KB become 62, not 62.75.
  // A minimum in the catalogue is therefore compared with a figure slightly below the nominal
  // size.
  int64_t size = kb / 1048576;
  glog::Infoln("Memory Size in GB is :", size, " GB.");
  return {size, minimum, Error()};
}

std::vector<std::string> PlatformPhysical::GetNicSlotOrder() const { return GetPhysicalNicSlotOrder(); }
std::optional<NodePresence> PlatformPhysical::GetNodePresenceFromIpmiInfo(const RemoteIpmi&) const {
  return std::nullopt;
}
std::optional<NodePresence> PlatformPhysical::GetNodePresenceFromLocalIpmiInfo() const { return std::nullopt; }
std::string PlatformPhysical::GetNodeSlot() const { return "1"; }
bool PlatformPhysical::GetPartitionMountPolicy() const { return false; }
std::pair<bool, std::string> PlatformPhysical::GetPartitionPreparePolicy() const { return {true, ""}; }
std::optional<util::utils::PlatformFirmwareInfo> PlatformPhysical::GetPlatformFirmwareInfo() const {
  return std::nullopt;
}
// The lower-case helper is a separate function from util::hal::GetPrimaryIfaceName, which
// GenerateNodeId calls.
std::string PlatformPhysical::GetPrimaryIfaceName() const { return getPrimaryIfaceName(); }
std::string PlatformPhysical::GetProcessorSpeedFromSpec(const std::string& v) const {
  return getProcessorSpeedFromSpecDefault(v);
}
std::string PlatformPhysical::GetPsSlotFromIpmiInfo(const std::string& id) const {
  return getPsSlotFromIpmiInfoDefault(id);
}
std::optional<std::string> PlatformPhysical::GetRemoteSystemLedInfo(const RemoteIpmi&) const { return std::nullopt; }
std::vector<std::string> PlatformPhysical::GetSecondaryIfaceNames() const { return GetSecondaryBondName(); }
std::string PlatformPhysical::GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const { return ipmiInfo; }
bool PlatformPhysical::HasUsbDisk() const { return false; }
void PlatformPhysical::InitDiskWhitelist() const {}
// Works by exclusion: a service is supported unless the map lists it, so a newly added service
// counts as supported here until it is entered there.
bool PlatformPhysical::IsServiceSupported(ServiceName s) const {
  return KCorvathExclusiveServiceNamesMap().count(s) == 0;
}
Error PlatformPhysical::PerformFirstBootOp() const { return Error(); }
Error PlatformPhysical::PrepareDisk(const std::string& devPath, const std::string& diskType) const {
  return prepareDiskDefault(devPath, diskType);
}
Error PlatformPhysical::PreparePartition(const std::string& devPath, const std::string& diskType) const {
  return preparePartitionDefault(devPath, diskType);
}
void PlatformPhysical::RemoveDiskPathFromWhitelist(const std::string&) const {}
// The first argument is unnamed and unused: the helper gets true whatever the caller passes, and
// just async is handed on.
Error PlatformPhysical::ResetBmc(bool, bool async) const { return util::ipmiutils::ResetBmc(true, async); }
// Serial "CH-55" in slot "3" gives "chassis-CH-55-node-3".
Error PlatformPhysical::SetDefaultHostname() const {
  return util::utils::SetHostname("chassis-" + util::hal::GetChassisSerial() + "-node-" + util::hal::GetNodeSlot());
}
void PlatformPhysical::SetDiskHints(const DiskHints&) const {}
Error PlatformPhysical::SetIpmiNetwork(const std::string& ip, const std::string& netmask,
                                       const std::string& gateway) const {
  return setIpmiNetworkDefault(ip, netmask, gateway);
}
bool PlatformPhysical::ShouldRunAvahi() const { return true; }
bool PlatformPhysical::SupportDiskHints() const { return false; }
Error PlatformPhysical::UpgradeAllPlatformFirmware() const { return Error(); }
Error PlatformPhysical::UpgradePlatformFirmware(const std::string&) const { return Error(); }

// Accepts a node that has a hard disk, or whose product may do without one. A node with neither a
// hard disk nor a catalogue row ends in the error.
Error PlatformPhysical::ValidateDisks() const {
  auto start = std::chrono::steady_clock::now();
  // The destructor reports the elapsed time, so each of the return paths below is timed without a
  // call of its own.
  struct Track {
    std::chrono::steady_clock::time_point t;
    ~Track() { util::utils::TimeTrack(t); }
  } track{start};
  if (!util::utils::FindAllAttachedHddDisks().empty()) return Error();
  const ProductModelDef* row = GetProductModelDef(static_cast<int32_t>(GetCurrentProductModelID()));
  if (row) {
    std::string type = row->ProductModelID ? row->ProductModelID->Type : "";
    if (type == "AppNode" || type == "AllFlashNode") return Error();
    // One disk model that lists zero hard disks is enough, even beside another that lists four.
    // Entries without a hard-disk part are skipped and decide nothing.
    for (const auto& d : row->DiskModelVec)
      if (d && d->HddDiskModel && d->HddDiskModel->NumOfDisk == 0) return Error();
  }
  const std::string msg = "No HDD data disks found on node\n";
  glog::Errorln(msg);
  return Error::New(msg);
}

Error PlatformPhysical::ValidateIpmiPassword(const std::string&) const { return Error(); }

}  // namespace util::hal
