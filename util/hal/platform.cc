/*
 * Works out the node's interface names and whether it supports a service, trying the network
 * configuration file or a test override before the platform. The primary interface goes through a
 * chain of fallbacks, and the base name and VLAN id are split from its result.
 */
#include "util/hal/platform.h"

#include <fstream>
#include <mutex>
#include <sstream>


#include "configs/node_config.pb.h"
#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/network_config.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform_apis.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/netutils/netutils.h"

namespace util::hal {
namespace {

std::mutex& PathMu() {
  static std::mutex mu;
  return mu;
}
// The optional separates "no override" from an override with an empty list, which is still
// returned as the answer. Access is guarded by PathMu().
std::optional<std::vector<std::string>>& SecondaryNamesOverride() {
  static std::optional<std::vector<std::string>> names;
  return names;
}

bool OneOf(int64_t v, std::initializer_list<int64_t> set) {
  for (int64_t x : set)
    if (v == x) return true;
  return false;
}

}  // namespace


std::string GetPrimaryIfaceName() {
  auto [name, err] = GetPrimaryInterfaceFromNetworkConfig();
  if (!err && !name.empty()) return name;
  auto fromPlatform = [] {
    auto p = GetPlatformInterfaceFromProductOrChassisModel();
    // The seam gives no platform until the platform layer is installed, so one is built directly
    // and p is not null below.
    if (!p) p = NewNodePlatform();
    return p->GetPrimaryIfaceName();
  };
  if (OneOf(GetCurrentProductModelID(), {100, 102, 103, 104, 117, 122, 123, 124})) return fromPlatform();
  if (IsCorvathVariant() || IsLanthorOnPremVariant()) return fromPlatform();
  if (!util::utils::IsDirEmpty(util::utils::RootPath("/proc/net/bonding/"))) return fromPlatform();
  return "eth0";
}

std::string GetPrimaryIfaceNameBase() { return netutils::GetIfaceNameAndVlanId(GetPrimaryIfaceName()).first; }

int32_t GetPrimaryIfaceVlanId() { return netutils::GetIfaceNameAndVlanId(GetPrimaryIfaceName()).second; }

std::vector<std::string> GetSecondaryIfaceNames() {
  {
    // The inner scope releases the mutex before the platform is asked.
    std::lock_guard<std::mutex> l(PathMu());
    if (SecondaryNamesOverride()) return *SecondaryNamesOverride();
  }
  return getPlatformInterface(CurrentChassisModel())->GetSecondaryIfaceNames();
}

void ClearSecondaryIfaceNamesForTest() {
  std::lock_guard<std::mutex> l(PathMu());
  SecondaryNamesOverride().reset();
}

void SetSecondaryIfaceNamesForTest(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> l(PathMu());
  SecondaryNamesOverride() = names;
}

std::string CreateCompatibleVlanIfaceName(const std::optional<std::string>& ifaceGroup,
                                          const std::optional<std::string>& ifaceName,
                                          std::optional<int32_t> vlanId) {
  if (ifaceGroup && !ifaceGroup->empty()) return *ifaceGroup;
  // With no group, name "eth1" and VLAN 20 give "eth1.20"; without a VLAN id the result is
  // "eth1.0".
  std::string base = ifaceName && !ifaceName->empty() ? *ifaceName : GetPrimaryIfaceNameBase();
  return base + "." + std::to_string(vlanId.value_or(0));
}

bool IsServiceSupported(int32_t serviceName) {
  constexpr int32_t kTrevan = 42;
  // Tested before the platform lookup, so no platform can turn it back on.
  if (serviceName == kTrevan && GetIpPreference() == 2) return false;
  auto platform = GetPlatformInterfaceFromProductOrChassisModel();
  return platform && platform->IsServiceSupported(serviceName);
}

}  // namespace util::hal
