#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/product_functions.h"

namespace util::hal {

DiskHintTable& PlatformVirtualEditionKvm::Hints() {
  static DiskHintTable t;
  return t;
}
std::pair<float, Error> PlatformVirtualEditionKvm::CheckSsdHddRatio() const { return CheckSsdHddRatioVirtual(); }
Error PlatformVirtualEditionKvm::ConfigureNetworkPostBoot() const { return EnableAvahiForVirtualEdition(); }
std::string PlatformVirtualEditionKvm::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return HintRules{Hints(), false}.Tier(devPath, hctl);
}
std::string PlatformVirtualEditionKvm::GetDiskType(const std::string& devPath, const std::string& hctl,
                                                   const std::string& diskModel) const {
  return HintRules{Hints(), false}.Type(devPath, hctl, diskModel);
}
std::vector<std::string> PlatformVirtualEditionKvm::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
Error PlatformVirtualEditionKvm::PerformFirstBootOp() const { return PlatformVirtualRoboBase::PerformFirstBootOp(); }
Error PlatformVirtualEditionKvm::SetDefaultHostname() const { return SetEditionHostnameAndRestartAvahi("Kvm"); }
void PlatformVirtualEditionKvm::SetDiskHints(const DiskHints& diskHints) const {
  HintRules{Hints(), false}.Set(diskHints);
}
bool PlatformVirtualEditionKvm::ShouldRunAvahi() const { return true; }
bool PlatformVirtualEditionKvm::SupportDiskHints() const { return EnableDiskTierVe(); }

}  // namespace util::hal
