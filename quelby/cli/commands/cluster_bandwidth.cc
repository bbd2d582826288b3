// Background-IO throttling schedule and override windows.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetClusterHollinBandwidthLimit(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateClusterHollinBandwidthLimit(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void AddClusterHollinBandwidthOverride(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void DeleteClusterHollinBandwidthOverride(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
