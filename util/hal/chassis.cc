// Node slots of the chassis models the catalogue knows, from its index.
#include "util/hal/chassis.h"

#include "glog/glog.h"
#include "util/hal/chassis_models.h"

namespace util::hal {

uint32_t GetMaxNodeSlotsForChassis(const std::string& model) {
  const auto& index = KChassisModelInfoDefMap();
  auto it = index.find(model);
  if (it == index.end()) {
    glog::Errorln("Failed to find max node slots for chassis:", model);
    return 1;
  }
  return it->second.MaxNodeSlots;
}

}  // namespace util::hal
