// Handlers of the routing entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ShowBgpExecute(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
