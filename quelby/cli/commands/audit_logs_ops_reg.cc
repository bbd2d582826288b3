// The audit-logs entity: the cluster's audit log, filtered by time, action
// and category.
#include "quelby/cli/commands/audit_logs.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Describes the audit-logs entity in constant tables, from parameters through the list operation
// to the entity row given to BuildEntity. ListAuditLogs fetches these parameters by name and type,
// for example start-time with GetInt64Ptr and action with GetStringSlice. A name or type changed
// here must therefore change in that handler as well.
constexpr ParamRow kListParams[] = {
    {"start-time", T::KInt64, 0, "",
     "Specifies a unix timestamp in microseconds, return only audit logs made after the start time."},
    {"end-time", T::KInt64, 0, "",
     "Specifies a unix timestamp in microseconds, return only audit logs made defore the end time."},
    {"action", T::KStringSlice, 0, "",
     "Specifies a list of actions, only audit logs containing these actions will be returned."},
    {"category", T::KStringSlice, 0, "",
     "Specifies a list of categories/entity types, only audit logs containing these entity types will be returned."},
};

// The last braces are the empty rule list: no rule ties the filters together, and none is marked
// required.
constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "List cluster audit logs", ListAuditLogs, kListParams, {}},
};

constexpr EntityTable kAuditLogs = {"audit-logs", "", "To run audit logs related operations", false, kOps};

}  // namespace

context::Entity RegisterAuditLogsCommands() { return BuildEntity(kAuditLogs); }

}  // namespace quelby::cli::commands
