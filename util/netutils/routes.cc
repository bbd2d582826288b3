#include "util/netutils/routes.h"

#include "glog/glog.h"
#include "util/record/text.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/net_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using glog::Sprintln;
using util::utils::Paths;
using util::utils::Tools;

const std::map<std::string, std::string>& defaultRouteTableDict() {
  static const std::map<std::string, std::string> m = {
      {"255", "local"}, {"254", "main"}, {"253", "default"}, {"0", "unspec"}};
  return m;
}

Error ErrRoutingRuleExist() {
  static const Error e = Error::New("routing rule already exists");
  return e;
}

Error ErrRoutingRuleNotExist() {
  static const Error e = Error::New("routing rule does not exist");
  return e;
}

Error SetDefaultRoute(const std::string& devIn, const std::string& gateway, bool persist) {
  if (devIn.empty()) {
    Error e = Error::New(Sprintln("Dev name is empty"));
    glog::Error(e.Message());
    return e;
  }
  if (gateway.empty()) {
    Error e = Error::New(Sprintln("Gateway is empty"));
    glog::Error(e.Message());
    return e;
  }
  bool ip6 = util::utils::IsIPv6(gateway);
  std::string dev = devIn;
  auto [bridge, bridged, err] = util::utils::MapInterfaceNameToBridge(devIn);
  if (err) {
    glog::Warningln("Mapping ", devIn, "to bridge failed with ", err.Message());
  } else if (bridged) {
    glog::Infoln("Mapped ", devIn, "to", bridge);
    dev = bridge;
  }
  glog::Infoln("Setting default route via", gateway, "dev", dev);
  util::utils::Args args;
  if (ip6) args.emplace_back("-6");
  for (const std::string a : {"route", "replace", "default", "via"}) args.emplace_back(a);
  args.emplace_back(gateway);
  args.emplace_back("dev");
  args.emplace_back(dev);
  if (Error e = util::utils::ExUtils().SudoExecute(Tools().sbin_ip, args).second) return e;
  if (Error e = FlushRouteCache(ip6)) return e;
  if (!persist) return Error();
  GatewayInfo info;
  info.Gateway = gateway;
  info.GatewayDev = dev;
  return UpdateGatewayInfo(ip6, info);
}

Error FlushRouteCache(bool isIp6) {
  Error e = util::utils::ExUtils().SudoExecute(Tools().sbin_ip, {isIp6 ? "-6" : "-4", "route", "flush", "cache"}).second;
  if (e) glog::Errorln("FlushRouteCache", ": Failed to flush routes", isIp6, ". Error", e.Message());
  return e;
}

Error UpdateGatewayInfo(bool isIp6, const GatewayInfo& info) {
  if (info.Gateway.empty() && info.GatewayDev.empty()) {
    glog::Info("No gateway info specified");
    return Error();
  }
  glog::Infoln("Gateway Info: ", record::FormatV(info));
  const std::string& path = Paths().sysconfig_network_file;
  std::vector<std::string> lines;
  if (util::utils::FileExists(path)) {
    auto [content, rerr] = util::utils::ReadFile(path);
    if (rerr) {
      glog::Errorln("Failed to read file", path, "with error:", rerr.Message());
      return rerr;
    }
    lines = util::utils::SplitLines(content);
  }
  const std::string gwKey = isIp6 ? "IPV6_DEFAULTGW" : "GATEWAY";
  const std::string devKey = isIp6 ? "IPV6_DEFAULTDEV" : "GATEWAYDEV";
  bool gwToWrite = !info.Gateway.empty(), devToWrite = !info.GatewayDev.empty();
  bool gwChanged = true, devChanged = true;
  std::string out;
  for (const auto& raw : lines) {
    std::string line = util::utils::TrimSpace(raw);
    auto pieces = util::utils::Split(line, "=", false, false);
    if (pieces.size() == 2 && devToWrite && pieces[0] == devKey) {
      line = devKey + "=" + info.GatewayDev;
      if (pieces[1] == info.GatewayDev) devChanged = false;
      devToWrite = false;
    } else if (pieces.size() == 2 && gwToWrite && pieces[0] == gwKey) {
      line = gwKey + "=" + info.Gateway;
      if (pieces[1] == info.Gateway) gwChanged = false;
      gwToWrite = false;
    }
    out += line + "\n";
  }
  if (!gwChanged && !devChanged) {
    glog::V(2).Info("No change in gateway & gatewayDev");
    return Error();
  }
  if (devToWrite) out += devKey + "=" + info.GatewayDev + "\n";
  if (gwToWrite) out += gwKey + "=" + info.Gateway + "\n";
  if (Error e = util::utils::WriteToFileWithRootPermission(path, out)) {
    glog::Error("Failed to write data into file ", path, " with error: ", e.Message());
    return e;
  }
  glog::Infof("Update file \"/etc/sysconfig/network\" with gateway %s gatewayDev %s successfully.", info.Gateway,
              info.GatewayDev);
  return Error();
}

}  // namespace util::netutils
