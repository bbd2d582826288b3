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
// Points the node seam (node_model_seam.h) at the real factory and the real
// service and VM answers. The programs call it at start-up.
void InstallPlatformLayer();

// The platform of a chassis model, asked one question.
std::string getChassisSerial(const std::string& chassisModel);
std::string getTarvexChassisSerial(const std::string& chassisModel);
std::string getTarvexNodeSerial(const std::string& chassisModel);
std::string getNodeSlot(const std::string& chassisModel);
std::string getDiskLocation(const std::string& chassisModel, const std::string& devPath, const std::string& serial,
                            const std::string& diskType);
std::string getDiskType(const std::string& chassisModel, const std::string& devPath, const std::string& hctl,
                        const std::string& model);
// The cached tier unless the platform takes disk hints or the cache says
// "INVALID"; then the platform's answer.
std::string getDiskTier(const std::string& chassisModel, const std::string& devPath, const std::string& hctl,
                        const std::string& serial);

// The same questions of the node's current chassis model.
std::string CurrentChassisModel();
std::string GetDiskTier(const std::string& devPath, const std::string& hctl, const std::string& serial);
std::string GetDiskType(const std::string& devPath, const std::string& hctl, const std::string& diskModel);
std::string GetDiskLocation(const std::string& devPath, const std::string& serial, const std::string& diskType);
std::string GetDiskLocationFromPath(const std::string& devPath);
Error UpgradePlatformFirmware(const std::string& firmware);
std::string GetChassisSerial();
std::string GetNodeSlot();

// The node's kind beyond product_identification.h's (GetCurrentProductModelID,
// IsVirtualPlatform, IsGenericPhysicalPlatform).
bool IsIntelPlatform();
bool IsFujitsuPlatform();
std::string GetDefaultIpmiLanChannel();

// default_ipmi_lan_channel and the three registered-only flags.
void RegisterPlatformFlags();

}  // namespace util::hal

#endif  // UTIL_HAL_PLATFORM_APIS_H_
