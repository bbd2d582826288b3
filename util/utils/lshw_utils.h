// Storage controllers from lshw, typed by controller kind.
#ifndef UTIL_UTILS_LSHW_UTILS_H_
#define UTIL_UTILS_LSHW_UTILS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace util::utils {

struct HbaHardwareInfo {
  std::string Description;
  std::string Product;
  std::string Vendor;
  std::string Subsystem;
  std::string Version;
  std::string BusInfo;  // with its "pci@" prefix
  std::string Driver;
  std::string Type;
};

// In lshw order; empty when lshw fails.
std::vector<std::shared_ptr<HbaHardwareInfo>> GetHbaHardwareInfo();
// The controller kind of a complete record.
std::string ClassifyHba(const HbaHardwareInfo& info);
// Registers the hba, fc and network scan time-outs.
void RegisterStorageScanFlags();
int64_t NetworkScanTimeoutSecs();

}  // namespace util::utils

#endif  // UTIL_UTILS_LSHW_UTILS_H_
