/*
 * Fills a table of network operations with the real system functions and keeps one instance of it
 * for the whole process. Callers go through that shared table, so a test can swap single entries
 * and put the real ones back afterwards. The entries forward their arguments, and a few keep just
 * part of the result.
 */
#include "util/hal/vm_network_ops.h"

#include "util/netutils/addressing.h"
#include "util/netutils/bonds.h"
#include "util/netutils/ifcfg.h"
#include "util/netutils/routes.h"
#include "util/netutils/validation.h"
#include "util/utils/net_util.h"

namespace util::hal {

namespace {

// Builds a new table on each call, so assigning its result drops whatever entries were replaced.
VmNetworkOps RealOps() {
  VmNetworkOps o;
  o.GetOvfEnv = [] { return util::utils::GetOvfEnv(); };
  o.ConfigureDhcp = [](const std::string& n) { return util::netutils::ConfigureDhcp(n); };
  o.ValidateAndConfigureNetwork = [](const std::string& n, const std::string& ip, const std::string& mask,
                                     const std::string& gw, int mtu, int mode, bool reset, bool dhcp) {
    return util::netutils::ValidateAndConfigureNetwork(n, ip, mask, gw, mtu, mode, reset, dhcp);
  };
  o.SetDefaultRoute = [](const std::string& n, const std::string& gw, bool persist) {
    return util::netutils::SetDefaultRoute(n, gw, persist);
  };
  o.ResetInterface = [](const std::string& n) { return util::netutils::ResetInterface(n); };
  // Passes on only the first half of the returned pair; the second is dropped.
  o.CheckForDuplicateIp = [](const std::string& n, const std::string& ip) {
    return util::netutils::CheckForDuplicateIp(n, ip).first;
  };
  o.GetLanInfoForMacAddress = [](const std::string& mac) { return util::utils::GetLanInfoForMacAddress(mac); };
  o.GetPhysicalNicInfo = [] { return util::utils::GetPhysicalNicInfo(); };
  o.GetMacAddress = [](const std::string& n) { return util::utils::GetMacAddress(n); };
  o.GetLanInfo = [](const std::string& n) { return util::utils::GetLanInfo(n); };
  o.GetLocalNodeGateway = [](const std::string& n) { return util::netutils::GetLocalNodeGateway(n); };
  o.GetLocalNodeMtu = [](const std::string& n) { return util::netutils::GetLocalNodeMtu(n); };
  o.ConfigureMtu = [](const std::string& n, const std::string& mtu, bool reset) {
    return util::netutils::ConfigureMtu(n, mtu, reset);
  };
  // Packs the loose strings into the record the function takes and returns only the second half of
  // its result.
  o.AssignIp = [](const std::string& n, const std::string& ip, const std::string& prefix, const std::string& gw) {
    util::netutils::IpInfo info;
    info.IpAddr = ip;
    info.IpPrefix = prefix;
    info.IpGateway = gw;
    return util::netutils::AssignIpToInterface(n, info, false).second;
  };
  o.FlushInterfaceAddrs = [](const std::string& n) { return util::netutils::FlushInterfaceAddrs(n); };
  o.IsDhcpConfigured = [](const std::string& n) { return util::netutils::IsDhcpConfigured(n); };
  o.GetDhcpLeases = [](const std::string& path) { return util::utils::GetDhcpLeases(path); };
  o.CreatePhysicalIfCfg = [](const std::string& n) { return util::netutils::CreatePhysicalIfCfg(n); };
  o.CreatePhysicalIfCfgWithIp = [](const std::string& n, const std::string& ip, const std::string& prefix,
                                   const std::string& gw) {
    return util::netutils::CreatePhysicalIfCfgWithIp(n, ip, prefix, gw);
  };
  return o;
}

}  // namespace

// Made on the first call, once even across threads. Replacing entries takes no lock, so do it
// before other threads use the table.
VmNetworkOps& VmNetwork() {
  static VmNetworkOps ops = RealOps();
  return ops;
}
// Assigns into the existing object, so references obtained earlier stay valid and see the real
// operations again.
void ResetVmNetworkForTest() { VmNetwork() = RealOps(); }

}  // namespace util::hal
