// The tenant network gateway editions: the gateway VM on ESX, the tenant
// virtual edition on ESX and the gateway on Hyper-V.
#ifndef UTIL_HAL_PLATFORM_VIRTUAL_TREVAN_H_
#define UTIL_HAL_PLATFORM_VIRTUAL_TREVAN_H_

#include "util/hal/platform_virtualrobo_esx.h"

namespace util::hal {

inline constexpr int64_t KVmTrevanDataNetworkUnitNumber = 7;
inline constexpr int64_t KTenantVEDataNetworkUnitNumber = 7;

// The gateway VM's bring-up from the OVF environment: static where all
// three values of an interface are given, else DHCP.
Error configureVmNetworkForTrevan();
// A static interface file after the gateway and subnet checks.
Error validateAndConfigureNetwork(const std::string& ifName, const std::string& ip, const std::string& netmask,
                                  const std::string& gateway);
// A plain interface file switched to DHCP.
Error configureDhcp(const std::string& ifName);

class PlatformVirtualEditionTrevan : public PlatformVirtualRoboBase {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  std::vector<std::string> GetSecondaryIfaceNames() const override;
  Error PerformFirstBootOp() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool SupportDiskHints() const override;
};

class PlatformTenantVE : public PlatformVirtualRoboEsx {
 public:
  Error ConfigureNetworkPostBoot() const override;
  CountAndMinimum GetCpuCoreCount() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
  Error ValidateDisks() const override;
};

class PlatformTrevanHyperv : public PlatformVirtualRoboHyperv {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  std::vector<std::string> GetSecondaryIfaceNames() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUAL_TREVAN_H_
