// PCI device facts from lspci.
#ifndef UTIL_UTILS_LSPCI_UTILS_H_
#define UTIL_UTILS_LSPCI_UTILS_H_

#include <memory>
#include <string>

namespace util::utils {

struct PciDeviceInfo {
  std::string Subsystem;
};

// address without the "pci@" prefix; an empty record when lspci fails.
std::shared_ptr<PciDeviceInfo> GetPciDeviceInfo(const std::string& address);

}  // namespace util::utils

#endif  // UTIL_UTILS_LSPCI_UTILS_H_
