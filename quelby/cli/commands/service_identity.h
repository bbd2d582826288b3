// Handlers of the service-identity entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ServiceIndentityAddDisabledPorts(context::ExecutionContext* ec);
void ServiceIndentityRemoveDisabledPorts(context::ExecutionContext* ec);
void ServiceIdentityStatus(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
