// Secure-shell and split-key host access switches.
#include "quelby/cli/commands/cluster_executors.h"

namespace quelby::cli::commands {

void ClusterSecureShellEnable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterSplitKeyHostAccessEnable(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
