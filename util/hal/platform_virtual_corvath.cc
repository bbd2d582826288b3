#include "util/hal/platform_virtual_corvath.h"

#include <map>

#include "glog/glog.h"
#include "util/hal/memory_limits.h"
#include "util/hal/platform.h"
#include "util/hal/platform_cloud.h"
#include "util/hal/platform_common.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"

namespace util::hal {

namespace {

Error DhcpLogged(const std::string& iface) {
  glog::Infoln("Configuring DHCP for", iface);
  if (Error err = VmNetwork().ConfigureDhcp(iface)) {
    glog::Errorln(err);
    return err;
  }
  glog::Infoln("Configured DHCP successfully for", iface);
  return Error();
}

void Static(const std::string& iface, const std::string& ip, const std::string& mask, const std::string& gw) {
  glog::Infof("Configuring IP %s, Netmask %s, Gateway %s, MTU %d for %s", ip, mask, gw, 1500, iface);
  if (Error err = VmNetwork().ValidateAndConfigureNetwork(iface, ip, mask, gw, 1500, 1, true, false))
    glog::Errorln(err);
}

}  // namespace

CountAndMinimum CpuCountNoMinimum() {
  auto [out, err] = util::utils::ExUtils().Execute("nproc", {});
  if (err) return {0, 0, err};
  glog::Infoln("cpu count.", out);
  auto [count, perr] = util::utils::ParseToInt64(util::utils::TrimSpace(out));
  if (perr) return {0, 0, perr};
  return {count, 0, Error()};
}

CountAndMinimum MemorySizeNoMinimum() {
  auto [gb, err] = util::utils::GetTotalMemoryInGB();
  if (err) return {0, 0, err};
  glog::Infoln("Current Memory Size is :", gb, " GB.");
  return {gb, 0, Error()};
}

Error configureCorvathVENetwork() {
  const std::string primary = util::hal::GetPrimaryIfaceName();
  auto [env, err] = VmNetwork().GetOvfEnv();
  if (err || !env) {
    glog::Infoln(err);
    glog::Infoln("Configuring DHCP for", primary);
    if (Error derr = VmNetwork().ConfigureDhcp(primary)) {
      glog::Errorln(derr);
      return derr;
    }
    return err ? err : Error::New("no OVF environment");
  }
  const auto& adapters = env->EthAdapterSection.Adapters;
  const bool dualNic = adapters.size() >= 2 && adapters[0].Network != adapters[1].Network;
  std::map<std::string, std::string> v;
  for (const auto& p : env->PropertySection.Properties) {
    if (p.Key == kOvfDataIp || p.Key == kOvfDataNetmask || p.Key == kOvfDataGateway || p.Key == kOvfSecondaryIp ||
        p.Key == kOvfSecondaryNetmask || p.Key == kOvfSecondaryGateway) {
      v[p.Key] = p.Value;
    } else {
      glog::Warningln("Found unknown property", p.Key, "with value", p.Value);
    }
  }
  bool primaryStatic = false;
  if (!v[kOvfDataGateway].empty() || !v[kOvfDataIp].empty() || !v[kOvfDataNetmask].empty()) {
    if (!IsDuplicateIp(primary, v[kOvfDataIp])) {
      Static(primary, v[kOvfDataIp], v[kOvfDataNetmask], v[kOvfDataGateway]);
      if (Error rerr = VmNetwork().SetDefaultRoute(primary, v[kOvfDataGateway], true)) glog::Errorln(rerr);
      primaryStatic = true;
    }
  } else if (Error derr = DhcpLogged(primary)) {
    return derr;
  }
  if (!dualNic) return Error();
  std::vector<std::string> secondary = util::hal::GetSecondaryIfaceNames();
  if (secondary.empty()) {
    glog::Warningln("No secondary interfaces found in the system.");
  } else if (!v[kOvfSecondaryGateway].empty() || !v[kOvfSecondaryIp].empty() || !v[kOvfSecondaryNetmask].empty()) {
    Static(secondary.front(), v[kOvfSecondaryIp], v[kOvfSecondaryNetmask], v[kOvfSecondaryGateway]);
  } else if (primaryStatic) {
    glog::Warningln("Primary interface is configured to static ip, dhcp is not allowed for secondary nic.");
  } else if (Error derr = DhcpLogged(secondary.front())) {
    return derr;
  }
  return Error();
}

void CorvathPostBootRouteCheck() {
  glog::Infoln("Enabling Avahi-Daemon for Virtual Trevan");
  auto [out, err] = util::utils::ExUtils().SudoExecute("systemctl", {"enable", "avahi-daemon"});
  if (err) glog::Infoln(err);
  if (!VmNetwork().IsDhcpConfigured("bond1")) {
    glog::Infoln("DHCP is not configured for secondary network interface.");
    return;
  }
  auto [leases, lerr] = VmNetwork().GetDhcpLeases("/var/lib/dhclient/dhclient--bond0.lease");
  if (lerr) {
    glog::Warningln(lerr);
    return;
  }
  if (leases.empty()) {
    glog::Warningln("Parsed no DHCP leases");
    return;
  }
  std::string gateway;
  if (leases.back() && !leases.back()->Routers.empty()) {
    gateway = leases.back()->Routers.front();
    glog::Infoln("dataNetworkGateway: ", gateway);
  }
  if (gateway.empty()) {
    glog::Infoln("dataNetworkGateway is empty.");
    return;
  }
  if (Error rerr = VmNetwork().SetDefaultRoute("bond0", gateway, true)) {
    glog::Infoln("Update gateway failed.");
    glog::Errorln(rerr);
  }
}

Error PlatformCorvathVE::ConfigureNetworkPostBoot() const {
  CorvathPostBootRouteCheck();
  return Error();
}
CountAndMinimum PlatformCorvathVE::GetCpuCoreCount() const { return CpuCountNoMinimum(); }
const MemoryLimitConfig& PlatformCorvathVE::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg);
}
CountAndMinimum PlatformCorvathVE::GetMemorySizeInGB() const { return MemorySizeNoMinimum(); }
std::string PlatformCorvathVE::GetPrimaryIfaceName() const { return "bond0"; }
bool PlatformCorvathVE::IsServiceSupported(ServiceName s) const { return CorvathCloudServiceSupported(s); }
Error PlatformCorvathVE::PerformFirstBootOp() const {
  if (Error err = configureCorvathVENetwork()) glog::Errorln(err);
  return Error();
}
Error PlatformCorvathVE::SetDefaultHostname() const {
  if (Error err = SetVirtualEditionDefaultHostname("CorvathVE", "ESX")) {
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
void PlatformCorvathVE::SetDiskHints(const DiskHints&) const {}
bool PlatformCorvathVE::ShouldRunAvahi() const { return false; }
bool PlatformCorvathVE::SupportDiskHints() const { return false; }
Error PlatformCorvathVE::ValidateDisks() const { return Error(); }

CountAndMinimum PlatformCorvathHyperv::GetCpuCoreCount() const { return CpuCountNoMinimum(); }
GrubConfig PlatformCorvathHyperv::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.azure"), false}; }
const MemoryLimitConfig& PlatformCorvathHyperv::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kCorvathNoCacheMemLimitCfg);
}
CountAndMinimum PlatformCorvathHyperv::GetMemorySizeInGB() const { return MemorySizeNoMinimum(); }
std::vector<std::string> PlatformCorvathHyperv::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
std::string PlatformCorvathHyperv::GetPrimaryIfaceName() const { return "bond0"; }
bool PlatformCorvathHyperv::IsServiceSupported(ServiceName s) const { return CorvathCloudServiceSupported(s); }
Error PlatformCorvathHyperv::PerformFirstBootOp() const { return HypervFirstBoot(); }
Error PlatformCorvathHyperv::SetDefaultHostname() const {
  if (Error err = SetVirtualEditionDefaultHostname("CorvathHyperv", "HyperV")) {
    glog::Infoln(err);
    return err;
  }
  return Error();
}
void PlatformCorvathHyperv::SetDiskHints(const DiskHints&) const {}
bool PlatformCorvathHyperv::ShouldRunAvahi() const { return false; }
bool PlatformCorvathHyperv::SupportDiskHints() const { return false; }
Error PlatformCorvathHyperv::ValidateDisks() const { return Error(); }

}  // namespace util::hal
