// The cluster hosts file.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void UploadClusterHostsFile(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetClusterHostsFile(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClearClusterHostsFile(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddClusterHostEntry(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void DeleteClusterHostEntry(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
