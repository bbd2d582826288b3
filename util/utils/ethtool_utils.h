// Network interfaces from lshw, completed by ethtool and the kernel's
// interface directory: permanent MAC, the card's PCI slot and the port on
// it, the fastest supported speed and its class.
#ifndef UTIL_UTILS_ETHTOOL_UTILS_H_
#define UTIL_UTILS_ETHTOOL_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace util::utils {

struct Nic {
  std::string Description;
  std::string Vendor;
  std::string Model;
  std::string Serial;  // the permanent MAC address
  std::string Name;
  std::string Firmware;
  std::string Type;  // speed class: "10GbE", ..., "Unknown NIC"
  std::string BusInfo;
  std::string SlotBusInfo;
  int PortNumber = 0;  // 1-based among the ports of one slot
  std::string Speed;
};

struct NicInfo {
  int NumOfNic = 0;
  std::vector<std::shared_ptr<Nic>> NicList;
  void Print(bool debugMode) const;
};

inline constexpr const char* kEthtoolPath = "/usr/sbin/ethtool";
inline constexpr const char* kUnknownMac = "XX:XX:XX:XX:XX:XX";

NicInfo GetNicInfo();
NicInfo GetPhysicalNicInfo();
NicInfo FilterNicInfo(const NicInfo& info);
NicInfo GetUsbNicInfo();
bool IsPhysicalNic(const std::string& name);
bool IsUsbNic(const std::string& name);
std::string GetNicSlotBusInfo(const std::string& name);
std::string ExtractNicConfigField(const std::string& configuration, const std::string& field);
std::string GetMacAddress(const std::string& name);
std::string GetInterfaceInfo(const std::string& name);
std::string GetInterfaceLinkCapacity(const std::string& name);
// "1GbE" ... "100GbE" for the speeds ethtool reports, else "Unknown NIC".
std::string NicTypeFromSpeed(const std::string& speed);

}  // namespace util::utils

#endif  // UTIL_UTILS_ETHTOOL_UTILS_H_
