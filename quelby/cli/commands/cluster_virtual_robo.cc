// Virtual-robo cluster creation.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void CreateVirtualRoboCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
