// Export paths, polling, active monitoring, registration and listings.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterNFSExportPaths(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterPlimbServer(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterGorskConfig(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterListMasterNodes(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterListNetworkInterfaces(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterUpdateNetworkInterfaces(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RegisterClusterByToken(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
