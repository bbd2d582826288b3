/*
 * Reads NVMe facts from the nvme tool's text output and from a sysfs link. The list and the
 * identity fields go through RunNvme, which retries and ends in a fatal failure, so their callers
 * get no error to check. The PCIe lookup runs no command and reports failure as an empty string.
 */
#include "util/utils/nvme_utils.h"

#include <chrono>
#include <filesystem>
#include <regex>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

const char kNvme[] = "/usr/sbin/nvme";

// Three privileged attempts a second apart; the last failure is fatal.
std::string RunNvme(const Args& args) {
  for (int attempt = 1;; ++attempt) {
    auto [out, err] = ExUtils().SudoExecute(kNvme, args);
    if (!err) return out;
    // Tested before the sleep, so the third failure is raised without another wait.
    if (attempt >= 3) RaiseFatal(std::string("Failed to execute ") + kNvme + ", err=" + err.Message() + ".");
    RetrySleep(std::chrono::seconds(1));
  }
}

std::string IdCtrlField(const std::string& devPath, const std::string& field) {
  std::string out = RunNvme({"id-ctrl", devPath});
  // The blank ends the name, so "fr" does not match a line starting with "frmw". Without a
  // matching line the value stays empty.
  std::string key = field + " ";
  std::string value;
  for (const auto& line : Split(out, "\n", false, false))
    if (line.compare(0, key.size(), key) == 0)
      if (auto v = GetPropertyValue(TrimSpace(line), key, ":")) value = TrimSpace(*v);
  return value;
}

}  // namespace

std::vector<std::string> GetAllNvmeSsdDisks() {
  // Anchored at the end: "/dev/nvme0n1" matches, while a partition such as "/dev/nvme0n1p1" and
  // the table's heading do not.
  static const std::regex kNamespace("nvme[0-9]+n[0-9]+$");
  std::vector<std::string> out;
  for (const auto& line : Split(RunNvme({"list"}), "\n", false, false)) {
    std::string first = Split(TrimSpace(line), " ", false, false)[0];
    if (std::regex_search(first, kNamespace)) out.push_back(first);
  }
  return out;
}

std::string FindNvmeSsdSerialNumber(const std::string& devPath) { return IdCtrlField(devPath, "sn"); }
std::string FindNvmeSsdModel(const std::string& devPath) { return IdCtrlField(devPath, "mn"); }
std::string FindNvmeSsdFirmware(const std::string& devPath) { return IdCtrlField(devPath, "fr"); }

std::string GetNvmeSsdPcieDeviceBus(const std::string& devPath) {
  size_t slash = devPath.rfind('/');
  std::string base = slash == std::string::npos ? devPath : devPath.substr(slash + 1);
  std::error_code ec;
  // The link is read, not followed; its last component is the bus address, such as 0000:5e:00.0.
  auto target = std::filesystem::read_symlink(RootPath("/sys/block/" + base + "/device/device"), ec);
  if (ec) {
    glog::Info("Failed to read the PCIe address of " + devPath + ": " + ec.message());
    return "";
  }
  return target.filename().string();
}

}  // namespace util::utils
