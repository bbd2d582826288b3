// Handlers of the node-group entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateDnsNodeGroup(context::ExecutionContext* ec);
void UpdateDnsNodeGroup(context::ExecutionContext* ec);
void CreateZoneNodeGroup(context::ExecutionContext* ec);
void UpdateZoneNodeGroup(context::ExecutionContext* ec);
void DeleteNodeGroup(context::ExecutionContext* ec);
void ListNodeGroups(context::ExecutionContext* ec);
void CreateBgpNodeGroup(context::ExecutionContext* ec);
void UpdateBgpNodeGroup(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
