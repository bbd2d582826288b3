// Cluster information and update.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterInfo(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
