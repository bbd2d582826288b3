#include "util/hal/platform.h"

#include <fstream>
#include <mutex>
#include <sstream>


#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/hal/network_config.h"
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
  if (const goflag::Flag* f = goflag::CommandLine().Lookup("network_config_file")) return f->value->String();
  return tarvex::configs::NodeConfigProto().network_config_filepath();
}

void SetNetworkConfigJsonFilePathForTest(const std::string& path) {
  std::lock_guard<std::mutex> l(PathMu());
  PathOverride() = path;
}

std::string GetPrimaryIfaceName() {
  std::string name = GetPrimaryInterfaceFromNetworkConfig().first;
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

}  // namespace util::hal
