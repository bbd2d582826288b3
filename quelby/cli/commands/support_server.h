// Handlers of the support-server entity.
#pragma once

#include "quelby/cli/context/context.h"
#include "quelby/server/data/support_access.rec.h"

namespace quelby::cli::commands {

void ListSupportServer(context::ExecutionContext* ec);
void UpdateSupportServer(context::ExecutionContext* ec);
void UpdateReverseTunnel(context::ExecutionContext* ec);
void AddAuthorizedUser(context::ExecutionContext* ec);
void RemoveAuthorizedUser(context::ExecutionContext* ec);
void UpdateSupportToken(context::ExecutionContext* ec);
void ListNodeAccess(context::ExecutionContext* ec);
void UpdateNodeAccess(context::ExecutionContext* ec);


}  // namespace quelby::cli::commands
