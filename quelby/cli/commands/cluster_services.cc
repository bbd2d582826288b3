// Cluster service start, stop, restart and reboot.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void ClusterStartServices(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterStopServices(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterReboot(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterRestartServices(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
