// The base of the virtual robo and virtual edition platforms (KVM, AHV,
// VirtualBox, ESX, Hyper-V, tenant gateway) and the KVM, AHV and VirtualBox
// classes themselves.
#ifndef UTIL_HAL_PLATFORM_VIRTUALROBO_BASE_H_
#define UTIL_HAL_PLATFORM_VIRTUALROBO_BASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "util/hal/disk_hints_helper.h"
#include "util/hal/platform_virtual_base.h"

namespace util::hal {

// Common ancestor for the classes below and for the ESX and Hyper-V ones. A subclass overrides
// just the answers that differ; what it leaves out resolves here and then in PlatformVirtual, so a
// change to one of these methods reaches the subclasses without their own version.
// GetSecondaryIfaceNames on the ESX classes is one such case.
class PlatformVirtualRoboBase : public PlatformVirtual {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  std::string GetPrimaryIfaceName() const override;
  std::vector<std::string> GetSecondaryIfaceNames() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
};

// The HDD-tier capacity of the cluster's disks that are not being removed.
Result<int64_t> GetActiveDataDisksTierSize();
// Returns Disk messages by value, so the result stays usable after the config that owned the
// repeated field is gone.
std::vector<tarvex::configs::ClusterConfigProto::Disk> FilterMarkedForRemovalDisks(
    const google::protobuf::RepeatedPtrField<tarvex::configs::ClusterConfigProto::Disk>& disks);
// first, then the physical NICs except first.
std::vector<std::string> NicSlotOrderStartingWith(const std::string& first);

// Disk hints of one class: on with enable_disk_tier_ve, else the layout
// rule with "/" reserved.
struct HintRules {
  // Held by reference: the table must outlive this object. The ESX class builds a HintRules for a
  // single call around its static table, so no HintRules needs to be kept.
  DiskHintTable& table;
  bool logEntry;
  std::string Tier(const std::string& devPath, const std::string& hctl) const;
  std::string Type(const std::string& devPath, const std::string& hctl, const std::string& model) const;
  // Can be const and still change the hints, because constness does not extend through a reference
  // member.
  void Set(const DiskHints& hints) const;
};
// The ratio check of the hint classes.
std::pair<float, Error> CheckSsdHddRatioVirtual();
// The AHV disk allow list.
void InitAhvDiskWhitelist();
void AddAhvDiskPathIntoWhitelist(const std::string& diskPath);
void RemoveAhvDiskPathFromWhitelist(const std::string& diskPath, bool edition);
// Enables avahi-daemon (virtual editions); never fails.
Error EnableAvahiForVirtualEdition();
// The edition's factory host name, then an avahi-daemon restart.
Error SetEditionHostnameAndRestartAvahi(const std::string& platform);

// The hint methods and Hints() belong together: a class that answers tier and type from hints also
// needs its own place to store them.
class PlatformVirtualRoboKvm : public PlatformVirtualRoboBase {
 public:
  std::pair<float, Error> CheckSsdHddRatio() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool SupportDiskHints() const override;
  // Static, hence not virtual: an unqualified call binds at compile time to the nearest Hints() in
  // the calling class or its bases. A subclass without its own declaration shares this table.
  static DiskHintTable& Hints();
};

// Adds the disk allow list to the hint methods. The list methods are const and the class declares
// no fields, so they leave nothing in the object itself.
class PlatformVirtualRoboAhv : public PlatformVirtualRoboBase {
 public:
  void AddDiskPathIntoWhitelist(const std::string& diskPath) const override;
  std::pair<float, Error> CheckSsdHddRatio() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  void InitDiskWhitelist() const override;
  Error PerformFirstBootOp() const override;
  void RemoveDiskPathFromWhitelist(const std::string& diskPath) const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool SupportDiskHints() const override;
  static DiskHintTable& Hints();
};

// Declares no hint methods, so disk tiers come from PlatformVirtualRoboBase, while the CPU and
// memory answers are its own.
class PlatformVirtualRoboVirtualBox : public PlatformVirtualRoboBase {
 public:
  CountAndMinimum GetCpuCoreCount() const override;
  // Returns a reference, so an implementation has to hand out an object that outlives the call,
  // not a local one.
  const MemoryLimitConfig& GetMemoryLimitConfig() const override;
  CountAndMinimum GetMemorySizeInGB() const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error SetDefaultHostname() const override;
};

// Derives from the robo base and not from PlatformVirtualRoboKvm. A change to the robo KVM class
// therefore does not carry over; shared behaviour has to be changed in both or moved to a common
// helper.
class PlatformVirtualEditionKvm : public PlatformVirtualRoboBase {
 public:
  std::pair<float, Error> CheckSsdHddRatio() const override;
  Error ConfigureNetworkPostBoot() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  Error PerformFirstBootOp() const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
  static DiskHintTable& Hints();
};

// As with the KVM pair, this is a sibling of PlatformVirtualRoboAhv, not a subclass, which is why
// the disk, hint and NIC overrides are declared again.
class PlatformVirtualEditionAhv : public PlatformVirtualRoboBase {
 public:
  void AddDiskPathIntoWhitelist(const std::string& diskPath) const override;
  std::pair<float, Error> CheckSsdHddRatio() const override;
  Error ConfigureNetworkPostBoot() const override;
  std::string GetDiskTier(const std::string& devPath, const std::string& hctl) const override;
  std::string GetDiskType(const std::string& devPath, const std::string& hctl,
                          const std::string& diskModel) const override;
  std::vector<std::string> GetNicSlotOrder() const override;
  void InitDiskWhitelist() const override;
  Error PerformFirstBootOp() const override;
  void RemoveDiskPathFromWhitelist(const std::string& diskPath) const override;
  Error SetDefaultHostname() const override;
  void SetDiskHints(const DiskHints& diskHints) const override;
  bool ShouldRunAvahi() const override;
  bool SupportDiskHints() const override;
  // A separate declaration from the robo class's Hints(), so calls made inside this class bind
  // here.
  static DiskHintTable& Hints();
};

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_VIRTUALROBO_BASE_H_
