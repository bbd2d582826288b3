// The Corvath editions on ESX and Hyper-V: a fixed primary interface and
// service set, the Corvath memory limits, no disk hints and no CPU or
// memory minimums.
#ifndef UTIL_HAL_PLATFORM_VIRTUAL_CORVATH_H_
#define UTIL_HAL_PLATFORM_VIRTUAL_CORVATH_H_

#include "util/hal/platform_virtualrobo_esx.h"

namespace util::hal {

// The ESX edition's bring-up from the OVF environment, with a second NIC
// on a second network.
Error configureCorvathVENetwork();
// The ESX edition's post-boot step: avahi enabled, and the default route
// through bond0 to the data network's DHCP router when bond1 uses DHCP.
void CorvathPostBootRouteCheck();

class PlatformCorvathVE : public PlatformVirtualRoboEsx {
 public:
  Error ConfigureNetworkPostBoot() const override;
  CountAndMinimum GetCpuCoreCount() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
  Error ValidateDisks() const override;
};

class PlatformCorvathHyperv : public PlatformVirtualRoboEsx {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  std::string GetPrimaryIfaceName() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
  Error ValidateDisks() const override;
};

// nproc and the memory size with a minimum of 0.
CountAndMinimum CpuCountNoMinimum();
CountAndMinimum MemorySizeNoMinimum();

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUAL_CORVATH_H_
