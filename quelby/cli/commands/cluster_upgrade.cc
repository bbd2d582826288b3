// Cluster upgrade, packages and upgrade checks.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void ClusterUpgrade(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterUpgradeStatus(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ListPackagesOnCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void DeletePackagesFromCluster(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterRunUpgradeCheck(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterUpgradeCheckShowResults(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterUpgradeCheckListTests(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
