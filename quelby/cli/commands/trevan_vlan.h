// Handlers of the wyv-vlan entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void EnableTenantInternalTrevan(context::ExecutionContext* ec);
void DisableTenantInternalTrevan(context::ExecutionContext* ec);
void EnableClusterInternalTrevan(context::ExecutionContext* ec);
void DisableClusterInternalTrevan(context::ExecutionContext* ec);
void GetTrevanVlanByIfaceGroupName(context::ExecutionContext* ec);
void GetTrevanVlans(context::ExecutionContext* ec);
void RemoveTrevanVlan(context::ExecutionContext* ec);
void CreateTrevanVlan(context::ExecutionContext* ec);
void UpdateTrevanVlan(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
