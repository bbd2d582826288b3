// NVMe SSDs: namespaces from nvme list, identity from id-ctrl, and the
// PCIe address from sysfs.
#ifndef UTIL_UTILS_NVME_UTILS_H_
#define UTIL_UTILS_NVME_UTILS_H_

#include <string>
#include <vector>

namespace util::utils {

std::vector<std::string> GetAllNvmeSsdDisks();
std::string FindNvmeSsdSerialNumber(const std::string& devPath);
std::string FindNvmeSsdModel(const std::string& devPath);
std::string FindNvmeSsdFirmware(const std::string& devPath);
std::string GetNvmeSsdPcieDeviceBus(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_NVME_UTILS_H_
