#include "util/hal/memory_limits.h"
#include "util/hal/platform_virtualrobo_base.h"
#include "util/utils/node_identity.h"

namespace util::hal {

CountAndMinimum PlatformVirtualRoboVirtualBox::GetCpuCoreCount() const { return {}; }
const MemoryLimitConfig& PlatformVirtualRoboVirtualBox::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg6G);
}
CountAndMinimum PlatformVirtualRoboVirtualBox::GetMemorySizeInGB() const { return {}; }
std::vector<std::string> PlatformVirtualRoboVirtualBox::GetNicSlotOrder() const {
  return NicSlotOrderStartingWith("enp0s3");
}
Error PlatformVirtualRoboVirtualBox::SetDefaultHostname() const { return util::utils::SetHostname("virtual-robo-vb"); }

}  // namespace util::hal
