// The ESX and Hyper-V virtual platforms. On ESX the first boot configures
// the node's interfaces from the OVF environment (or DHCP), the NIC order
// puts the data and secondary adapters first, and the robo platform takes
// disk hints; on Hyper-V the first boot moves eth0's static settings onto
// the primary interface (or runs DHCP).
#ifndef UTIL_HAL_PLATFORM_VIRTUALROBO_ESX_H_
#define UTIL_HAL_PLATFORM_VIRTUALROBO_ESX_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/vm_network_ops.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_identity.h"
#include "util/utils/vmtoolsd_utils.h"

namespace util::hal {

inline constexpr int64_t KVmRoboDataNetworkUnitNumber = 7;
inline constexpr int64_t KVmRoboSecondaryNetworkUnitNumber = 8;

// The OVF property keys.
inline constexpr const char* kOvfDataIp = "dataIp";
inline constexpr const char* kOvfDataNetmask = "dataNetmask";
inline constexpr const char* kOvfDataGateway = "dataGateway";
inline constexpr const char* kOvfSecondaryIp = "secondaryIp";
inline constexpr const char* kOvfSecondaryNetmask = "secondaryNetmask";
inline constexpr const char* kOvfSecondaryGateway = "secondaryGateway";


Error configureVmNetworkOnEsx();
Result<std::shared_ptr<util::utils::LanInterfaceInfo>> getLanInfoForNetworkUnitNumber(int64_t unit);
// (primary bond slave, secondary bond slave).
std::pair<std::string, std::string> assignBondSlavesUsingOvfEnv(const util::utils::ovf::Result& env);
std::pair<std::string, std::string> assignBondSlavesUsingPrevBondInfo(const util::utils::NicInfo& nics);
bool IsDuplicateIp(const std::string& ifName, const std::string& ip);
// The ESX NIC order: bond slaves first, then the other physical NICs.
std::vector<std::string> EsxNicSlotOrder();

// True when the caller is to run DHCP on primary; false when eth0's static
// IPv4 address, prefix, gateway and MTU were moved onto it (eth0 flushed).
bool MaybeAssignDhcp(const std::string& primary);
// The Hyper-V first boot: the move, else DHCP on the primary interface.
Error HypervFirstBoot();

class PlatformVirtualRoboHyperv : public PlatformVirtualRoboBase {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
};

class PlatformVirtualEditionHyperv : public PlatformVirtualRoboBase {
 public:
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  bool ShouldRunAvahi() const override;
};

class PlatformVirtualRoboEsx : public PlatformVirtualRoboBase {
 public:
  std::pair<float, Error> CheckSsdHddRatio() const override;
  GrubConfig GetDefaultGrubConfigFilePath() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool SupportDiskHints() const override;
  static DiskHintTable& Hints();
};

class PlatformVirtualEditionEsx : public PlatformVirtualRoboEsx {
 public:
  Error ConfigureNetworkPostBoot() const override;
  CountAndMinimum GetCpuCoreCount() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  Error SetDefaultHostname() const override;
  bool ShouldRunAvahi() const override;
  Error ValidateDisks() const override;
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUALROBO_ESX_H_
