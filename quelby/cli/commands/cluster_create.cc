// Cluster creation, node expansion and destroy.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void CreateCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddNodesToCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddCloudNodesToCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void DestroyCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
