#include "quelby/cli/main/startup.h"

#include "pellix/server/adapter/adapter_flags.h"
#include "pellix/server/common/common.h"
#include "pellix/server/ctx/ctx_flags.h"
#include "pellix/server/service/proxy_vm.h"
#include "pellix/server/service/service.h"
#include "pellix/server/tasks/tasks_flags.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "quelby/server/common/common.h"
#include "quelby/server/common/draas/draas.h"
#include "quelby/server/common/zelvaas/zelvaas.h"
#include "quelby/server/common/zqk/zqk.h"
#include "quelby/server/utils/ad_utils.h"
#include "util/hal/node_model_seam.h"

namespace quelby::cli::main {

void InitLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  // Modules in dependency order: the hardware layer's settings first.
  util::hal::RegisterHalStartupFlags();
  pellix::server::common::InitCommon();
  pellix::server::adapter::RegisterAdapterFlags();
  pellix::server::tasks::InitTasks();
  pellix::server::ctx::RegisterCtxFlags();
  pellix::server::utils::InitServerUtils();
  pellix::server::service::RegisterServiceFlags();
  quelby::server::common::InitCommon();
  quelby::server::common::zqk::InitZqk();
  quelby::server::common::zelvaas::InitZelvaas();
  quelby::server::common::draas::InitDraas();
  quelby::server::utils::InitAdUtils();
  pellix::server::service::InstallServiceHandlerHooks();
  // The catalogue, after every module that installs a catalogue hook.
  pellix::server::service::Services().KSupportAllServices = true;
  pellix::server::service::ServiceHandlerInitServices();
}

}  // namespace quelby::cli::main
