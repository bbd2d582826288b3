// Handlers of the syslog-server entity.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void AddSyslogServer(context::ExecutionContext* ec);
void ListSyslogServers(context::ExecutionContext* ec);
void UpdateSyslogServer(context::ExecutionContext* ec);
void RemoveSyslogServer(context::ExecutionContext* ec);
void CheckSyslogServerStatus(context::ExecutionContext* ec);
void GetSyslogAuditTags(context::ExecutionContext* ec);
void UpdateSyslogAuditTags(context::ExecutionContext* ec);
void ListSupportedProgramnames(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
