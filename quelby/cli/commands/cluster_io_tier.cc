// IO-preference tiers.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterIOPrefTier(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterIOPrefTier(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
