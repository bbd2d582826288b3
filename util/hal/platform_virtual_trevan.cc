#include "util/hal/platform_virtual_trevan.h"

#include <map>

#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/hal/platform_common.h"
#include "util/hal/platform_virtual_corvath.h"
#include "util/utils/exec_util.h"
#include "util/utils/net_util.h"

namespace util::hal {

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Tenant VE's minimums: 4 cores and 15 GB.
CountAndMinimum WithMinimum(CountAndMinimum c, int64_t minimum) {
  if (!c.err) c.minimum = minimum;
  return c;
}

Error HypervGatewayInterface(const std::string& iface) {
  if (Error err = VmNetwork().CreatePhysicalIfCfg(iface)) {
    glog::Errorln(err);
    return err;
  }
  if (MaybeAssignDhcp(iface)) {
    glog::Infoln("Configure DHCP on interface", iface);
    if (Error err = VmNetwork().ConfigureDhcp(iface)) {
      glog::Errorln(err);
      return err;
    }
  }
  return Error();
}

}  // namespace

Error validateAndConfigureNetwork(const std::string& ifName, const std::string& ip, const std::string& netmask,
                                  const std::string& gateway) {
  if (Error err = util::utils::ValidateIP(gateway, "gateway").second) return err;
  auto [subnet, serr] = util::utils::ValidateSubnet(ip, netmask, "subnet");
  if (serr) return serr;
  if (Error err = VmNetwork().CreatePhysicalIfCfgWithIp(ifName, ip, std::to_string(subnet.prefix), gateway)) {
    glog::Errorln(err);
    return err;
  }
  return Error();
}

Error configureDhcp(const std::string& ifName) {
  if (Error err = VmNetwork().CreatePhysicalIfCfg(ifName)) {
    glog::Errorln(err);
    return err;
  }
  if (Error err = VmNetwork().ConfigureDhcp(ifName)) {
    glog::Errorln(err);
    return err;
  }
  return Error();
}

Error configureVmNetworkForTrevan() {
  const std::string primary = util::hal::GetPrimaryIfaceName();
  auto [env, err] = VmNetwork().GetOvfEnv();
  if (err || !env) {
    glog::Infoln(err);
    if (Error derr = configureDhcp(primary)) {
      glog::Errorln(derr);
      return derr;
    }
    return err ? err : Error::New("no OVF environment");
  }
  std::map<std::string, std::string> v;
  for (const auto& p : env->PropertySection.Properties) {
    if (p.Key == kOvfDataIp || p.Key == kOvfDataNetmask || p.Key == kOvfDataGateway || p.Key == kOvfSecondaryIp ||
        p.Key == kOvfSecondaryNetmask || p.Key == kOvfSecondaryGateway) {
      v[p.Key] = p.Value;
    } else {
      glog::Warningln("Found unknown property", p.Key, "with value", p.Value);
    }
  }
  if (!v[kOvfDataGateway].empty() && !v[kOvfDataIp].empty() && !v[kOvfDataNetmask].empty()) {
    if (Error e = validateAndConfigureNetwork(primary, v[kOvfDataIp], v[kOvfDataNetmask], v[kOvfDataGateway]))
      glog::Infoln(e);
  } else {
    glog::Infoln("Parameter missing. IP", Quoted(v[kOvfDataIp]), "netmask", Quoted(v[kOvfDataNetmask]), "gateway",
                 Quoted(v[kOvfDataGateway]));
    if (Error e = configureDhcp(primary)) glog::Errorln(e);
  }
  std::vector<std::string> secondary = util::hal::GetSecondaryIfaceNames();
  if (secondary.empty()) {
    glog::Warningln("No secondary interface found in the system.");
  } else if (!v[kOvfSecondaryGateway].empty() && !v[kOvfSecondaryIp].empty() && !v[kOvfSecondaryNetmask].empty()) {
    if (Error e = validateAndConfigureNetwork(secondary.front(), v[kOvfSecondaryIp], v[kOvfSecondaryNetmask],
                                              v[kOvfSecondaryGateway]))
      glog::Infoln(e);
  } else {
    glog::Infoln("Parameter missing for secondary network. IP", Quoted(v[kOvfSecondaryIp]), "netmask",
                 Quoted(v[kOvfSecondaryNetmask]), "gateway", Quoted(v[kOvfSecondaryGateway]));
    if (Error e = configureDhcp(secondary.front())) glog::Errorln(e);
  }
  return Error();
}

CountAndMinimum PlatformVirtualEditionTrevan::GetCpuCoreCount() const { return {}; }
CountAndMinimum PlatformVirtualEditionTrevan::GetMemorySizeInGB() const { return {}; }
std::string PlatformVirtualEditionTrevan::GetPrimaryIfaceName() const {
  auto [info, err] = getLanInfoForNetworkUnitNumber(KVmTrevanDataNetworkUnitNumber);
  if (err || !info) {
    glog::Infoln(err);
    return "";
  }
  return info->Name;
}
std::vector<std::string> PlatformVirtualEditionTrevan::GetSecondaryIfaceNames() const {
  auto [info, err] = getLanInfoForNetworkUnitNumber(KVmRoboSecondaryNetworkUnitNumber);
  if (err || !info) {
    glog::Infoln(err);
    return {};
  }
  return {info->Name};
}
Error PlatformVirtualEditionTrevan::PerformFirstBootOp() const {
  if (Error err = configureVmNetworkForTrevan()) glog::Errorln(err);
  return Error();
}
void PlatformVirtualEditionTrevan::SetDiskHints(const DiskHints&) const {}
bool PlatformVirtualEditionTrevan::SupportDiskHints() const { return false; }

Error PlatformTenantVE::ConfigureNetworkPostBoot() const {
  glog::Infoln("Enabling Avahi-Daemon for Virtual Trevan");
  auto [out, err] = util::utils::ExUtils().SudoExecute("systemctl", {"enable", "avahi-daemon"});
  if (err) glog::Infoln(err);
  return Error();
}
CountAndMinimum PlatformTenantVE::GetCpuCoreCount() const { return WithMinimum(CpuCountNoMinimum(), 4); }
CountAndMinimum PlatformTenantVE::GetMemorySizeInGB() const { return WithMinimum(MemorySizeNoMinimum(), 15); }
std::string PlatformTenantVE::GetPrimaryIfaceName() const {
  auto [info, err] = getLanInfoForNetworkUnitNumber(KTenantVEDataNetworkUnitNumber);
  if (err || !info) {
    glog::Infoln(err);
    return "bond0";
  }
  return info->Name;
}
bool PlatformTenantVE::IsServiceSupported(ServiceName) const { return true; }
Error PlatformTenantVE::SetDefaultHostname() const {
  if (Error err = SetVirtualEditionDefaultHostname("TenantVE", "ESX")) {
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
void PlatformTenantVE::SetDiskHints(const DiskHints&) const {}
bool PlatformTenantVE::ShouldRunAvahi() const { return true; }
bool PlatformTenantVE::SupportDiskHints() const { return false; }
Error PlatformTenantVE::ValidateDisks() const { return Error(); }

CountAndMinimum PlatformTrevanHyperv::GetCpuCoreCount() const { return CpuCountNoMinimum(); }
CountAndMinimum PlatformTrevanHyperv::GetMemorySizeInGB() const { return MemorySizeNoMinimum(); }
std::string PlatformTrevanHyperv::GetPrimaryIfaceName() const { return "eth0"; }
std::vector<std::string> PlatformTrevanHyperv::GetSecondaryIfaceNames() const { return {"eth1"}; }
Error PlatformTrevanHyperv::PerformFirstBootOp() const {
  if (Error err = HypervGatewayInterface(util::hal::GetPrimaryIfaceName())) return err;
  std::vector<std::string> secondary = util::hal::GetSecondaryIfaceNames();
  if (secondary.empty()) return Error();
  return HypervGatewayInterface(secondary.front());
}
Error PlatformTrevanHyperv::SetDefaultHostname() const {
  if (Error err = SetVirtualEditionDefaultHostname("Trevan", "HyperV")) {
    glog::Infoln(err);
    return err;
  }
  return Error();
}
void PlatformTrevanHyperv::SetDiskHints(const DiskHints&) const {}
bool PlatformTrevanHyperv::ShouldRunAvahi() const { return false; }
bool PlatformTrevanHyperv::SupportDiskHints() const { return false; }

}  // namespace util::hal
