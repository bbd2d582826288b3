// The node's own interfaces, the bond-to-bridge mapping and neighbour
// probes (duplicate IPv4 detection, IPv6 neighbour solicitation).
#ifndef UTIL_UTILS_LAN_UTIL_H_
#define UTIL_UTILS_LAN_UTIL_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/system_context.h"

namespace util::utils {

struct LanInterfaceInfo {
  int Index = 0;
  std::string Name;
  std::string LinkLocalIpv6;
  std::string MacAddress;
  std::string LinkLocalIpv4;
  std::vector<std::string> IpAddresses;
  std::vector<std::string> IpNets;
  std::vector<std::string> Ip6Addresses;
  std::vector<std::string> Ip6Nets;
  uint32_t Flags = 0;
  int Mtu = 0;
};
using LanInfoMap = std::map<std::string, std::shared_ptr<LanInterfaceInfo>>;

// Filled once at start-up by the platform layer; read-only afterwards.
std::map<std::string, std::string>& InterfaceNameToBridgeMap();
std::map<std::string, std::string>& BridgeToInterfaceNameMap();

// Link source and USB test used by the interface listing (tests replace them).
void SetNetlinkForLan(std::shared_ptr<Netlink> nl);
void SetUsbNicTestForLan(std::function<bool(const std::string&)> isUsb);
void SetLinkWaitSleeperForTest(std::function<void(std::chrono::milliseconds)> sleeper);

LanInfoMap GetLanInterfaceInfo(bool hideInternalBridges, const std::string& name);
std::shared_ptr<LanInterfaceInfo> GetLanInfoForMacAddress(const std::string& mac);
// The interface of that name (or its bridge); an unknown name is an error.
Result<std::shared_ptr<LanInterfaceInfo>> GetLanInfo(const std::string& name);
bool isInternalBridge(const std::string& name);
Result<std::string> GetBridgeNameFromInterfaceName(const std::string& name);
std::tuple<std::string, bool, Error> MapInterfaceNameToBridge(const std::string& name);
// Whether the bridge lists exactly that interface among its ports.
Result<bool> IsInterfaceBridged(const std::string& name, const std::string& bridge);
std::string ExtractMac(const std::string& text);
std::tuple<bool, Error, std::string> CheckDuplicateIp(const std::string& ip, const std::string& ifName, int64_t timeoutSecs);
std::pair<bool, std::string> IsIpReachableByNdisc(const std::string& ip, const std::string& ifName, int64_t timeoutSecs);

void RegisterLanFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_LAN_UTIL_H_
