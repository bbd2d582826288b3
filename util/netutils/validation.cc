#include "util/netutils/validation.h"

#include <chrono>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/netutils/addressing.h"
#include "util/netutils/firewall.h"
#include "util/netutils/ifcfg.h"
#include "util/netutils/qos.h"
#include "util/utils/lan_util.h"
#include "util/utils/net_util.h"

namespace util::netutils {

using glog::Sprintln;

namespace {

struct NetFlags {
  bool* ipv6_enabled = nullptr;
  int* duplicate_ip_timeout = nullptr;
  int* ip6_reachability_timeout = nullptr;
};

constexpr goflag::FlagDef kNetutilsFlags[] = {
    {"pellix_free_node_hostname", goflag::FlagType::kString, "tarvex-free-node.local",
     "Hostname to publish via avahi in addition to the serial number based hostname."},
    {"pellix_free_node_hostname_retry_publish_interval", goflag::FlagType::kDuration, "10s",
     "Time duration between attempts to publish the free node hostname."},
    {"avahi_daemon_restart_interval_secs", goflag::FlagType::kInt, "600",
     "Interval with which avahi daemon must be restarted. Restart will happen with a random delay "
     "between x and 2x, where x is the value of this flag"},
    {"auto_bonding_mode_wakeup_interval", goflag::FlagType::kInt, "60",
     "Duration between each auto bonding mode checks in seconds. Set a minimum of 60 seconds."},
    {"auto_bonding_mode_lacp_min_rx_packets", goflag::FlagType::kInt, "1",
     "Minium number of LACP packets to be received to enable LACP."},
    {"auto_bonding_mode_lacp_rx_interval", goflag::FlagType::kInt, "60",
     "Interval to watch minimum number of LACP packets received to enable LACP. Set a minimum of 60 "
     "seconds and less than or equal toauto_bonding_mode_wakeup_interval"},
    {"skip_ipv6_secondary_address", goflag::FlagType::kBool, "false", "Skip IPV6 secondary address programming"},
    {"ipv6_enabled", goflag::FlagType::kBool, "true", "Flag to enable ipv6"},
    {"duplicate_ip_checking_timeout_secs", goflag::FlagType::kInt, "8",
     "Duplicate IPv4 address checking timeout seconds."},
    {"ip6_reachability_checking_timeout_secs", goflag::FlagType::kInt, "5",
     "IPv6 address reachability checking timeout seconds."},
    {"min_mtu", goflag::FlagType::kInt, "1400", "Min supported MTU for the primary bond interface."},
    {"max_mtu", goflag::FlagType::kInt, "9000", "Max supported MTU for the primary bond interface."},
    {"skip_envoy_ipv6_lo_address", goflag::FlagType::kBool, "true", "Skip Envoy IPV6 lo address programming"},
};

// A name some other module defined first keeps that definition.
NetFlags& Flags() {
  static NetFlags* f = [] {
    goflag::RegisterFlagTable(kNetutilsFlags);
    return new NetFlags;
  }();
  return *f;
}

bool BoolFlag(const char* name) {
  const goflag::Flag* f = goflag::CommandLine().Lookup(name);
  bool v = false;
  return f && goflag::ParseBool(f->value->String(), &v) && v;
}

int64_t IntFlag(const char* name, int64_t def) {
  const goflag::Flag* f = goflag::CommandLine().Lookup(name);
  if (!f) return def;
  try {
    return std::stoll(f->value->String());
  } catch (...) {
    return def;
  }
}

const bool kRegistered = (RegisterNetutilsFlags(), true);

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

void RegisterNetutilsFlags() {
  Flags();
  RegisterAddressingFlags();
  RegisterQosFlags();
  RegisterFirewallEntryFlags();
}

Error ValidateAndConfigureNetwork(const std::string& ifName, const std::string& ip, const std::string& netmask,
                                  const std::string& gateway, int mtu, int bondingMode, bool ifReset, bool useDhcp) {
  int32_t prefix = 0;
  if (!useDhcp) {
    if (ip.empty() || ifName.empty() || netmask.empty()) {
      Error e = Error::New(Sprintln("Parameter missing. Device", Quoted(ifName), "IP", Quoted(ip), "netmask",
                                    Quoted(netmask), "gateway", Quoted(gateway)));
      glog::Error(e.Message());
      return e;
    }
    if (!gateway.empty())
      if (Error e = util::utils::ValidateIP(gateway, "gateway").second) return e;
    auto [subnet, serr] = util::utils::ValidateSubnet(ip, netmask, "subnet");
    if (serr) return serr;
    prefix = subnet.prefix;
  } else if (!ip.empty()) {
    glog::Warning("Both DHCP and static IP address was specified. Ignoring IP address.");
  }
  if (mtu != 0) {
    if (Error e = ConfigureMtu(ifName, std::to_string(mtu), false)) {
      glog::Errorln("Failed to configure interface", ifName, " mtu ", mtu);
      return e;
    }
  }
  std::string parent = ifName.substr(0, ifName.find('.'));
  if (bondingMode != 0) {
    if (Error e = ConfigureNetwork({parent, bondingMode}, false)) {
      glog::Error(e.Message());
      return e;
    }
  }
  if (useDhcp) {
    if (Error e = ConfigureDhcp(ifName)) {
      glog::Error(e.Message());
      return e;
    }
    if (ifReset)
      if (Error e = ResetInterface(ifName)) return Error::New(Sprintln("Reset Interface", ifName, "failed with error", e.Message()));
    return Error();
  }
  IpInfo info{ip, std::to_string(prefix), gateway, util::utils::IsIPv6(ip), false};
  glog::Infoln("Assigning ip", IpInfoText(info), "to interface", ifName);
  auto [restarted, aerr] = AssignIpToInterface(ifName, info, ifReset);
  if (aerr) {
    glog::Errorln("Failed to configure interface", ifName, "to IP", ip, ", CIDR", prefix, ", MTU", mtu, "with error: ",
                  aerr.Message());
    return aerr;
  }
  if (ifReset && !restarted && ifName.find('.') != std::string::npos)
    if (Error e = ResetInterface(ifName)) return Error::New(Sprintln("Reset Interface", ifName, "failed with error", e.Message()));
  return Error();
}

Error ConfigureNetwork(const BondInfo& bond, bool ifReset) {
  if (Error e = AssignParamsToBond(bond, ifReset)) {
    Error out = Error::New(Sprintln("Failed to configure interface", bond.BondName, "to bonding mode", bond.BondingMode,
                                    ", with error: ", e.Message()));
    glog::Error(out.Message());
    return out;
  }
  glog::Infoln("Configured interface", bond.BondName, "to bonding mode", bond.BondingMode);
  return Error();
}

std::pair<Error, std::string> CheckForDuplicateIp(const std::string& ifName, const std::string& ip) {
  if (ifName.empty() || ip.empty()) {
    Error e = Error::New(Sprintln("Parameter missing. Device", Quoted(ifName), "IP", Quoted(ip)));
    glog::Error(e.Message());
    return {e, ""};
  }
  Flags();
  std::string dev = ifName;
  auto [bridge, bridged, err] = util::utils::MapInterfaceNameToBridge(ifName);
  if (err)
    glog::Warningln("Mapping ", ifName, "to bridge failed with ", err.Message());
  else if (bridged)
    dev = bridge;
  bool answered = false;
  std::string mac;
  if (util::utils::IsIPv6(ip)) {
    std::tie(answered, mac) =
        util::utils::IsIpReachableByNdisc(ip, dev, IntFlag("ip6_reachability_checking_timeout_secs", 5));
  } else {
    Error perr;
    std::tie(answered, perr, mac) =
        util::utils::CheckDuplicateIp(ip, dev, IntFlag("duplicate_ip_checking_timeout_secs", 8));
  }
  if (answered && !mac.empty()) {
    Error e = Error::New("Duplicate IP " + ip + " detected for " + ifName + " with MAC address " + mac);
    glog::Error(e.Message());
    return {e, mac};
  }
  return {Error(), ""};
}

std::pair<bool, int32_t> ParseIpFamily(std::optional<int32_t> family) {
  Flags();
  if (!family || *family == 1) return {false, 1};
  if (*family == 2) {
    if (BoolFlag("ipv6_enabled")) return {true, 2};
    glog::Info("IPv6 is disabled");
  }
  return {false, 4};
}

Error ValidateIpFamily(const std::vector<std::string>& ips, int32_t preference) {
  if (preference != 1 && preference != 2) {
    glog::Infoln("Invalid IP preference", preference);
    return Error();
  }
  std::vector<std::string> bad;
  for (const auto& ip : ips) {
    auto parsed = util::utils::ParseIP(ip);
    bool mismatch;
    if (!parsed) {
      mismatch = true;
    } else {
      bool v4 = util::utils::IsIPv4(ip);
      mismatch = preference == 1 ? !v4 : v4;
    }
    if (mismatch && std::find(bad.begin(), bad.end(), ip) == bad.end()) bad.push_back(ip);
  }
  if (bad.empty()) return Error();
  std::string joined;
  for (size_t i = 0; i < bad.size(); ++i) joined += (i ? "," : "") + bad[i];
  const char* fam = preference == 1 ? "IPv4" : "IPv6";
  std::string tail = bad.size() == 1 ? std::string("is not a valid ") + fam + " address."
                                     : std::string("are not valid ") + fam + " addresses.";
  Error e = Error::New(Sprintln(joined, tail));
  glog::Info(e.Message());
  return e;
}

int64_t ConvertMacToInt64(const std::string& mac) {
  std::string hex;
  for (char c : mac)
    if (c != ':') hex += c;
  bool ok = !hex.empty() && hex.size() <= 16;
  uint64_t v = 0;
  for (char c : hex) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                  ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                  ? c - 'A' + 10
                                                      : -1;
    if (d < 0) ok = false;
    v = v * 16 + static_cast<uint64_t>(d < 0 ? 0 : d);
  }
  if (ok && v > static_cast<uint64_t>(INT64_MAX)) ok = false;
  if (!ok) {
    glog::Errorln("MAC address convertion failed with error:", "invalid syntax: " + mac);
    return -1;
  }
  return static_cast<int64_t>(v);
}

}  // namespace util::netutils
