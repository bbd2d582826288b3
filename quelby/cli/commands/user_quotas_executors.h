// Handlers of the user-quotas operations.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void CreateViewUserQuota(context::ExecutionContext* ec);
void GetViewUserQuota(context::ExecutionContext* ec);
void UpdateViewUserQuota(context::ExecutionContext* ec);
void DeleteViewUserQuota(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
