// Interface addresses and MTU: the address keys of an interface's file
// (or its Open vSwitch bridge's), and restarts through ifdown/ifup under a
// checkpoint file, with the bond's bridged VLANs and the bridge's ports
// brought back.
#ifndef UTIL_NETUTILS_ADDRESSING_H_
#define UTIL_NETUTILS_ADDRESSING_H_

#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/netutils/ifcfg.h"

namespace util::netutils {

struct IpInfo {
  std::string IpAddr;
  std::string IpPrefix;
  std::string IpGateway;
  bool IsIp6 = false;
  bool IsDhcp = false;
};
// The record as "%v" prints it.
std::string IpInfoText(const IpInfo& info);

// The restart checkpoint of an interface.
std::string RestartCheckpointPath(const std::string& ifName);

Result<std::vector<std::string>> GetInterfacesOfBridge(const std::string& bridge);
Error AddInterfacesToBridge(const std::string& bridge, const std::vector<std::string>& ifaces);
Error BringNetworkInterfaceDown(const std::string& ifName, bool force);
Error BringNetworkInterfaceUp(const std::string& ifName, bool force);
Error ResetInterface(const std::string& ifName);
Error ResetUnderlayingBondInterface(const std::string& bond);
Result<bool> UpdateIpToIfCfgFile(const std::string& ifName, const IpInfo& info, const IfCfgParams& params);
Result<bool> AssignIpToInterface(const std::string& ifName, const IpInfo& info, bool ifResetSet);
Error ConfigureMtu(const std::string& ifName, const std::string& mtu, bool resetInterface);
Error FlushInterfaceAddrs(const std::string& ifName);

Error assignIpToBridgeInterface(const std::string& ifName, const std::string& bridge, const IpInfo& info,
                                bool ifResetSet);
Error resetBridgeInterfaceAndMayBeAssignIp(const std::string& bridge, const IfCfgParams& bridgeParams,
                                           const IpInfo& info, bool assignIp, bool ifResetSet);

// Registers test_dev_firewall_enabled; safe to call more than once.
void RegisterAddressingFlags();

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_ADDRESSING_H_
