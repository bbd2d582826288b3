#include "util/hal/platform_virtualrobo_base.h"

#include <algorithm>

#include "glog/glog.h"
#include "util/hal/network_config.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_common.h"
#include "util/hal/vm_network_ops.h"
#include "util/hal/product_functions.h"
#include "util/netutils/ifcfg.h"
#include "util/utils/cluster_config.h"
#include "util/utils/disk_utils.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_identity.h"
#include "util/utils/string_util.h"
#include "util/utils/udevadm_utils.h"
#include "util/utils/version_util.h"

namespace util::hal {

namespace {

constexpr int64_t kDataTierThreshold = int64_t{8} << 40;  // 8 TiB

bool LargeDataTier() {
  auto [size, err] = GetActiveDataDisksTierSize();
  return !err && size > kDataTierThreshold;
}

}  // namespace

Result<int64_t> GetActiveDataDisksTierSize() {
  auto [cfg, err] = util::utils::GetClusterConfig();
  if (err || !cfg) return {0, Error::New("Failed to read cluster config with error " + err.Message() + "\n")};
  int64_t total = 0;
  for (const auto& d : FilterMarkedForRemovalDisks(cfg->disk_vec()))
    if (d.tier().find("HDD") != std::string::npos) total += d.max_capacity_bytes();
  return {total, Error()};
}

std::vector<tarvex::configs::ClusterConfigProto::Disk> FilterMarkedForRemovalDisks(
    const google::protobuf::RepeatedPtrField<tarvex::configs::ClusterConfigProto::Disk>& disks) {
  std::vector<tarvex::configs::ClusterConfigProto::Disk> kept;
  for (const auto& d : disks)
    if (!d.has_removal_state() || d.removal_state().status() == 0) kept.push_back(d);
  return kept;
}

std::vector<std::string> NicSlotOrderStartingWith(const std::string& first) {
  std::vector<std::string> out = {first};
  for (const auto& nic : VmNetwork().GetPhysicalNicInfo().NicList)
    if (nic && nic->Name != first) out.push_back(nic->Name);
  return out;
}

CountAndMinimum CpuCoreCount(int64_t minimum) {
  auto [out, err] = util::utils::ExUtils().Execute("nproc", {});
  if (err) return {0, 0, err};
  glog::Infoln("cpu count.", out);
  auto [count, perr] = util::utils::ParseToInt64(util::utils::TrimSpace(out));
  if (perr) return {0, 0, perr};
  return {count, minimum, Error()};
}

CountAndMinimum MemorySizeGB(int64_t minimum) {
  auto [gb, err] = util::utils::GetTotalMemoryInGB();
  if (err) return {0, 0, err};
  glog::Infoln("Current Memory Size is :", gb, " GB.");
  return {gb, minimum, Error()};
}

// The minimums are asked only after the count was read.
CountAndMinimum PlatformVirtualRoboBase::GetCpuCoreCount() const {
  CountAndMinimum c = CpuCoreCount(0);
  if (!c.err) c.minimum = LargeDataTier() ? 8 : 4;
  return c;
}

CountAndMinimum PlatformVirtualRoboBase::GetMemorySizeInGB() const {
  CountAndMinimum c = MemorySizeGB(0);
  if (!c.err) c.minimum = LargeDataTier() ? 60 : 30;
  return c;
}

std::string PlatformVirtualRoboBase::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, {"/"});
}
std::vector<std::string> PlatformVirtualRoboBase::GetNicSlotOrder() const { return {}; }
std::string PlatformVirtualRoboBase::GetPrimaryIfaceName() const { return getPrimaryIfaceName(); }
std::vector<std::string> PlatformVirtualRoboBase::GetSecondaryIfaceNames() const { return GetSecondaryBondName(); }

Error PlatformVirtualRoboBase::PerformFirstBootOp() const {
  if (Error err = util::netutils::ConfigureDhcp(util::hal::GetPrimaryIfaceName())) glog::Errorln(err);
  return Error();
}

Error PlatformVirtualRoboBase::SetDefaultHostname() const { return util::utils::SetHostname("virtual-edition"); }

std::string HintRules::Tier(const std::string& devPath, const std::string& hctl) const {
  if (!EnableDiskTierVe()) return getDiskTierVirtual(devPath, hctl, {"/"});
  if (logEntry) glog::Infoln("entry", devPath, hctl);
  std::lock_guard<std::mutex> l(table.mu);
  return getDiskHintForDevPathNoLock(table.hints, devPath)[1];
}

std::string HintRules::Type(const std::string& devPath, const std::string& hctl, const std::string& model) const {
  if (!EnableDiskTierVe()) return DiskTypeOfVirtualTier(util::hal::GetDiskTier(devPath, hctl, ""));
  if (logEntry) glog::Infoln("entry", devPath, hctl, model);
  std::lock_guard<std::mutex> l(table.mu);
  return getDiskHintForDevPathNoLock(table.hints, devPath)[0];
}

void HintRules::Set(const DiskHints& hints) const {
  if (!EnableDiskTierVe()) return;
  std::lock_guard<std::mutex> l(table.mu);
  table.hints = hints;
}

std::pair<float, Error> CheckSsdHddRatioVirtual() {
  if (!EnableDiskTierVe()) return {0, Error()};
  return CheckSsdHddRatioVirtualWithExtraDisks(static_cast<float>(MaxHddSsdRatioVE()), {});
}

namespace {

void AddSerials(const std::vector<std::string>& serials, const util::utils::LsBlkDeviceAttrs& e, const char* cause) {
  auto value = [&](const char* k) {
    auto it = e.find(k);
    return it == e.end() ? std::string() : it->second;
  };
  for (const auto& s : serials) util::utils::AddDiskIntoWhitelist(value("VENDOR"), value("MODEL"), s, cause);
}

}  // namespace

void InitAhvDiskWhitelist() {
  auto [entries, out] = util::utils::runLsBlk("", false);
  for (const auto& e : entries) {
    if (e.GetValue("VENDOR").find("NUTANIX") == std::string::npos) continue;
    std::string serial = e.GetValue("SERIAL");
    std::vector<std::string> serials = {serial};
    auto [udev, err] = util::utils::GetDiskPropertyFromUdevadm(e.GetValue("NAME"), "ID_SCSI_SERIAL");
    if (err) {
      glog::Errorf("Failed to get udevadm serial for disk %s.", e.GetValue("NAME"));
    } else if (!udev.empty() && udev != serial) {
      serials.push_back(udev);
    }
    AddSerials(serials, e, "Tarvex AHV VE disk present during first boot.");
  }
}

void AddAhvDiskPathIntoWhitelist(const std::string& diskPath) {
  glog::V(2).Infof("Adding Disk %s to whitelist.", diskPath);
  auto [serials, entry] = util::utils::GetAllSerialsForDisk(diskPath);
  AddSerials(serials, entry, "Tarvex AHV VE disk added during disk assimilate.");
}

void RemoveAhvDiskPathFromWhitelist(const std::string& diskPath, bool edition) {
  glog::V(2).Infof(edition ? "Removing disk %s from whitelist." : "Removng disk %s from whitelist.", diskPath);
  auto [serials, entry] = util::utils::GetAllSerialsForDisk(diskPath);
  util::utils::RemoveDiskFromWhitelist(serials);
}

Error EnableAvahiForVirtualEdition() {
  glog::Infoln("Enabling Avahi-Daemon for Virtual Edition");
  auto [out, err] = util::utils::ExUtils().SudoExecute("systemctl", {"enable", "avahi-daemon"});
  if (err) glog::Infoln(err);
  return Error();
}

Error SetHostnameAndRestartAvahi(const std::string& product, const std::string& platform) {
  if (Error err = SetVirtualEditionDefaultHostname(product, platform)) {
    glog::Infoln(err);
    return err;
  }
  auto [out, err] = util::utils::ExUtils().SudoExecute("systemctl", {"restart", "avahi-daemon"});
  if (err) {
    glog::Infoln(err);
    return err;
  }
  return Error();
}

}  // namespace util::hal
