// Handlers of the vault (external target) operations.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateVault(context::ExecutionContext* ec);
void ListVaults(context::ExecutionContext* ec);
void UpdateVault(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
