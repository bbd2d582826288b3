// Handlers of the route entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void GetStaticRoutes(context::ExecutionContext* ec);
void DeleteStaticRoute(context::ExecutionContext* ec);
void AddStaticRoute(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
