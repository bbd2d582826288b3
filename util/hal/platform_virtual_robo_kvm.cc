#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/product_functions.h"
#include "util/utils/node_identity.h"

namespace util::hal {

DiskHintTable& PlatformVirtualRoboKvm::Hints() {
  static DiskHintTable t;
  return t;
}
std::pair<float, Error> PlatformVirtualRoboKvm::CheckSsdHddRatio() const { return CheckSsdHddRatioVirtual(); }
std::string PlatformVirtualRoboKvm::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return HintRules{Hints(), true}.Tier(devPath, hctl);
}
std::string PlatformVirtualRoboKvm::GetDiskType(const std::string& devPath, const std::string& hctl,
                                                const std::string& diskModel) const {
  return HintRules{Hints(), true}.Type(devPath, hctl, diskModel);
}
std::vector<std::string> PlatformVirtualRoboKvm::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
Error PlatformVirtualRoboKvm::SetDefaultHostname() const { return util::utils::SetHostname("virtual-robo-kvm"); }
void PlatformVirtualRoboKvm::SetDiskHints(const DiskHints& diskHints) const { HintRules{Hints(), true}.Set(diskHints); }
bool PlatformVirtualRoboKvm::SupportDiskHints() const { return EnableDiskTierVe(); }

}  // namespace util::hal
