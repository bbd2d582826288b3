// The on-premises Lanthor management VM on ESX and KVM: a small service
// set, a fixed host-name pattern, "bond0", no minimums and no disk hints.
#ifndef UTIL_HAL_PLATFORM_LANTHORONPREM_COMMON_H_
#define UTIL_HAL_PLATFORM_LANTHORONPREM_COMMON_H_

#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/platform_virtualrobo_esx.h"

namespace util::hal {

// What both editions share; not a platform class by itself.
class PlatformLanthorOnPremCommon {
 public:
  // The amount travels with its required minimum and an error in one value; the physical base
  // fills it in the order amount, minimum, error.
  CountAndMinimum GetCpuCoreCount() const;
  CountAndMinimum GetMemorySizeInGB() const;
  std::string GetPrimaryIfaceName() const;
  bool IsServiceSupported(ServiceName serviceName) const;
  // Forwarded to by the ESX class. The KVM class declares an override of its own, so a change here
  // must be checked against that one separately.
  Error PerformFirstBootOp() const;
  Error SetDefaultHostname() const;
  void SetDiskHints(const DiskHints& diskHints) const;
  bool ShouldRunAvahi() const;
  bool SupportDiskHints() const;
  Error ValidateDisks() const;
};

// Each override forwards to onPremCommon, so a change in the common class reaches both editions at
// once. Operations without an override here keep the behaviour inherited through
// PlatformVirtualRoboEsx. An operation added to the common class has no effect until a forwarding
// line is added here and in the KVM class.
class PlatformLanthorOnPremEsx : public PlatformVirtualRoboEsx {
 public:
  CountAndMinimum GetCpuCoreCount() const override { return onPremCommon.GetCpuCoreCount(); }
  CountAndMinimum GetMemorySizeInGB() const override { return onPremCommon.GetMemorySizeInGB(); }
  std::string GetPrimaryIfaceName() const override { return onPremCommon.GetPrimaryIfaceName(); }
  bool IsServiceSupported(ServiceName s) const override { return onPremCommon.IsServiceSupported(s); }
  Error PerformFirstBootOp() const override { return onPremCommon.PerformFirstBootOp(); }
  Error SetDefaultHostname() const override { return onPremCommon.SetDefaultHostname(); }
  void SetDiskHints(const DiskHints& h) const override { onPremCommon.SetDiskHints(h); }
  bool ShouldRunAvahi() const override { return onPremCommon.ShouldRunAvahi(); }
  bool SupportDiskHints() const override { return onPremCommon.SupportDiskHints(); }
  Error ValidateDisks() const override { return onPremCommon.ValidateDisks(); }

 private:
  // Held by value, not inherited, which is why every shared operation needs its forwarding line.
  // The common class declares no data members, so it adds no state to the platform object.
  PlatformLanthorOnPremCommon onPremCommon;
};

// Nine of the ten overrides forward to onPremCommon as in the ESX class. PerformFirstBootOp is the
// exception and is defined outside the class.
class PlatformLanthorOnPremKvm : public PlatformVirtualRoboKvm {
 public:
  CountAndMinimum GetCpuCoreCount() const override { return onPremCommon.GetCpuCoreCount(); }
  CountAndMinimum GetMemorySizeInGB() const override { return onPremCommon.GetMemorySizeInGB(); }
  std::string GetPrimaryIfaceName() const override { return onPremCommon.GetPrimaryIfaceName(); }
  bool IsServiceSupported(ServiceName s) const override { return onPremCommon.IsServiceSupported(s); }
  // DHCP on the primary interface; never fails.
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override { return onPremCommon.SetDefaultHostname(); }
  void SetDiskHints(const DiskHints& h) const override { onPremCommon.SetDiskHints(h); }
  bool ShouldRunAvahi() const override { return onPremCommon.ShouldRunAvahi(); }
  bool SupportDiskHints() const override { return onPremCommon.SupportDiskHints(); }
  Error ValidateDisks() const override { return onPremCommon.ValidateDisks(); }

 private:
  PlatformLanthorOnPremCommon onPremCommon;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_LANTHORONPREM_COMMON_H_
