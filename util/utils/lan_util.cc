#include "util/utils/lan_util.h"

#include <unistd.h>

#include <mutex>
#include <regex>
#include <thread>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/net_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/panic.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

struct LanFlags {
  bool* vlan_migration_to_ovs;
  int64_t* link_up_wait_time_secs;
  int64_t* link_up_wait_attempts;
  int64_t* arping_deadline_secs;
  int64_t* ndisc_deadline_msecs;
  int64_t* ndisc6_retry_count;
};

constexpr goflag::FlagDef kLanFlags[] = {
    {"vlan_migration_to_ovs", goflag::FlagType::kBool, "true", "Determine whether vlan miration to ovs is enabled."},
    {"link_up_wait_time_secs", goflag::FlagType::kInt, "1", "Time to wait for link to come up"},
    {"link_up_wait_attempts", goflag::FlagType::kInt, "60", "Number of attempts to check for the links to come up"},
    {"arping_cmd_quit_deadline_secs", goflag::FlagType::kInt, "2",
     "The deadline seconds for arping command to check duplicate ips. It should not less than 2 secs."},
    {"arping_retry_count", goflag::FlagType::kInt, "3", "Number of retries for arping"},
    {"ndisc_cmd_quit_deadline_msecs", goflag::FlagType::kInt, "2000",
     "The deadline seconds for ndisc6 command to check reachabilty"},
    {"ndisc6_retry_count", goflag::FlagType::kInt, "3", "Number of retries for ndisc6"},
};

// The flags this file reads, made on first use.
LanFlags& Flags() {
  static LanFlags* f = [] {
    goflag::RegisterFlagTable(kLanFlags);
    auto* x = new LanFlags;
    x->vlan_migration_to_ovs = &goflag::MustVar<bool>("vlan_migration_to_ovs");
    x->link_up_wait_time_secs = &goflag::MustVar<int64_t>("link_up_wait_time_secs");
    x->link_up_wait_attempts = &goflag::MustVar<int64_t>("link_up_wait_attempts");
    x->arping_deadline_secs = &goflag::MustVar<int64_t>("arping_cmd_quit_deadline_secs");
    x->ndisc_deadline_msecs = &goflag::MustVar<int64_t>("ndisc_cmd_quit_deadline_msecs");
    x->ndisc6_retry_count = &goflag::MustVar<int64_t>("ndisc6_retry_count");
    return x;
  }();
  return *f;
}

const bool kRegistered = (RegisterLanFlags(), true);

struct LanDeps {
  std::mutex mu;
  std::shared_ptr<Netlink> nl;
  std::function<bool(const std::string&)> usb;
  std::function<void(std::chrono::milliseconds)> sleep;
};

LanDeps& Deps() {
  static LanDeps* d = new LanDeps();
  return *d;
}

std::shared_ptr<Netlink> Nl() {
  std::lock_guard<std::mutex> l(Deps().mu);
  if (!Deps().nl) Deps().nl = NewSystemNetlink();
  return Deps().nl;
}

bool IsUsbNic(const std::string& name) {
  {
    std::lock_guard<std::mutex> l(Deps().mu);
    if (Deps().usb) return Deps().usb(name);
  }
  char buf[4096];
  std::string link = "/sys/class/net/" + name + "/device";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = 0;
  return std::string(buf).find("/usb") != std::string::npos;
}

void SleepFor(std::chrono::milliseconds d) {
  std::function<void(std::chrono::milliseconds)> s;
  {
    std::lock_guard<std::mutex> l(Deps().mu);
    s = Deps().sleep;
  }
  if (s) s(d);
  else std::this_thread::sleep_for(d);
}

bool IsLinkLocal(const IP& ip) {
  if (ip.v4) return ip.b[12] == 169 && ip.b[13] == 254;
  return ip.b[0] == 0xfe && (ip.b[1] & 0xc0) == 0x80;
}

}  // namespace

void RegisterLanFlags() { goflag::RegisterFlagTable(kLanFlags); }

std::map<std::string, std::string>& InterfaceNameToBridgeMap() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}
std::map<std::string, std::string>& BridgeToInterfaceNameMap() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}

void SetNetlinkForLan(std::shared_ptr<Netlink> nl) {
  std::lock_guard<std::mutex> l(Deps().mu);
  Deps().nl = std::move(nl);
}
void SetUsbNicTestForLan(std::function<bool(const std::string&)> isUsb) {
  std::lock_guard<std::mutex> l(Deps().mu);
  Deps().usb = std::move(isUsb);
}
void SetLinkWaitSleeperForTest(std::function<void(std::chrono::milliseconds)> sleeper) {
  std::lock_guard<std::mutex> l(Deps().mu);
  Deps().sleep = std::move(sleeper);
}

bool isInternalBridge(const std::string& name) {
  return name.find("docker") != std::string::npos || name.find("virbr") != std::string::npos;
}

LanInfoMap GetLanInterfaceInfo(bool hide, const std::string& name) {
  auto nl = Nl();
  std::vector<Link> candidates;
  bool found = false;
  if (!name.empty()) {
    glog::Info("Getting lan info of " + name);
    auto [l, err] = nl->LinkByName(name);
    if (!err) {
      candidates.push_back(l);
      found = true;
    }
  }
  if (!found) {
    glog::Info("Getting all nics");
    auto [links, err] = nl->LinkList();
    if (err) Panic("Error in getting interfaces: " + err.Message());
    candidates = links;
  }
  LanInfoMap out;
  for (const auto& l : candidates) {
    if (hide && isInternalBridge(l.name)) {
      glog::V(2).Info("Skipping internal bridge " + l.name);
      continue;
    }
    if (l.name.find("vnet") != std::string::npos) {
      glog::V(2).Info("Skipping virtual guest nic " + l.name);
      continue;
    }
    if (IsUsbNic(l.name)) {
      glog::V(2).Info("Skipping virtual USB nic " + l.name);
      continue;
    }
    auto [addrs, err] = nl->AddrList(l, 0);
    if (err) Panic("Error in getting addresses: " + err.Message());
    auto info = std::make_shared<LanInterfaceInfo>();
    info->Index = l.index;
    info->Name = l.name;
    info->MacAddress = l.mac;
    info->Flags = l.flags;
    info->Mtu = l.mtu;
    for (const auto& a : addrs) {
      auto [net, perr] = ParseCIDR(a.cidr);
      auto ip = ParseIP(a.cidr.substr(0, a.cidr.find('/')));
      if (perr || !ip) continue;
      if (IsLinkLocal(*ip)) {
        (ip->v4 ? info->LinkLocalIpv4 : info->LinkLocalIpv6) = ip->String();
      } else if (ip->v4) {
        info->IpAddresses.push_back(ip->String());
        info->IpNets.push_back(net.String());
      } else {
        info->Ip6Addresses.push_back(ip->String());
        info->Ip6Nets.push_back(net.String());
      }
    }
    out[l.name] = info;
  }
  return out;
}

std::shared_ptr<LanInterfaceInfo> GetLanInfoForMacAddress(const std::string& mac) {
  for (const auto& [n, info] : GetLanInterfaceInfo(true, ""))
    if (info->MacAddress == mac) return info;
  return nullptr;
}

Result<std::shared_ptr<LanInterfaceInfo>> GetLanInfo(const std::string& name0) {
  std::string name = name0;
  auto [bridge, bridged, berr] = MapInterfaceNameToBridge(name0);
  if (!berr && bridged) {
    glog::V(2).Infof("Mapped bondName %s to bridge %s.", name0, bridge);
    name = bridge;
  }
  const int64_t attempts = std::max<int64_t>(1, *Flags().link_up_wait_attempts);
  for (int64_t i = 0; i < attempts; ++i) {
    LanInfoMap m = GetLanInterfaceInfo(true, name);
    if (m.empty()) {
      SleepFor(std::chrono::milliseconds(int64_t{goflag::SaturatedInt(*Flags().link_up_wait_time_secs)} * 1000));
      continue;
    }
    auto it = m.find(name);
    if (it != m.end()) return {it->second, Error()};
    return {nullptr, Error::New("Interface " + name + " not found")};
  }
  return {nullptr, Error::New("IPv6/IPv4 Link Local Unicast address not found")};
}

Result<std::string> GetBridgeNameFromInterfaceName(const std::string& name) {
  if (name.rfind("bond", 0) != 0) {
    glog::V(2).Info("Called with ifName = " + name + "returning false.");
    return {"", Error::New("Invalid interface " + name + " passed.")};
  }
  if (!*Flags().vlan_migration_to_ovs && name.find('.') != std::string::npos)
    return {"", Error::New("vlan interface " + name + " is not supported.")};
  std::string rest = name.substr(4);
  static const std::regex num("^[0-9]+(\\.[0-9]+)?$");
  if (!std::regex_match(rest, num)) return {"", Error::New("Cannot extract num from interface  " + name + ".")};
  std::string br = "br" + rest;
  glog::V(2).Infof("Mapped interface %s to bridge%s.", name, br);
  return {br, Error()};
}

std::tuple<std::string, bool, Error> MapInterfaceNameToBridge(const std::string& name) {
  auto [br, err] = GetBridgeNameFromInterfaceName(name);
  glog::V(2).Infof("bridge %s corresponds to interface %s", br, name);
  if (err) return {"", false, err};
  auto& m = InterfaceNameToBridgeMap();
  if (auto it = m.find(name); it != m.end() && !it->second.empty()) {
    glog::V(2).Infof("Returning true for ifName = %s , bridgeName = %s.", name, it->second);
    return {it->second, true, Error()};
  }
  if (!RegularFileExists(Paths().ovs_disabled_marker) && *Flags().vlan_migration_to_ovs &&
      name.find('.') != std::string::npos && !FileExists(Paths().network_scripts_dir + "/ifcfg-" + name)) {
    auto parts = Split(name, ".", false, false);
    if (parts.size() == 2) {
      if (auto it = m.find(parts[0]); it != m.end() && !it->second.empty()) {
        std::string b = it->second + "." + parts[1];
        glog::V(2).Infof("Returning true for ifName = %s, bridgeName = %s.", name, b);
        return {b, true, Error()};
      }
    }
  }
  glog::V(2).Infof("Returning false for ifName = %s , bridgeName = %s.", name, br);
  return {br, false, Error()};
}

Result<bool> IsInterfaceBridged(const std::string& name, const std::string& bridge) {
  if (RegularFileExists(Paths().ovs_disabled_marker)) return {false, Error()};
  if (Nl()->LinkByName(bridge).second) return {false, Error()};
  auto [out, err] = ExUtils().SudoExecute(Tools().ovs_vsctl, {"list-ifaces", bridge});
  if (err) return {false, err};
  // One port per line; eth1 is not eth10.
  for (const auto& line : SplitLines(out))
    if (TrimSpace(line) == name) return {true, Error()};
  glog::V(2).Infof("Output  = %s", out);
  return {false, Error()};
}

std::string ExtractMac(const std::string& text) {
  static const std::regex re("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})");
  std::smatch m;
  return std::regex_search(text, m, re) ? m[0].str() : "";
}

std::tuple<bool, Error, std::string> CheckDuplicateIp(const std::string& ip0, const std::string& ifName,
                                                       int64_t timeoutSecs) {
  if (ip0.find(':') != std::string::npos)
    return {false, Error::New("Ignoring duplicate ip check for " + ip0 + " as arping does not support IPv6 address."), ""};
  std::string ip = ip0.substr(0, ip0.find('/'));
  auto [out, err] = ExUtils().SudoTimedExecute(timeoutSecs, Tools().arping,
                                     {"-D", "-w", std::to_string(*Flags().arping_deadline_secs), "-I", ifName, "-c",
                                      "2", ip});
  if (!err) return {false, Error(), ""};
  return {true, Error::New("IP address: " + ip + " on the interface: " + ifName + " is already in use. Details: " + out),
          ExtractMac(out)};
}

std::pair<bool, std::string> IsIpReachableByNdisc(const std::string& ip0, const std::string& ifName,
                                                  int64_t timeoutSecs) {
  if (!IsIPv6(ip0)) return {false, ""};
  std::string dev = ifName;
  auto [br, bridged, err] = MapInterfaceNameToBridge(ifName);
  if (!err && bridged) dev = br;
  std::string ip = ip0.substr(0, ip0.find('/'));
  auto [out, rerr] = ExUtils().SudoTimedExecute(timeoutSecs, Tools().ndisc6,
                                      {"-1", "-r", std::to_string(*Flags().ndisc6_retry_count), "-w",
                                       std::to_string(*Flags().ndisc_deadline_msecs), ip, dev});
  if (rerr) return {false, ""};
  return {true, ExtractMac(out)};
}

}  // namespace util::utils
