#include "util/hal/platform_unknown.h"

#include "util/hal/network_config.h"
#include "util/hal/platform_common.h"

namespace util::hal {

GrubConfig PlatformUnknown::GetDefaultGrubConfigFilePath() const { return {GrubTemplate("grub.ttyS0"), true}; }
std::string PlatformUnknown::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return getDiskTierDefault(devPath, hctl);
}
std::string PlatformUnknown::GetPrimaryIfaceName() const { return getPrimaryIfaceName(); }
Error PlatformUnknown::PrepareDisk(const std::string&, const std::string&) const { return Error(); }

}  // namespace util::hal
