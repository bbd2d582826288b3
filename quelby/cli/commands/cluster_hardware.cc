// FRU, IPMI credential and encryption.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void UpdateIpmiCredential(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void LocateFru(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ListLocateFru(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ListFru(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void QueryReplacementProcedure(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void ClusterToggleProtorpcEncryption(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void UpdateHardwareEncryption(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
