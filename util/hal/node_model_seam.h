// What start-up code asks of the hardware catalogue and the platform layer
// about the running node: its chassis model and edition, its product-model
// record and its platform's service support. Each answer comes through a
// replaceable function, so the catalogue and platform code install the real
// ones and tests install their own; until then a node counts as one whose
// hardware description and product model are unknown.
#ifndef UTIL_HAL_NODE_MODEL_SEAM_H_
#define UTIL_HAL_NODE_MODEL_SEAM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/errors/error.h"
#include "util/hal/platform_interfaces.h"

namespace util::hal {

inline constexpr int32_t VirtualTenantVE = 59;
inline constexpr int32_t VirtualTrevanHyperv = 63;

struct NodeModelSeam {
  // Chassis model number of the node; 0 when unrecognised.
  std::function<int32_t()> FindHardwareModel;
  // Error when the node's product-model record cannot be found.
  std::function<util::errors::Error()> GetCurrentProductModelDef;
  // The node's platform; may be none.
  std::function<std::shared_ptr<PlatformInterface>()> GetPlatformInterfaceFromProductOrChassisModel;
  // A new platform object of a chassis model name (chassis_platform.h asks
  // it); empty until installed.
  std::function<std::unique_ptr<PlatformInterface>(const std::string& chassisModel)> PlatformOfChassisModel;
  std::function<bool()> CanLaunchTarvexServiceAsVM;
};
// The process-wide seam; its defaults answer the chassis of hardware.json (0
// without the file), the catalogue's product model and no platform until
// InstallPlatformLayer (platform_apis.h) points it at the real factories.
NodeModelSeam& NodeModel();
void ResetNodeModelForTest();

int32_t FindHardwareModel();
// Corvath edition chassis (58, 60, 61, 62).
bool IsCorvathVariant();
// Cloud chassis (11, 12, 13, 14, 60, 61).
bool IsCloudVariant();
// On-premises Lanthor management VM chassis (56, 57).
bool IsLanthorOnPremVariant();
std::shared_ptr<PlatformInterface> GetPlatformInterfaceFromProductOrChassisModel();
bool CanLaunchTarvexServiceAsVM();
// max_hdd_ssd_ratio_ve and the catalogue's flags, registered once by
// RegisterHalStartupFlags() (the platform flags are InstallPlatformLayer's).
void RegisterHalStartupFlags();
int64_t MaxHddSsdRatioVE();

}  // namespace util::hal

#endif  // UTIL_HAL_NODE_MODEL_SEAM_H_
