#include "util/hal/chassis_platform.h"

#include <chrono>

#include "glog/glog.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/disk_hints_helper.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/disk_probes.h"
#include "util/utils/disk_utils.h"
#include "util/utils/version_util.h"

namespace util::hal {

std::unique_ptr<PlatformInterface> PlatformOfChassisModel(const std::string& chassisModel) {
  const auto& factory = NodeModel().PlatformOfChassisModel;
  if (!factory) glog::Fatalln("No platform factory for chassis model", chassisModel + ": InstallPlatformLayer has not run");
  return factory(chassisModel);
}

std::string getChassisSerial(const std::string& m) { return PlatformOfChassisModel(m)->GetChassisSerial(); }
std::string getTarvexChassisSerial(const std::string& m) { return PlatformOfChassisModel(m)->GetTarvexChassisSerial(); }
std::string getTarvexNodeSerial(const std::string& m) { return PlatformOfChassisModel(m)->GetTarvexNodeSerial(); }
std::string getNodeSlot(const std::string& m) { return PlatformOfChassisModel(m)->GetNodeSlot(); }
std::string getDiskLocation(const std::string& m, const std::string& devPath, const std::string& serial,
                            const std::string& diskType) {
  return PlatformOfChassisModel(m)->GetDiskLocation(devPath, serial, diskType);
}
std::string getDiskType(const std::string& m, const std::string& devPath, const std::string& hctl,
                        const std::string& model) {
  return PlatformOfChassisModel(m)->GetDiskType(devPath, hctl, model);
}
std::string getDiskTier(const std::string& m, const std::string& devPath, const std::string& hctl,
                        const std::string& serial) {
  auto p = PlatformOfChassisModel(m);
  if (!p->SupportDiskHints()) {
    std::string cached = getCachedDiskTier(devPath, hctl, serial);
    if (cached != kTierInvalid) return cached;
  }
  return p->GetDiskTier(devPath, hctl);
}

std::string CurrentChassisModel() {
  const ChassisModelInfoDef* c = getChassisModelDef();
  return c ? c->Model : "UnknownChassisModel";
}

std::string GetDiskTier(const std::string& devPath, const std::string& hctl, const std::string& serial) {
  return getDiskTier(CurrentChassisModel(), devPath, hctl, serial);
}
std::string GetDiskType(const std::string& devPath, const std::string& hctl, const std::string& diskModel) {
  auto start = std::chrono::steady_clock::now();
  std::string t = getDiskType(CurrentChassisModel(), devPath, hctl, diskModel);
  util::utils::TimeTrack(start);
  return t;
}
std::string GetDiskLocation(const std::string& devPath, const std::string& serial, const std::string& diskType) {
  return getDiskLocation(CurrentChassisModel(), devPath, serial, diskType);
}
std::string GetDiskLocationFromPath(const std::string& devPath) {
  std::string model, serial;
  auto [info, err] = util::utils::GetBasicDiskInfo(devPath);
  if (err) {
    glog::Warningln(err);
  } else if (info) {
    model = info->Model;
    serial = info->Serial;
  }
  std::string type = GetDiskType(devPath, util::utils::GetHctl(devPath), model);
  return GetDiskLocation(devPath, serial, type);
}
Error UpgradePlatformFirmware(const std::string& firmware) {
  return PlatformOfChassisModel(CurrentChassisModel())->UpgradePlatformFirmware(firmware);
}
std::string GetChassisSerial() { return getChassisSerial(CurrentChassisModel()); }
std::string GetNodeSlot() { return getNodeSlot(CurrentChassisModel()); }

}  // namespace util::hal
