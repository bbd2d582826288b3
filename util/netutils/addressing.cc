/*
 * Writes addresses and MTU values into an interface's ifcfg file and applies them by taking the
 * interface down and up again. For a bridged interface the address goes to the bridge's file
 * instead, and the interface's own address keys are blanked after that. The checkpoint file links
 * separate calls: ResetInterface creates it before the ifdown and removes it after the ifup, and
 * AssignIpToInterface takes a leftover one as a reason to restart. A bond is restarted together
 * with its bridged VLANs, and a bridge gets back the ports it lost.
 */
#include "util/netutils/addressing.h"

#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/netutils/ipv6_switch.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using glog::Sprintln;
using util::utils::Paths;
using util::utils::Tools;

namespace {

Error LoggedError(const std::string& text) {
  glog::Error(text);
  return Error::New(text);
}

std::string ListText(const std::vector<std::string>& l) {
  std::string s = "[";
  for (size_t i = 0; i < l.size(); ++i) s += (i ? " " : "") + l[i];
  return s + "]";
}

Error CheckBridgePresent(const std::string& bridge) {
  // The name is checked before it becomes part of a path. An empty one is refused apart, since it
  // would leave the /sys/class/net/ directory itself, which exists.
  if (CheckInterfaceName(bridge) || bridge.empty() ||
      !util::utils::FileExists(util::utils::RootPath("/sys/class/net/" + bridge)))
    return LoggedError(glog::Sprintf("Bridge %s not found", bridge));
  return Error();
}

}  // namespace

void RegisterAddressingFlags() {
  // The function-local static runs goflag::Bool on the first call only, so the call during static
  // initialisation and later explicit ones register a single flag.
  static bool* f = goflag::Bool("test_dev_firewall_enabled", true, "flag to enable firewall rule for bridge interface");
  (void)f;
}

namespace {
const bool kRegistered = (RegisterAddressingFlags(), true);
}  // namespace

std::string IpInfoText(const IpInfo& i) {
  return "{" + i.IpAddr + " " + i.IpPrefix + " " + i.IpGateway + " " + (i.IsIp6 ? "true" : "false") + " " +
         (i.IsDhcp ? "true" : "false") + "}";
}

std::string RestartCheckpointPath(const std::string& ifName) {
  std::string dir = Paths().interface_checkpoint_dir;
  // A directory set with or without its final slash gives the same path: "/a/" and "/a" both lead
  // to "/a/bond0".
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/" + ifName;
}

Result<std::vector<std::string>> GetInterfacesOfBridge(const std::string& bridge) {
  if (Error e = CheckBridgePresent(bridge)) return {{}, e};
  auto [out, err] = util::utils::ExUtils().SudoExecute(Tools().ovs_vsctl, {"list-ifaces", bridge});
  if (err) {
    glog::Error(err.Message());
    return {{}, err};
  }
  auto list = util::utils::Split(out, "\n", false, false);
  glog::V(2).Infof("Interface list = %v", ListText(list));
  return {list, Error()};
}

Error AddInterfacesToBridge(const std::string& bridge, const std::vector<std::string>& ifaces) {
  if (Error e = CheckBridgePresent(bridge)) return e;
  glog::Infof("Bridge = %s, interface list = %v", bridge, ListText(ifaces));
  std::string combined;
  // A port that fails does not stop the rest; the messages are joined into one error. An empty
  // list succeeds once the bridge is found.
  for (const auto& i : ifaces) {
    if (Error e = util::utils::ExUtils().SudoExecute(Tools().ovs_vsctl, {"add-port", bridge, i}).second) {
      glog::Error(e.Message());
      combined += e.Message();
    }
  }
  return combined.empty() ? Error() : Error::New(combined);
}

namespace {
// The direction picks the tool and the wording; everything else is shared by the two functions
// below. The name is validated before it is passed to a command run through sudo.
Error BringInterface(const std::string& ifName, bool force, bool up) {
  if (ifName.empty()) return LoggedError("Input interface is empty");
  if (Error e = CheckInterfaceName(ifName)) return e;
  util::utils::Args args{ifName};
  if (force) args.emplace_back("--force");
  const char* word = up ? "up" : "down";
  if (Error e = util::utils::ExUtils().SudoExecute(up ? Tools().ifup : Tools().ifdown, args).second) {
    glog::Errorln(std::string("Failed to bring ") + word + " interface", ifName, e.Message());
    return e;
  }
  glog::Infoln(std::string("Successfully bring ") + word + " interface", ifName);
  return Error();
}
}  // namespace

Error BringNetworkInterfaceDown(const std::string& ifName, bool force) { return BringInterface(ifName, force, false); }
Error BringNetworkInterfaceUp(const std::string& ifName, bool force) { return BringInterface(ifName, force, true); }

Error ResetInterface(const std::string& ifName) {
  glog::Infoln("Restarting interface", ifName);
  if (Error e = CheckInterfaceName(ifName); e || ifName.empty()) {
    if (!e) e = Error::New("Input interface is empty");
    glog::Error(e.Message());
    return e;
  }
  std::string checkpoint = RestartCheckpointPath(ifName);
  // Created before the interface goes down: when a later step fails or the process ends, the file
  // stays, and the next AssignIpToInterface with ifResetSet restarts the interface even if its
  // ifcfg file has not changed.
  if (Error e = util::utils::ExUtils().SudoExecute(Tools().touch, {checkpoint}).second) {
    glog::Errorln("Create interface restart checkpoint failed with err:", e.Message());
    return e;
  }
  if (Error e = BringNetworkInterfaceDown(ifName, true)) {
    glog::Error(e.Message());
    return e;
  }
  if (Error e = BringNetworkInterfaceUp(ifName, true)) {
    glog::Error(e.Message());
    return e;
  }
  if (Error e = util::utils::SudoRemove({checkpoint})) {
    glog::Errorln("Failed to remove the interface restart checkpoint:", ifName);
    return e;
  }
  return Error();
}

// Bridged interfaces whose names start with the bond's name go down before the bond is restarted
// and come up after it. For "bond0", "bond0.100" is handled here while "bond0" itself is left to
// ResetInterface.
Error ResetUnderlayingBondInterface(const std::string& bond) {
  const auto& m = util::utils::InterfaceNameToBridgeMap();
  std::string mapText = "map[";
  for (const auto& [k, v] : m) mapText += (mapText.size() > 4 ? " " : "") + k + ":" + v;
  glog::Infoln("InterfaceNameToBridgeMap", mapText + "]");
  std::vector<std::string> down;
  for (const auto& [iface, bridge] : m) {
    if (iface.rfind(bond, 0) != 0 || iface == bond) continue;
    auto [bridged, err] = util::utils::IsInterfaceBridged(iface, bridge);
    if (err || !bridged) {
      glog::Infoln("Skipping", iface, bridge);
      continue;
    }
    // Only interfaces taken down here are listed, so skipped ones are not brought up later.
    down.push_back(iface);
    if (Error e = BringNetworkInterfaceDown(iface, true)) {
      glog::Error(e.Message());
      return e;
    }
  }
  if (Error e = ResetInterface(bond)) {
    glog::Error(e.Message());
    return e;
  }
  for (const auto& iface : down)
    if (Error e = BringNetworkInterfaceUp(iface, true)) {
      glog::Error(e.Message());
      return e;
    }
  return Error();
}

// Keys and values are matched by position, so both lists must keep the same length and order. The
// returned flag tells AssignIpToInterface whether the file changed and a restart is due.
Result<bool> UpdateIpToIfCfgFile(const std::string& ifName, const IpInfo& info, const IfCfgParams& params) {
  std::vector<std::string> keys, values;
  if (!info.IsIp6) {
    keys = {"DEVICE", "BOOTPROTO", "IPADDR", "PREFIX", "GATEWAY", "PERSISTENT_DHCLIENT"};
    values = {ifName, "none", info.IpAddr, info.IpPrefix, info.IpGateway, ""};
  } else {
    // IPv6 has a single key for address and prefix: "2001:db8::5" and "64" become
    // "2001:db8::5/64". When either is empty the value is empty, so no stray slash is written.
    std::string addr = !info.IpAddr.empty() && !info.IpPrefix.empty() ? info.IpAddr + "/" + info.IpPrefix : "";
    keys = {"DEVICE", "BOOTPROTO", "IPV6ADDR", "IPV6_DEFAULTGW", "IPV6_AUTOCONF", "PERSISTENT_DHCLIENT"};
    values = {ifName, "none", addr, info.IpGateway, "no", ""};
  }
  auto [changed, err] = UpdateIfCfgEntry(params, keys, values);
  if (err) {
    Error e = Error::New(Sprintln("Update", ifName, "failed:", err.Message()));
    glog::Error(e.Message());
    return {false, e};
  }
  return {changed, Error()};
}

// The result is true only when the interface was restarted. False without an error can still mean
// that the file was changed, when ifResetSet is false.
Result<bool> AssignIpToInterface(const std::string& ifName, const IpInfo& infoIn, bool ifResetSet) {
  glog::Infoln("Setting config for:", ifName, "with IP info:", IpInfoText(infoIn));
  if (Error e = CheckInterfaceName(ifName)) return {false, LoggedError(e.Message())};
  IpInfo info = infoIn;
  auto [params, exists] = ParseIfCfgFile(ifName);
  if (!exists) {
    Error e = Error::New(Sprintln("IfCfg file for", ifName, "does not exist."));
    glog::Error(e.Message());
    return {false, e};
  }
  glog::Infof("ifCfg Params for interface %s : %v ", ifName, params.IfCfgPath);
  auto [bridge, bridged, berr] = util::utils::MapInterfaceNameToBridge(ifName);
  glog::Infof("bridgeName %s corresponds to interface %s.", bridge, ifName);
  glog::Infoln("Network Bridged :", bridged);
  bool isBridged = !berr && bridged;
  if (isBridged) {
    glog::Infof("Assigning ip %v to interface %s bridge %s", IpInfoText(info), ifName, bridge);
    if (Error e = assignIpToBridgeInterface(ifName, bridge, info, ifResetSet)) {
      glog::Error(e.Message());
      return {false, e};
    }
    // The address now belongs to the bridge, so the interface's own file gets an empty address,
    // prefix and gateway. IsIp6 is kept, so the keys of the same family are blanked.
    info.IpAddr.clear();
    info.IpPrefix.clear();
    info.IpGateway.clear();
  } else if (berr) {
    // A failed lookup counts as not bridged: the address stays in info and goes to the interface's
    // own file.
    glog::Warningln("Could not determine bridge info for", ifName);
  }
  glog::Infoln("IfCfg file is valid: ", params.IfCfgPath);
  auto [changed, uerr] = UpdateIpToIfCfgFile(ifName, info, params);
  if (uerr) {
    glog::Error(uerr.Message());
    return {false, uerr};
  }
  bool checkpoint = util::utils::FileExists(RestartCheckpointPath(ifName));
  if (checkpoint) glog::Infoln("Restart chekpoint exists, restarting interface:", ifName);
  // Nothing is restarted without ifResetSet. With it, a bridged interface is restarted each time,
  // any other only when its file changed or a checkpoint was left behind.
  bool due = ifResetSet && (isBridged || changed || checkpoint);
  if (!due) {
    glog::Infoln("Disable the interface reset is set or no IP info updated,", "IP info:", IpInfoText(info));
    return {false, Error()};
  }
  Error rerr;
  // A dot marks a VLAN: "bond0.100" is restarted alone, while "bond0" also takes its bridged VLANs
  // down and up.
  if (ifName.find('.') == std::string::npos) {
    glog::Infoln("Resetting underlaying Bond interface for Interface", ifName);
    rerr = ResetUnderlayingBondInterface(ifName);
  } else {
    glog::Infoln("Resetting interface ", ifName);
    rerr = ResetInterface(ifName);
  }
  if (rerr) {
    Error e = Error::New(Sprintln("Reset interface", "on", ifName, "failed with error=", rerr.Message()));
    glog::Error(e.Message());
    return {false, e};
  }
  return {true, Error()};
}

Error assignIpToBridgeInterface(const std::string& /*ifName*/, const std::string& bridge, const IpInfo& info,
                                bool ifResetSet) {
  auto [params, exists] = ParseIfCfgFile(bridge);
  if (!exists) {
    Error e = Error::New(Sprintln("IfCfg file for", bridge, "does not exist."));
    glog::Error(e.Message());
    return e;
  }
  glog::Infoln("IfCfg file is valid: ", params.IfCfgPath);
  if (Error e = resetBridgeInterfaceAndMayBeAssignIp(bridge, params, info, true, ifResetSet))
    glog::Infof("Assigning ip address/reset of the bridge failed. Error = %v", e.Message());
  return Error();
}

Error resetBridgeInterfaceAndMayBeAssignIp(const std::string& bridge, const IfCfgParams& bridgeParams,
                                           const IpInfo& info, bool assignIp, bool ifResetSet) {
  // The ports have to be listed before the reset, for it may drop some of them. With {bond0.100,
  // vnet0} before and {bond0.100} after, vnet0 is added back.
  auto [before, err] = GetInterfacesOfBridge(bridge);
  if (err) {
    glog::Error(err.Message());
    return err;
  }
  if (assignIp) {
    if (Error e = UpdateIpToIfCfgFile(bridge, info, bridgeParams).second) {
      glog::Error(e.Message());
      return e;
    }
  }
  if (!ifResetSet) return Error();
  if (ResetInterface(bridge)) return Error::New(Sprintln("Reset Interface failed with error."));
  auto [after, aerr] = GetInterfacesOfBridge(bridge);
  if (aerr) {
    glog::Error(aerr.Message());
    return aerr;
  }
  auto missing = util::utils::GetStringSliceDifference(before, after);
  if (Error e = AddInterfacesToBridge(bridge, missing))
    glog::Errorln("Adding interfaces back to the bridge failed, err = ", e.Message());
  return Error();
}

Error ConfigureMtu(const std::string& ifName, const std::string& mtu, bool resetInterface) {
  glog::Infoln("Setting MTU for", ifName, " mtu:", mtu);
  if (Error e = CheckInterfaceName(ifName)) return LoggedError(e.Message());
  auto setMtu = [&](const std::string& name) -> Error {
    auto [params, exists] = ParseIfCfgFile(name);
    if (!exists) return LoggedError(glog::Sprintf("IfCfg file for %s is missing", name));
    if (Error e = UpdateIfCfgEntry(params, {"MTU"}, {mtu}).second) {
      Error out = Error::New(Sprintln("MTU", mtu, "setting on", name, "in ifcfg file failed with error=", e.Message()));
      glog::Error(out.Message());
      return out;
    }
    return Error();
  };
  if (Error e = setMtu(ifName)) return e;
  auto [bridge, bridged, berr] = util::utils::MapInterfaceNameToBridge(ifName);
  if (berr) {
    // Unlike a failed file update, a failed lookup does not stop the change; the interface is then
    // treated as not bridged.
    glog::Warningf("Error in mapping interface to bridge. Error = %v", berr.Message());
    bridged = false;
  }
  if (bridged)
    if (Error e = setMtu(bridge)) return e;
  if (!resetInterface) return Error();
  Error rerr = ifName.find('.') == std::string::npos ? ResetUnderlayingBondInterface(ifName) : ResetInterface(ifName);
  if (rerr) {
    Error e = Error::New(Sprintln("Reset interface", "on", ifName, "failed with error=", rerr.Message()));
    glog::Error(e.Message());
    return e;
  }
  // The MTU is written and the restart done by now, so a failure here is a warning and not an
  // error.
  if (bridged)
    if (Error e = toggleIPv6OnInterface(ifName, true)) glog::Warning(e.Message());
  return Error();
}

// Each pass flushes one family, IPv4 and then IPv6. A failure returns at once, so after an IPv4
// error the IPv6 addresses are left as they were.
Error FlushInterfaceAddrs(const std::string& ifName) {
  for (const char* fam : {"-4", "-6"}) {
    if (Error e = util::utils::ExUtils().SudoExecute(Tools().sbin_ip, {fam, "addr", "flush", "dev", ifName}).second) {
      glog::Errorln("Flush interface addrs failed with err:", e.Message());
      return e;
    }
  }
  return Error();
}

}  // namespace util::netutils
