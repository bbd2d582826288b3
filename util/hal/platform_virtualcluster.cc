#include "util/hal/platform_virtualcluster.h"

#include "util/hal/disk_hints_helper.h"

namespace util::hal {

std::string PlatformVirtualCluster::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierVirtual(devPath, hctl, {});
}

}  // namespace util::hal
