// Questions a caller asks the platform of a chassis model, or of the node's
// own chassis model, one at a time: each asks the chassis factory the start-up
// installs (InstallPlatformLayer, platform_apis.h) for a new platform object
// and puts the one question to it. The platform classes call these too, so
// they live below the factory that makes those classes.
//
// Callable from any thread once the factory is installed; a question asked
// before that ends the process with a message naming the missing step.
#ifndef UTIL_HAL_CHASSIS_PLATFORM_H_
#define UTIL_HAL_CHASSIS_PLATFORM_H_

#include <memory>
#include <string>

#include "util/errors/error.h"
#include "util/hal/platform_interfaces.h"

namespace util::hal {

// The platform of a chassis model name, from the installed factory.
std::unique_ptr<PlatformInterface> PlatformOfChassisModel(const std::string& chassisModel);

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

}  // namespace util::hal

#endif  // UTIL_HAL_CHASSIS_PLATFORM_H_
