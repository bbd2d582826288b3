// The cloud platforms: the AWS, Azure and GCP editions and the Corvath
// editions on AWS and Azure.
#ifndef UTIL_HAL_PLATFORM_CLOUD_H_
#define UTIL_HAL_PLATFORM_CLOUD_H_

#include <string>
#include <vector>

#include "util/hal/platform_virtual_base.h"

namespace util::hal {

// The mount points reserved on Azure: "/" and, when lsblk shows the
// temporary storage disk (or cannot be run), "/mnt/resource".
std::vector<std::string> AzureReservedMountpoints();
// The Corvath cloud editions' host name ("CorvathVE-<serial>-<platform>")
// and avahi-daemon restart.
Error SetCorvathCloudHostname(const std::string& platform);
// The base first boot, then network_config.json removed; never fails.
Error CorvathCloudFirstBoot(const PlatformVirtual& base);
// The 15 services the Corvath cloud editions run.
bool CorvathCloudServiceSupported(ServiceName serviceName);

class PlatformAws : public PlatformVirtual {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  std::string GetPrimaryIfaceName() const override;
};

class PlatformCorvathAWS : public PlatformVirtual {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  std::string GetPrimaryIfaceName() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  bool SupportDiskHints() const override;
};

class PlatformAzure : public PlatformVirtual {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  Error SetDefaultHostname() const override;
};

class PlatformCorvathAzure : public PlatformVirtual {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::string GetPrimaryIfaceName() const override;
  bool IsServiceSupported(ServiceName serviceName) const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  bool SupportDiskHints() const override;
};

class PlatformGcp : public PlatformVirtual {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  std::string GetPrimaryIfaceName() const override;
  Error ValidateDisks() const override;
};

class PlatformGcpNextGen : public PlatformGcp {};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_CLOUD_H_
