#include "quelby/cli/main/startup.h"

#include "pellix/server/service/proxy_vm.h"
#include "pellix/server/service/service.h"
#include "pellix/server/utils/server_utils_flags.h"
#include "quelby/server/utils/ad_utils.h"
#include "util/hal/node_model_seam.h"

namespace quelby::cli::main {

void InitLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  // Modules in dependency order: the hardware layer's settings first.
  util::hal::RegisterHalStartupFlags();
  pellix::server::utils::InitServerUtils();
  pellix::server::service::RegisterServiceFlags();
  quelby::server::utils::InitAdUtils();
  pellix::server::service::InstallServiceHandlerHooks();
  // The catalogue, after every module that installs a catalogue hook.
  pellix::server::service::Services().KSupportAllServices = true;
  pellix::server::service::ServiceHandlerInitServices();
}

}  // namespace quelby::cli::main
