#include "util/utils/lspci_utils.h"

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

std::shared_ptr<PciDeviceInfo> GetPciDeviceInfo(const std::string& address) {
  auto info = std::make_shared<PciDeviceInfo>();
  if (address.empty()) return info;
  auto [out, err] = ExUtils().SudoTimedExecute(30, "/usr/sbin/lspci", {"-v", "-s", address});
  if (err) {
    glog::Error("Failed to execute /usr/sbin/lspci, err=" + err.Message());
    return info;
  }
  for (const auto& raw : Split(out, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    if (line.compare(0, 10, "Subsystem:") == 0) info->Subsystem = GetPropertyValueOrPanic(line, "Subsystem", ":");
  }
  return info;
}

}  // namespace util::utils
