/*
 * Answers for the Lanthor platforms mostly with constants and no-ops, leaving real work to the
 * first-boot network setup, which the KVM variant does over DHCP, and to the default host name.
 */
#include "util/hal/platform_lanthoronprem_common.h"

#include <set>

#include "glog/glog.h"
#include "util/hal/platform.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_common.h"
#include "util/hal/platform_virtual_corvath.h"

namespace util::hal {

CountAndMinimum PlatformLanthorOnPremCommon::GetCpuCoreCount() const { return CpuCountNoMinimum(); }
CountAndMinimum PlatformLanthorOnPremCommon::GetMemorySizeInGB() const { return MemorySizeNoMinimum(); }
std::string PlatformLanthorOnPremCommon::GetPrimaryIfaceName() const { return "bond0"; }
bool PlatformLanthorOnPremCommon::IsServiceSupported(ServiceName s) const {
  static const std::set<ServiceName> kServices = {6, 7, 13, 15, 16, 17, 20, 44, 104};
  return kServices.count(s) != 0;
}
Error PlatformLanthorOnPremCommon::PerformFirstBootOp() const {
  // A network failure is logged and dropped, so it doesn't make the first-boot step fail.
  if (Error err = configureVmNetworkOnEsx()) glog::Errorln(err);
  return Error();
}
Error PlatformLanthorOnPremCommon::SetDefaultHostname() const {
  // For slot "2" the second argument is "node-2". The util::hal prefix matters: a bare GetNodeSlot
  // would find the class's own member first. Unlike the network setup, a failure here goes back to
  // the caller.
  if (Error err = SetVirtualEditionDefaultHostname("lanthor", "node-" + util::hal::GetNodeSlot())) {
    glog::Infoln(err);
    return err;
  }
  return Error();
}
void PlatformLanthorOnPremCommon::SetDiskHints(const DiskHints&) const {}
bool PlatformLanthorOnPremCommon::ShouldRunAvahi() const { return false; }
bool PlatformLanthorOnPremCommon::SupportDiskHints() const { return false; }
Error PlatformLanthorOnPremCommon::ValidateDisks() const { return Error(); }

Error PlatformLanthorOnPremKvm::PerformFirstBootOp() const {
  if (Error err = VmNetwork().ConfigureDhcp(util::hal::GetPrimaryIfaceName())) glog::Errorln(err);
  return Error();
}

}  // namespace util::hal
