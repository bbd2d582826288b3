#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/product_functions.h"

namespace util::hal {

DiskHintTable& PlatformVirtualEditionAhv::Hints() {
  static DiskHintTable t;
  return t;
}
void PlatformVirtualEditionAhv::AddDiskPathIntoWhitelist(const std::string& diskPath) const {
  AddAhvDiskPathIntoWhitelist(diskPath);
}
std::pair<float, Error> PlatformVirtualEditionAhv::CheckSsdHddRatio() const { return CheckSsdHddRatioVirtual(); }
Error PlatformVirtualEditionAhv::ConfigureNetworkPostBoot() const { return EnableAvahiForVirtualEdition(); }
std::string PlatformVirtualEditionAhv::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return HintRules{Hints(), false}.Tier(devPath, hctl);
}
std::string PlatformVirtualEditionAhv::GetDiskType(const std::string& devPath, const std::string& hctl,
                                                   const std::string& diskModel) const {
  return HintRules{Hints(), false}.Type(devPath, hctl, diskModel);
}
std::vector<std::string> PlatformVirtualEditionAhv::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
void PlatformVirtualEditionAhv::InitDiskWhitelist() const { InitAhvDiskWhitelist(); }
Error PlatformVirtualEditionAhv::PerformFirstBootOp() const {
  PlatformVirtualRoboBase::PerformFirstBootOp();
  InitDiskWhitelist();
  return Error();
}
void PlatformVirtualEditionAhv::RemoveDiskPathFromWhitelist(const std::string& diskPath) const {
  RemoveAhvDiskPathFromWhitelist(diskPath, true);
}
Error PlatformVirtualEditionAhv::SetDefaultHostname() const { return SetEditionHostnameAndRestartAvahi("Ahv"); }
void PlatformVirtualEditionAhv::SetDiskHints(const DiskHints& diskHints) const {
  HintRules{Hints(), false}.Set(diskHints);
}
bool PlatformVirtualEditionAhv::ShouldRunAvahi() const { return true; }
bool PlatformVirtualEditionAhv::SupportDiskHints() const { return EnableDiskTierVe(); }

}  // namespace util::hal
