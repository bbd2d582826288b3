#include "quelby/cli/main/startup.h"

#include "pellix/server/service/service.h"
#include "quelby/cli/commands/templates.h"
#include "startup/linked_modules.h"

namespace quelby::cli::main {

void InitLinkedModules() {
  static bool done = false;
  if (done) return;
  done = true;
  tarvex::startup::RunLinkedModules<tarvex::startup::kQuelbyCli>();
  // The catalogue, after every module that installs a catalogue hook.
  pellix::server::service::Services().KSupportAllServices = true;
  pellix::server::service::ServiceHandlerInitServices();
  quelby::cli::commands::CheckTemplatesAtStart();
}

}  // namespace quelby::cli::main
