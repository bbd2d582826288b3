#include "util/utils/lsscsi_utils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "glog/glog.h"
#include "util/utils/disk_probes.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

const char kLsscsi[] = "/usr/bin/lsscsi";

std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::string Unbracket(const std::string& s) { return s.size() >= 2 ? TrimSpace(s.substr(1, s.size() - 2)) : ""; }

// "map[/dev/sda:3 /dev/sdb:7]".
std::string PhyMapText(const std::map<std::string, std::string>& m) {
  std::string out = "map[";
  for (const auto& [k, v] : m) {
    if (out.size() > 4) out += ' ';
    out += k + ":" + v;
  }
  return out + "]";
}

}  // namespace

std::vector<HostDriver> GetHostDriverList() {
  std::vector<HostDriver> out;
  auto [text, err] = ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), kLsscsi, {"-H"});
  if (err) return out;
  for (const auto& line : Split(text, "\n", false, false)) {
    auto f = Fields(line);
    if (f.size() != 2) {
      glog::Error("The format of line " + line + " isn't correct.");
      continue;
    }
    std::string host = Unbracket(f[0]);
    size_t slash = f[1].rfind('/');
    std::string driver = TrimSpace(slash == std::string::npos ? f[1] : f[1].substr(slash + 1));
    auto it = std::find_if(out.begin(), out.end(), [&](const HostDriver& h) { return h.Driver == driver; });
    if (it == out.end()) out.push_back({driver, {host}});
    else it->Hosts.push_back(host);
  }
  glog::V(2).Info("Found Host Drivers: " + std::to_string(out.size()));
  return out;
}

std::vector<std::string> GetScsiHosts(const std::string& driver) {
  for (const auto& h : GetHostDriverList())
    if (h.Driver == driver) return h.Hosts;
  return {};
}

std::map<std::string, std::string> GetDevPathToPhyMap(const std::string& hostNum) {
  std::map<std::string, std::string> out;
  auto [text, err] = ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), kLsscsi, {});
  if (err) return out;
  for (const auto& line : Split(text, "\n", false, false)) {
    auto f = Fields(line);
    if (f.size() < 2 || f[1] != "disk") continue;
    if (f.size() != 6 && f.size() != 7) {
      glog::Error("The format of " + line + " isn't correct. Expected length is 6 or 7. length= " +
                  std::to_string(f.size()));
      continue;
    }
    std::string hctl = Unbracket(f[0]);
    if (hctl.substr(0, hctl.find(':')) != hostNum) continue;
    out[TrimSpace(f.back())] = GetDevPhyFromHbtl(hctl);
  }
  if (glog::V(2)) glog::Info("Found block to PHY mapping: " + PhyMapText(out));
  return out;
}

std::string GetDevPhyFromHbtl(const std::string& hbtl) {
  auto [text, err] = ExUtils().Execute(kLsscsi, {"-t", "-L", hbtl});
  if (err) {
    glog::Error(err.Message());
    return "";
  }
  for (const auto& raw : Split(text, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    if (line.find('=') == std::string::npos) continue;
    auto kv = Split(line, "=", false, false);
    if (kv[0] == "transport" && (kv[1] == "sata" || kv[1] == "usb")) return GetSataUsbDevPhyFromHbtl(hbtl);
    if (kv[0] == "phy_identifier") return kv[1];
  }
  glog::Error("Can not find PHY for scsi device: " + hbtl);
  return "";
}

std::string GetSataUsbDevPhyFromHbtl(const std::string& hbtl) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(RootPath("/sys/bus/scsi/devices/" + hbtl), ec);
  if (ec) {
    glog::Error("Failed to resolve the SCSI device " + hbtl + ": " + ec.message());
    return "";
  }
  std::string path = resolved.string();
  std::string root = RootPath("");
  if (!root.empty() && path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
  auto parts = Split(path, "/", false, false);
  for (const auto& c : parts) {
    if (c.find("ata") != std::string::npos) return c.compare(0, 3, "ata") == 0 ? c.substr(3) : c;
    if (c.find("usb") != std::string::npos) return c.compare(0, 3, "usb") == 0 ? c.substr(3) : c;
  }
  glog::Error("Can not find PHY for scsi device: " + hbtl);
  return "";
}

}  // namespace util::utils
