// Choosing the platform object of a node: by chassis model name, by virtual
// product model, and the node's own factory (product model first, then the
// chassis). The tables are data; each row names the class it creates.
#ifndef UTIL_HAL_PLATFORM_APIS_H_
#define UTIL_HAL_PLATFORM_APIS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "util/hal/hardware_models.rec.h"
#include "util/hal/platform_interfaces.h"
#include "util/hal/product_identification.h"

namespace util::hal {

struct ChassisPlatformRow {
  const char* chassisModel;
  const char* className;
};
// The 66 chassis model names, matched exactly.
std::span<const ChassisPlatformRow> ChassisPlatformTable();

struct VirtualPlatformRow {
  int32_t productModelId;
  const char* className;
};
// The 16 virtual product models that choose their platform themselves.
std::span<const VirtualPlatformRow> VirtualPlatformTable();

// A new object of the named class; none for a name this build lacks.
std::unique_ptr<PlatformInterface> NewPlatformOfClass(const std::string& className);
// Whether this build has the named class.
bool HasPlatformClass(const std::string& className);

// The platform of a chassis model name; PlatformUnknown (after the INFO line
// "Unknown Platform: <name>") for a name outside the table.
std::unique_ptr<PlatformInterface> getPlatformInterface(const std::string& chassisModel);
// The platform of a virtual product model; none when the record is absent,
// not virtual or its id is outside the table.
std::unique_ptr<PlatformInterface> GetPlatformInterfaceFromVirtualProductModel(const ProductModelIDDef* productModel);
// The node's platform: its virtual product model's, else its chassis
// model's.
std::shared_ptr<PlatformInterface> NewNodePlatform();
// Points the node seam (node_model_seam.h) at the real factories (the node's
// platform and a chassis model's, which chassis_platform.h asks) and the real
// service and VM answers, and registers the platform flags. The programs call
// it at start-up.
void InstallPlatformLayer();

// The node's kind beyond product_identification.h's (GetCurrentProductModelID,
// IsVirtualPlatform, IsGenericPhysicalPlatform).
bool IsIntelPlatform();
bool IsFujitsuPlatform();
std::string GetDefaultIpmiLanChannel();

// default_ipmi_lan_channel and the three registered-only flags.
void RegisterPlatformFlags();

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_APIS_H_
