// SCSI hosts of the kernel drivers and the PHY (controller port) of each
// disk on them, from lsscsi and sysfs.
#ifndef UTIL_UTILS_LSSCSI_UTILS_H_
#define UTIL_UTILS_LSSCSI_UTILS_H_

#include <map>
#include <string>
#include <vector>

namespace util::utils {

struct HostDriver {
  std::string Driver;
  std::vector<std::string> Hosts;
};

std::vector<HostDriver> GetHostDriverList();
std::vector<std::string> GetScsiHosts(const std::string& driver);
// Device path -> PHY text of the disks of one SCSI host.
std::map<std::string, std::string> GetDevPathToPhyMap(const std::string& hostNum);
std::string GetDevPhyFromHbtl(const std::string& hbtl);
std::string GetSataUsbDevPhyFromHbtl(const std::string& hbtl);

}  // namespace util::utils

#endif  // UTIL_UTILS_LSSCSI_UTILS_H_
