// The cluster's audit log: the given filters go to the service, the entries
// of its answer are printed one block each.
#include "quelby/cli/commands/audit_logs.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/restApi/v2/urlparams/operations/binders.h"

namespace quelby::cli::commands {

void ListAuditLogs(context::ExecutionContext* ec) {
  restApi::v2::urlparams::operations::GetAuditLogsParams params;
  params.StartTimeUsecs = ec->GetInt64Ptr("start-time");
  params.EndTimeUsecs = ec->GetInt64Ptr("end-time");
  params.Actions = ec->GetStringSlice("action");
  params.EntityTypes = ec->GetStringSlice("category");
  auto [logs, err] = output::Service(ec)->ListAuditLogs(params);
  if (output::Failed(ec, err)) return;
  output::Show(ec, "audit-logs", output::ValueOf(logs).AuditLogs_, KListAuditLogsTemplate);
}

}  // namespace quelby::cli::commands
