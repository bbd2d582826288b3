// Handler of the audit-logs entity (built by the registry itself).
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListAuditLogs(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
