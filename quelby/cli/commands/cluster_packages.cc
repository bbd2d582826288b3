// Package repositories, base OS and package updates.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

void GetYumReposList(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void YumRepoRemove(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void YumRepoAdd(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void YumRepoEnable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void YumRepoSetOption(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomBaseOSEnable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomBaseOSDisable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomBaseOSStatus(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomerManagedBaseOSEnable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomerManagedBaseOSDisable(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomerManagedBaseOSStatus(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomPackageAdd(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void CustomPackageRemove(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetCustomPackageList(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void GetPackageUpdateList(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void PackageUpdateAdd(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void PackageUpdateRemove(context::ExecutionContext* ec) { NotBuiltYet(ec); }
void MarkBaseOSUpgrade(context::ExecutionContext* ec) { NotBuiltYet(ec); }

}  // namespace quelby::cli::commands
