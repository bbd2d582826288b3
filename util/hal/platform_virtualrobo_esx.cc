/*
 * Decides how the interfaces of an ESX or Hyper-V guest are addressed and ordered, and answers the
 * platform queries for both. On ESX, first boot turns OVF properties into static settings or falls
 * back to DHCP, and the NIC order takes its two leading names from the saved bonds or, without a
 * network config file, from the adapters' unit numbers. On Hyper-V, first boot moves eth0's
 * address to the primary interface or asks for DHCP there. The platform classes are thin wrappers
 * over these free functions, which reach the interfaces through VmNetwork(). The ESX robo and
 * edition classes share one static table of disk hints.
 */
#include "util/hal/platform_virtualrobo_esx.h"

#include <map>

#include "glog/glog.h"
#include "util/hal/network_config.h"
#include "util/hal/platform.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_common.h"
#include "util/hal/product_functions.h"
#include "util/netutils/addressing.h"
#include "util/netutils/bonds.h"
#include "util/utils/net_util.h"
#include "util/netutils/ifcfg.h"
#include "util/netutils/routes.h"
#include "util/netutils/validation.h"
#include "util/hal/chassis_models.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"
#include "util/utils/node_identity.h"
#include "util/utils/setup.h"

namespace util::hal {

namespace {

using util::utils::ovf::Adapter;


// Feeds the fatal message about repeated unit numbers. The test compares that message character by
// character, so spacing and field order matter.
std::string AdaptersText(const std::vector<Adapter>& adapters) {
  std::string out = "[";
  for (size_t i = 0; i < adapters.size(); ++i)
    out += (i ? " " : "") + std::string("{MacAddr:") + adapters[i].MacAddr + " Network:" + adapters[i].Network +
           " Unit:" + std::to_string(adapters[i].Unit) + "}";
  return out + "]";
}

// Two names give "[eth2 eth0]" and an empty list gives "[]".
std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

Error Dhcp(const std::string& iface) {
  glog::Infoln("Configuring DHCP for", iface);
  return VmNetwork().ConfigureDhcp(iface);
}

// Logs a failure and returns nothing, so the caller carries on with the next step. Values are
// passed on unchecked, empty ones included; ValidateAndConfigureNetwork has to judge them.
void ConfigureStatic(const std::string& iface, const std::string& ip, const std::string& mask, const std::string& gw) {
  glog::Infof("Configuring IP %s, Netmask %s, Gateway %s, MTU %d for %s", ip, mask, gw, 1500, iface);
  // The test's fake names the last four arguments MTU, mode, reset and dhcp.
  if (Error err = VmNetwork().ValidateAndConfigureNetwork(iface, ip, mask, gw, 1500, 1, true, false)) glog::Errorln(err);
}

}  // namespace


// Not a pure query: the interface is reset before the check, and that is not undone here whatever
// the answer is. A failed reset yields false, so the caller goes on to configure the address.
bool IsDuplicateIp(const std::string& ifName, const std::string& ip) {
  if (Error err = VmNetwork().ResetInterface(ifName)) {
    glog::Infoln("Reset Interface", ifName, "failed with error", err);
    return false;
  }
  // An error of whatever kind counts as a duplicate. If the check rejects an empty address, the
  // caller therefore skips the primary interface.
  if (Error err = VmNetwork().CheckForDuplicateIp(ifName, ip)) {
    glog::Errorln(err);
    return true;
  }
  return false;
}

// Returns an error when the environment can't be read or DHCP fails. Problems with static settings
// are only logged, and the result is still success.
Error configureVmNetworkOnEsx() {
  const std::string primary = util::hal::GetPrimaryIfaceName();
  auto [env, err] = VmNetwork().GetOvfEnv();
  if (err || !env) {
    glog::Infoln(err);
    if (Error derr = Dhcp(primary)) {
      glog::Errorln(derr);
      return derr;
    }
    // Reached after DHCP was set up, yet the read failure is still returned so the caller can tell
    // this fallback from a normal DHCP setup. The second message covers a null environment that
    // came without an error.
    return err ? err : Error::New("no OVF environment");
  }
  std::map<std::string, std::string> v;
  // Seeding the known keys makes the map double as the list of accepted names, and gives an absent
  // property the same empty value as a blank one.
  for (const char* k : {kOvfDataIp, kOvfDataNetmask, kOvfDataGateway, kOvfSecondaryIp, kOvfSecondaryNetmask,
                        kOvfSecondaryGateway})
    v[k] = "";
  for (const auto& p : env->PropertySection.Properties) {
    // The match is case-sensitive, so "dataip" is logged as unknown. If a key occurs twice, the
    // later value wins.
    if (v.count(p.Key)) {
      v[p.Key] = p.Value;
    } else {
      glog::Warningln("Found unknown property", p.Key, "with value", p.Value);
    }
  }
  // One non-empty value among the six is enough to rule out DHCP for both interfaces. With just
  // secondaryIp set, the primary gets no DHCP either.
  bool any = false;
  for (const auto& [k, val] : v) any = any || !val.empty();
  if (!any) {
    if (Error derr = Dhcp(primary)) {
      glog::Errorln(derr);
      return derr;
    }
    glog::Infoln("Configured DHCP successfully for", primary);
    return Error();
  }
  if (!IsDuplicateIp(primary, v[kOvfDataIp])) {
    ConfigureStatic(primary, v[kOvfDataIp], v[kOvfDataNetmask], v[kOvfDataGateway]);
    // Runs even if the static setup above failed, since ConfigureStatic reports nothing back. Only
    // the primary interface is given the default route.
    if (Error rerr = VmNetwork().SetDefaultRoute(primary, v[kOvfDataGateway], true)) glog::Errorln(rerr);
  }
  std::vector<std::string> secondary = util::hal::GetSecondaryIfaceNames();
  if (secondary.empty()) {
    glog::Warningln("No secondary interfaces found in the system.");
  } else {
    // Only the first secondary interface is configured, and it is handed the values even when they
    // are empty.
    ConfigureStatic(secondary.front(), v[kOvfSecondaryIp], v[kOvfSecondaryNetmask], v[kOvfSecondaryGateway]);
  }
  return Error();
}

Result<std::shared_ptr<util::utils::LanInterfaceInfo>> getLanInfoForNetworkUnitNumber(int64_t unit) {
  auto [env, err] = VmNetwork().GetOvfEnv();
  if (err || !env) {
    glog::Errorln("Cannot read OVF environment: ", err);
    return {nullptr, err ? err : Error::New("no OVF environment")};
  }
  for (const auto& a : env->EthAdapterSection.Adapters) {
    // The first adapter with the wanted unit settles the answer: if its MAC address is unknown,
    // later adapters with the same unit are not tried.
    if (a.Unit != unit) continue;
    if (auto info = VmNetwork().GetLanInfoForMacAddress(a.MacAddr)) return {info, Error()};
    return {nullptr, Error::New("Could not find interface info for mac address " + a.MacAddr + "\n")};
  }
  return {nullptr, Error::New("Could not find OVF adapter entry for interface unit number " + std::to_string(unit) +
                              "\n")};
}

// Picks the slaves by unit number, 7 for primary and 8 for secondary, whatever the adapters'
// order. A unit that is absent leaves its name empty; an unknown MAC address or a repeated unit is
// fatal.
std::pair<std::string, std::string> assignBondSlavesUsingOvfEnv(const util::utils::ovf::Result& env) {
  std::string primary, secondary;
  const auto& adapters = env.EthAdapterSection.Adapters;
  for (const auto& a : adapters) {
    std::string* slot = a.Unit == KVmRoboDataNetworkUnitNumber        ? &primary
                        : a.Unit == KVmRoboSecondaryNetworkUnitNumber ? &secondary
                                                                      : nullptr;
    if (!slot) continue;
    auto info = VmNetwork().GetLanInfoForMacAddress(a.MacAddr);
    if (!info) util::utils::RaiseFatal("Could not find interface info for mac address " + a.MacAddr + "\n");
    // A filled slot means an earlier adapter had the same unit. The MAC lookup comes first, so an
    // unknown address is reported ahead of the repetition.
    if (!slot->empty())
      util::utils::RaiseFatal("Device name should be empty. There are multiple adapters with the same unit number: " +
                              AdaptersText(adapters));
    *slot = info->Name;
  }
  return {primary, secondary};
}

std::pair<std::string, std::string> assignBondSlavesUsingPrevBondInfo(const util::utils::NicInfo& nics) {
  auto [cfg, err] = GetNetworkConfig();
  // Two empty names tell EsxNicSlotOrder to list the physical NICs in their plain order.
  if (err) {
    glog::Errorln("Get network config failed with error:", err);
    return {"", ""};
  }
  // Keyed by MAC address rather than interface name, so a NIC is still matched to its old bond
  // after its name has changed.
  std::map<std::string, std::string> macToBond;
  for (const auto& b : cfg.BondConfig.BondInfo)
    for (const auto& [name, slave] : b.BondSlave) macToBond[slave.BondSlaveMac] = b.BondName;
  // Names are collected in the order of NicList, not in the order of the saved config.
  std::map<std::string, std::vector<std::string>> byBond;
  for (const auto& nic : nics.NicList) {
    if (!nic) continue;
    auto it = macToBond.find(VmNetwork().GetMacAddress(nic->Name));
    if (it != macToBond.end()) byBond[it->second].push_back(nic->Name);
  }
  // Bonds other than bond0 and bond1 are left out. Indexing creates an empty list for a bond that
  // had no match.
  std::vector<std::string> joined = byBond["bond0"];
  joined.insert(joined.end(), byBond["bond1"].begin(), byBond["bond1"].end());
  // Both names can come from bond0. With bond0 holding eth2 and eth3 and bond1 holding eth1,
  // joined is eth2, eth3, eth1 and the result is (eth2, eth3).
  return {joined.size() > 0 ? joined[0] : "", joined.size() > 1 ? joined[1] : ""};
}

std::vector<std::string> EsxNicSlotOrder() {
  util::utils::NicInfo nics = VmNetwork().GetPhysicalNicInfo();
  std::string primary, secondary;
  // The file's existence alone selects the source: if it exists but can't be read, the OVF
  // environment is not tried instead.
  if (util::utils::RegularFileExists(GetNetworkConfigJsonFilePath())) {
    std::tie(primary, secondary) = assignBondSlavesUsingPrevBondInfo(nics);
    glog::Infoln("Get bond slaves from previous bond info. PrimaryBondSlave:", primary, "SecondaryBondSlave:",
                 secondary);
  } else {
    glog::Infoln("Could not find network_config JSON file.");
    auto [env, err] = VmNetwork().GetOvfEnv();
    if (err || !env) {
      glog::Errorln("Cannot read OVF environment: ", err);
    } else {
      std::tie(primary, secondary) = assignBondSlavesUsingOvfEnv(*env);
      glog::Infoln("Get bond slaves from OVF. PrimaryBondSlave:", primary, "SecondaryBondSlave:", secondary);
    }
  }
  std::vector<std::string> out;
  if (!primary.empty()) out.push_back(primary);
  if (!secondary.empty()) out.push_back(secondary);
  // Skips the two names already placed. With eth2 as primary, eth0 as secondary and NICs eth0 to
  // eth3, the order is eth2, eth0, eth1, eth3.
  for (const auto& nic : nics.NicList)
    if (nic && nic->Name != primary && nic->Name != secondary) out.push_back(nic->Name);
  glog::Infoln("Bond slaves in order:", ListText(out));
  return out;
}

bool MaybeAssignDhcp(const std::string& primary) {
  VmNetworkOps& n = VmNetwork();
  auto [eth0, lerr] = n.GetLanInfo("eth0");
  // Both lists are checked because front() is called on each below, which is undefined on an empty
  // vector.
  if (lerr || !eth0 || eth0->IpAddresses.empty() || eth0->IpNets.empty()) return true;
  auto [cidr, serr] = util::utils::SplitSubnetCIDR(eth0->IpNets.front());
  if (serr) {
    glog::Errorln(serr);
    return true;
  }
  // The reads from eth0 come before the first change, so a missing gateway or MTU leaves both
  // interfaces as they were.
  auto [gateway, gerr] = n.GetLocalNodeGateway("eth0");
  if (gerr) {
    glog::Errorln(gerr);
    return true;
  }
  auto [mtu, merr] = n.GetLocalNodeMtu("eth0");
  if (merr) {
    glog::Errorln(merr);
    return true;
  }
  // First change to the primary interface. If AssignIp fails afterwards, the new MTU stays in
  // place when DHCP follows.
  if (Error err = n.ConfigureMtu(primary, std::to_string(mtu), false)) {
    glog::Errorln("MTU update failed for IfName:", primary, " failed with error:", err);
    return true;
  }
  util::netutils::IpInfo info;
  info.IpAddr = eth0->IpAddresses.front();
  info.IpPrefix = cidr.second;
  info.IpGateway = gateway;
  glog::Infoln("Found static IPv4 info ", util::netutils::IpInfoText(info), ". Assigning it to ", "primary interface ",
               primary);
  if (Error err = n.AssignIp(primary, info.IpAddr, info.IpPrefix, info.IpGateway)) {
    glog::Errorln("Assign IP to the IfName:", primary, " failed with error:", err);
    return true;
  }
  // Comes last, so eth0 keeps its address until the primary interface has it. The DHCP paths
  // return earlier and leave eth0 alone.
  n.FlushInterfaceAddrs("eth0");
  return false;
}

// A move that can't be completed is not an error here, it just leads to DHCP; only a DHCP failure
// is returned.
Error HypervFirstBoot() {
  std::string primary = util::hal::GetPrimaryIfaceName();
  if (MaybeAssignDhcp(primary)) {
    glog::Infoln("Configure DHCP on interface", primary);
    if (Error err = VmNetwork().ConfigureDhcp(primary)) {
      glog::Errorln(err);
      return err;
    }
  }
  return Error();
}

GrubConfig PlatformVirtualRoboHyperv::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.azure"), false}; }
std::vector<std::string> PlatformVirtualRoboHyperv::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
Error PlatformVirtualRoboHyperv::PerformFirstBootOp() const { return HypervFirstBoot(); }
Error PlatformVirtualRoboHyperv::SetDefaultHostname() const { return util::utils::SetHostname("virtual-robo-hyperv"); }

GrubConfig PlatformVirtualEditionHyperv::GetDefaultGrubConfigFilePath() const {
  return {GrubTemplate("grub.azure"), false};
}
std::vector<std::string> PlatformVirtualEditionHyperv::GetNicSlotOrder() const {
  return NicSlotOrderStartingWith("eth0");
}
Error PlatformVirtualEditionHyperv::PerformFirstBootOp() const { return HypervFirstBoot(); }
Error PlatformVirtualEditionHyperv::SetDefaultHostname() const { return SetEditionHostnameAndRestartAvahi("HyperV"); }
bool PlatformVirtualEditionHyperv::ShouldRunAvahi() const { return true; }

// Built on the first call and kept for the life of the process. The edition class declares no
// table of its own, so its inherited hint methods use this one too.
DiskHintTable& PlatformVirtualRoboEsx::Hints() {
  static DiskHintTable t;
  return t;
}
std::pair<float, Error> PlatformVirtualRoboEsx::CheckSsdHddRatio() const { return CheckSsdHddRatioVirtual(); }
GrubConfig PlatformVirtualRoboEsx::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.esx"), false}; }
std::string PlatformVirtualRoboEsx::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return HintRules{Hints(), false}.Tier(devPath, hctl);
}
std::string PlatformVirtualRoboEsx::GetDiskType(const std::string& devPath, const std::string& hctl,
                                                const std::string& diskModel) const {
  return HintRules{Hints(), false}.Type(devPath, hctl, diskModel);
}
std::vector<std::string> PlatformVirtualRoboEsx::GetNicSlotOrder() const { return EsxNicSlotOrder(); }
// Reports success even when the bring-up failed; the error goes to the log. Callers that need it
// must use configureVmNetworkOnEsx directly.
Error PlatformVirtualRoboEsx::PerformFirstBootOp() const {
  if (Error err = configureVmNetworkOnEsx()) glog::Errorln(err);
  return Error();
}
Error PlatformVirtualRoboEsx::SetDefaultHostname() const { return util::utils::SetHostname("virtual-robo-esx"); }
void PlatformVirtualRoboEsx::SetDiskHints(const DiskHints& diskHints) const { HintRules{Hints(), false}.Set(diskHints); }
bool PlatformVirtualRoboEsx::SupportDiskHints() const { return EnableDiskTierVe(); }

namespace {
bool IsVE16() { return FindHardwareModel() == ConvertChassisModelNameToEnum("VirtualEdition16"); }
}  // namespace

Error PlatformVirtualEditionEsx::ConfigureNetworkPostBoot() const { return EnableAvahiForVirtualEdition(); }
CountAndMinimum PlatformVirtualEditionEsx::GetCpuCoreCount() const {
  CountAndMinimum c = CpuCoreCount(0);
  // Replaces the minimum of 0 asked for above, but only for a count that was read without error.
  // On VirtualEdition16 with 16 cores the answer is value 16, minimum 8.
  if (!c.err) c.minimum = IsVE16() ? 8 : 4;
  return c;
}
CountAndMinimum PlatformVirtualEditionEsx::GetMemorySizeInGB() const {
  CountAndMinimum c = MemorySizeGB(0);
  // Same pattern as the CPU count, with 60 GB for VirtualEdition16 and 30 GB otherwise.
  if (!c.err) c.minimum = IsVE16() ? 60 : 30;
  return c;
}
Error PlatformVirtualEditionEsx::SetDefaultHostname() const { return SetEditionHostnameAndRestartAvahi("ESX"); }
bool PlatformVirtualEditionEsx::ShouldRunAvahi() const { return true; }
// An empty Error means success, so no disk layout is refused on this edition.
Error PlatformVirtualEditionEsx::ValidateDisks() const { return Error(); }

}  // namespace util::hal
