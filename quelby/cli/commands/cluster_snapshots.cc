// Cluster snapshots and snapfs traffic routing.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void CreateSnapshot(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RestoreSnapshot(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CreateSnapshotStatus(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RestoreSnapshotStatus(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RouteSnapFsTrafficThroughBroker(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
