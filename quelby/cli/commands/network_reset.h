// Handlers of the network-reset entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void RestoreNetworkingResetState(context::ExecutionContext* ec);
void SetNetworkingResetState(context::ExecutionContext* ec);
void ListNetworkingResetStatesStatus(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
