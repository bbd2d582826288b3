/*
 * Marks each feature listed in kPostUpgradeReadyFeatures as ready through the given enabler, one
 * call per name; a null enabler ends the process.
 */
#include "ostrel/base/feature_readiness.h"

#include <glog/logging.h>

#include <string>

#include "pellix/base/feature_enabler.h"

namespace tarvex::ostrel {

void MarkFeatureReadyPostUpgrade(const std::shared_ptr<pellix::FeatureEnabler>& enabler) {
  CHECK(enabler);
  LOG(INFO) << "Marking features as ready.";
  for (const std::string_view feature : kPostUpgradeReadyFeatures) {
    enabler->MarkFeatureReadyPostUpgradeUnsafe(std::string(feature));
  }
}

}  // namespace tarvex::ostrel
