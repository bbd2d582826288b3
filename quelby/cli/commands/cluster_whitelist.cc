// Client-subnet whitelist.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterClientSubnetWhitelist(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddClusterClientSubnetToWhitelist(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void RemoveClusterClientSubnetFromWhitelist(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
