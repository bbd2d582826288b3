// The OVF environment of a VMware deployment, read through vmtoolsd.
#ifndef UTIL_UTILS_VMTOOLSD_UTILS_H_
#define UTIL_UTILS_VMTOOLSD_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

inline constexpr const char* KPropertyKeyDataNetworkIp = "dataIp";
inline constexpr const char* KPropertyKeyDataNetworkNetmask = "dataNetmask";
inline constexpr const char* KPropertyKeyDataNetworkGateway = "dataGateway";
inline constexpr const char* KPropertyKeySecondaryNetworkIp = "secondaryIp";
inline constexpr const char* KPropertyKeySecondaryNetworkNetmask = "secondaryNetmask";
inline constexpr const char* KPropertyKeySecondaryNetworkGateway = "secondaryGateway";

// The VMware tools command (a setting).
std::string& KVmtoolsdCmd();

// The records of the OVF environment document.
namespace ovf {
struct PlatformSection {
  std::string Kind, Version, Vendor, Locale;
};
struct Property {
  std::string Key, Value;
};
struct PropertySection {
  std::vector<Property> Properties;
};
struct Adapter {
  std::string MacAddr;
  std::string Network;
  int64_t Unit = 0;
};
struct EthAdapterSection {
  std::vector<Adapter> Adapters;
};
struct Result {
  ovf::PlatformSection PlatformSection;
  ovf::PropertySection PropertySection;
  ovf::EthAdapterSection EthAdapterSection;
};
}  // namespace ovf

// Names are matched by their local part; namespace prefixes are ignored.
util::errors::Result<std::shared_ptr<ovf::Result>> parseXmlResult(const std::string& bytes);
util::errors::Result<std::shared_ptr<ovf::Result>> GetOvfEnv();

}  // namespace util::utils

#endif  // UTIL_UTILS_VMTOOLSD_UTILS_H_
