// Handlers of the interface, bond and ip entities.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListInterface(context::ExecutionContext* ec);
void UpdateInterface(context::ExecutionContext* ec);
void CreateBond(context::ExecutionContext* ec);
void UpdateBond(context::ExecutionContext* ec);
void DeleteBond(context::ExecutionContext* ec);
void ConfigureIp(context::ExecutionContext* ec);
void UnconfigureIp(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
