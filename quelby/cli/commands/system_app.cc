// State of the cluster's system application services.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

using context::ExecutionContext;

void GetSystemAppStatus(ExecutionContext* ec) {
  auto [status, err] = output::Service(ec)->GetSystemAppStatus();
  if (output::Failed(ec, err)) return;
  const auto services = status ? status->ServiceStatus : decltype(status->ServiceStatus){};
  output::Show(ec, "system-app", services, KSystemAppStatusTemplate);
}

}  // namespace quelby::cli::commands
