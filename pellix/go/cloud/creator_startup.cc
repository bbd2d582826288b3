#include "pellix/go/cloud/creator_startup.h"

#include "startup/linked_modules.h"

namespace pellix::go::cloud {

void InitCreatorLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  tarvex::startup::RunLinkedModules<tarvex::startup::kClusterCreator>();
}

}  // namespace pellix::go::cloud
