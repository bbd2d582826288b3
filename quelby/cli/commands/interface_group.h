// Handlers of the interface-group entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateInterfaceGroup(context::ExecutionContext* ec);
void UpdateInterfaceGroup(context::ExecutionContext* ec);
void DeleteInterfaceGroup(context::ExecutionContext* ec);
void ListInterfaceGroups(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
