#include "util/hal/platform_cloud.h"

#include <chrono>
#include <set>

#include "glog/glog.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/disk_hints_helper.h"
#include "util/hal/memory_limits.h"
#include "util/hal/platform.h"
#include "util/hal/platform_common.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_identity.h"
#include "util/utils/string_util.h"

namespace util::hal {

std::vector<std::string> AzureReservedMountpoints() {
  // Up to 3 attempts, 3 seconds apart.
  Result<std::string> r;
  for (int attempt = 1;; ++attempt) {
    r = util::utils::ExUtils().SudoExecute("/usr/bin/lsblk", {"-npPb", "-o", util::utils::kLsBlkColumns});
    if (!r.second || attempt >= 3) break;
    util::utils::RetrySleep(std::chrono::seconds(3));
  }
  const auto& [out, err] = r;
  bool temporary = false;
  if (err) {
    glog::Errorln("Failed to execute lsblk with err:", err, "Assuming temporary storage disk is present.");
    temporary = true;
  } else {
    for (const auto& line : util::utils::SplitLines(out)) {
      bool found = line.find("/mnt/resource") != std::string::npos ||
                   line.find("Temporary Storage") != std::string::npos;
      glog::V(6).Infoln(found ? "Temporary storage disk is found in line:" : "Temporary storage disk is not found in line:",
                        line);
      temporary = temporary || found;
    }
  }
  std::vector<std::string> m = {"/"};
  if (temporary) m.push_back("/mnt/resource");
  return m;
}

Error SetCorvathCloudHostname(const std::string& platform) {
  if (Error err = SetVirtualEditionDefaultHostname("CorvathVE", platform)) {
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

Error CorvathCloudFirstBoot(const PlatformVirtual& base) {
  base.PlatformVirtual::PerformFirstBootOp();
  auto [out, err] =
      util::utils::ExUtils().SudoExecute("/bin/rm", {"--one-file-system", "-f", GetNetworkConfigJsonFilePath()});
  if (err) glog::Infoln("network_config.json removal failed.", err.Message());
  return Error();
}

bool CorvathCloudServiceSupported(ServiceName serviceName) {
  static const std::set<ServiceName> kServices = {6, 7, 13, 14, 15, 16, 17, 18, 20, 22, 26, 34, 42, 44, 104};
  return kServices.count(serviceName) != 0;
}

GrubConfig PlatformAws::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.aws"), false}; }
std::string PlatformAws::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, {"/"});
}
const MemoryLimitConfig& PlatformAws::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G);
}
std::string PlatformAws::GetPrimaryIfaceName() const { return "eth0"; }

GrubConfig PlatformCorvathAWS::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.aws"), false}; }
const MemoryLimitConfig& PlatformCorvathAWS::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg);
}
std::string PlatformCorvathAWS::GetPrimaryIfaceName() const { return "eth0"; }
bool PlatformCorvathAWS::IsServiceSupported(ServiceName s) const { return CorvathCloudServiceSupported(s); }
Error PlatformCorvathAWS::PerformFirstBootOp() const { return CorvathCloudFirstBoot(*this); }
Error PlatformCorvathAWS::SetDefaultHostname() const { return SetCorvathCloudHostname("AWS"); }
bool PlatformCorvathAWS::SupportDiskHints() const { return false; }

CountAndMinimum PlatformAzure::GetCpuCoreCount() const { return {}; }
GrubConfig PlatformAzure::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.azure"), false}; }
std::string PlatformAzure::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, AzureReservedMountpoints());
}
CountAndMinimum PlatformAzure::GetMemorySizeInGB() const { return {}; }
std::string PlatformAzure::GetPrimaryIfaceName() const { return "eth0"; }
Error PlatformAzure::SetDefaultHostname() const { return util::utils::SetHostname("cloud-edition"); }

CountAndMinimum PlatformCorvathAzure::GetCpuCoreCount() const { return {}; }
GrubConfig PlatformCorvathAzure::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.azure"), false}; }
std::string PlatformCorvathAzure::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, AzureReservedMountpoints());
}
const MemoryLimitConfig& PlatformCorvathAzure::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg);
}
CountAndMinimum PlatformCorvathAzure::GetMemorySizeInGB() const { return {}; }
std::string PlatformCorvathAzure::GetPrimaryIfaceName() const { return "eth0"; }
bool PlatformCorvathAzure::IsServiceSupported(ServiceName s) const { return CorvathCloudServiceSupported(s); }
Error PlatformCorvathAzure::PerformFirstBootOp() const { return CorvathCloudFirstBoot(*this); }
Error PlatformCorvathAzure::SetDefaultHostname() const { return SetCorvathCloudHostname("Azure"); }
bool PlatformCorvathAzure::SupportDiskHints() const { return false; }

GrubConfig PlatformGcp::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.gcp"), false}; }
std::string PlatformGcp::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, {"/"});
}
const MemoryLimitConfig& PlatformGcp::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg64G);
}
std::string PlatformGcp::GetPrimaryIfaceName() const { return "eth0"; }
Error PlatformGcp::ValidateDisks() const {
  const ChassisModelInfoDef* c = getChassisModelDef();
  return util::utils::CheckDiskConf(6, c ? c->MaxHDDDiskSize : 0);
}

}  // namespace util::hal
