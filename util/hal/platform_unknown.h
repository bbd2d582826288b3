// The platform of a node whose chassis model is unknown: the virtual
// answers, but the physical disk tier, boot-loader template and primary
// interface rule.
#ifndef UTIL_HAL_PLATFORM_UNKNOWN_H_
#define UTIL_HAL_PLATFORM_UNKNOWN_H_

#include "util/hal/platform_virtual_base.h"

namespace util::hal {

class PlatformUnknown : public PlatformVirtual {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetPrimaryIfaceName() const override;
  Error PrepareDisk(const std::string& devPath, const std::string& diskType) const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_UNKNOWN_H_
