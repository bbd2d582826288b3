// Feature flags and service flags.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void ClusterListFeatureFlags(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterListGflagsForService(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterListPlatformGflags(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterUpdateFeatureFlags(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterUpdateGflagForService(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
