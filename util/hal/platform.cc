#include "util/hal/platform.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/netutils/netutils.h"

namespace util::hal {
namespace {

std::mutex& PathMu() {
  static std::mutex mu;
  return mu;
}
std::string& PathOverride() {
  static std::string p;
  return p;
}

std::vector<std::string>& SecondaryNamesOverride() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

std::string GetNetworkConfigJsonFilePath() {
  {
    std::lock_guard<std::mutex> l(PathMu());
    if (!PathOverride().empty()) return PathOverride();
  }
  return tarvex::configs::NodeConfigProto().network_config_filepath();
}

void SetNetworkConfigJsonFilePathForTest(const std::string& path) {
  std::lock_guard<std::mutex> l(PathMu());
  PathOverride() = path;
}

std::string GetPrimaryInterfaceFromNetworkConfig() {
  std::ifstream in(GetNetworkConfigJsonFilePath());
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return "";
  auto it = doc.find("primaryInterface");
  if (it == doc.end() || !it->is_string()) return "";
  std::string name = it->get<std::string>();
  if (name.empty() || name == " ") return "";
  return name;
}

std::string GetPrimaryIfaceName() {
  std::string name = GetPrimaryInterfaceFromNetworkConfig();
  return name.empty() ? "eth0" : name;
}

std::string GetPrimaryIfaceNameBase() { return netutils::GetIfaceNameAndVlanId(GetPrimaryIfaceName()).first; }

int32_t GetPrimaryIfaceVlanId() { return netutils::GetIfaceNameAndVlanId(GetPrimaryIfaceName()).second; }

std::vector<std::string> GetSecondaryIfaceNames() {
  std::lock_guard<std::mutex> l(PathMu());
  return SecondaryNamesOverride();
}

void SetSecondaryIfaceNamesForTest(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> l(PathMu());
  SecondaryNamesOverride() = names;
}

std::string CreateCompatibleVlanIfaceName(const std::optional<std::string>& ifaceGroup,
                                          const std::optional<std::string>& ifaceName,
                                          std::optional<int32_t> vlanId) {
  if (ifaceGroup && !ifaceGroup->empty()) return *ifaceGroup;
  std::string base = ifaceName && !ifaceName->empty() ? *ifaceName : GetPrimaryIfaceNameBase();
  return base + "." + std::to_string(vlanId.value_or(0));
}

int32_t GetIpPreference() {
  std::string path = GetNetworkConfigJsonFilePath();
  std::ifstream in(path);
  if (!in) return 1;  // no file: the default content, nothing logged
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    glog::Info("Get network config failed with error:", " cannot decode " + path);
    return 1;
  }
  auto it = doc.find("ipPreference");
  if (it != doc.end() && it->is_number_integer() && it->get<int64_t>() != 0) {
    return static_cast<int32_t>(it->get<int64_t>());
  }
  glog::Info("Ip preference param not present in file");
  return 1;
}

}  // namespace util::hal
