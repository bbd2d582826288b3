#include "pellix/go/cloud/creator_startup.h"

#include "pellix/server/adapter/adapter_flags.h"
#include "pellix/server/common/common.h"
#include "pellix/server/ctx/ctx_flags.h"
#include "pellix/server/tasks/tasks_flags.h"
#include "quelby/server/common/common.h"
#include "util/hal/node_model_seam.h"

namespace pellix::go::cloud {

void InitCreatorLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  util::hal::RegisterHalStartupFlags();
  pellix::server::common::InitCommon();
  pellix::server::adapter::RegisterAdapterFlags();
  pellix::server::tasks::InitTasks();
  pellix::server::ctx::RegisterCtxFlags();
  quelby::server::common::InitCommon();
}

}  // namespace pellix::go::cloud
