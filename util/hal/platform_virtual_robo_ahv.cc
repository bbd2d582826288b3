#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/product_functions.h"
#include "util/utils/node_identity.h"

namespace util::hal {

DiskHintTable& PlatformVirtualRoboAhv::Hints() {
  static DiskHintTable t;
  return t;
}
void PlatformVirtualRoboAhv::AddDiskPathIntoWhitelist(const std::string& diskPath) const {
  AddAhvDiskPathIntoWhitelist(diskPath);
}
std::pair<float, Error> PlatformVirtualRoboAhv::CheckSsdHddRatio() const { return CheckSsdHddRatioVirtual(); }
std::string PlatformVirtualRoboAhv::GetDiskTier(const std::string& devPath, const std::string& hctl) const {
  return HintRules{Hints(), true}.Tier(devPath, hctl);
}
std::string PlatformVirtualRoboAhv::GetDiskType(const std::string& devPath, const std::string& hctl,
                                                const std::string& diskModel) const {
  return HintRules{Hints(), true}.Type(devPath, hctl, diskModel);
}
std::vector<std::string> PlatformVirtualRoboAhv::GetNicSlotOrder() const { return NicSlotOrderStartingWith("eth0"); }
void PlatformVirtualRoboAhv::InitDiskWhitelist() const { InitAhvDiskWhitelist(); }
Error PlatformVirtualRoboAhv::PerformFirstBootOp() const {
  PlatformVirtualRoboBase::PerformFirstBootOp();
  InitDiskWhitelist();
  return Error();
}
void PlatformVirtualRoboAhv::RemoveDiskPathFromWhitelist(const std::string& diskPath) const {
  RemoveAhvDiskPathFromWhitelist(diskPath, false);
}
Error PlatformVirtualRoboAhv::SetDefaultHostname() const { return util::utils::SetHostname("virtual-robo-ahv"); }
void PlatformVirtualRoboAhv::SetDiskHints(const DiskHints& diskHints) const { HintRules{Hints(), true}.Set(diskHints); }
bool PlatformVirtualRoboAhv::SupportDiskHints() const { return EnableDiskTierVe(); }

}  // namespace util::hal
