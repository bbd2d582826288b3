// Handlers of the rack entity: racks of the cluster through the v2 API.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void AddRack(context::ExecutionContext* ec);
void ListRacks(context::ExecutionContext* ec);
void UpdateRack(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
