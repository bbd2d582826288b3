// The platform of a virtual cluster node.
#ifndef UTIL_HAL_PLATFORM_VIRTUALCLUSTER_H_
#define UTIL_HAL_PLATFORM_VIRTUALCLUSTER_H_

#include "util/hal/platform_virtual_base.h"

namespace util::hal {

class PlatformVirtualCluster : public PlatformVirtual {
 public:
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUALCLUSTER_H_
