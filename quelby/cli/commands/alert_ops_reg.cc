// The alert entity: the cluster's alerts, filtered.
#include "quelby/cli/commands/alert.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kListParams[] = {
    Fills("AlertIdList", {"ids", T::KStringSlice, 0, "", "Comma separated list of alert IDs."}),
    Fills("AlertTypeList", {"types", T::KInt32Slice, 0, "", "Comma separated list of alert type IDs."}),
    Fills("ResolutionIdList",
          {"resolution-ids", T::KInt64Slice, 0, "", "Comma separated list of alert resolution IDs."}),
    {"state", T::KString, 0, "", "State of the alert. Valid values are NOTE, OPENand RESOLVED."},
    {"start-time", T::KTime, 0, "",
     "Start time of the time range in \"YYYY-MM-DDTHH:mm\" format. If specified, only the alerts that were raised "
     "after the start time will be fetched."},
    {"end-time", T::KTime, 0, "",
     "End time of the time range in \"YYYY-MM-DDTHH:mm\" format. If specified, only the alerts that were raised "
     "before the end time will be fetched."},
    {"max-num", T::KInt64, 0, "100", "Maximum number of alerts to fetch."},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the alerts.", ListAlerts, kListParams, {}},
};

constexpr EntityTable kAlert = {"alert", "", "To run any alert related operations.", false, kOps};

}  // namespace

context::Entity RegisterAlertCommands() { return BuildEntity(kAlert); }

}  // namespace quelby::cli::commands
