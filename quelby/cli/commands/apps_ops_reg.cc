// The apps entity's operations and parameters.
#include "quelby/cli/commands/apps.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// Declares the apps entity as constant tables that refer to one another. The parameter rows and
// the rule go into the update row, the operation rows go into the entity row, and
// RegisterAppsCommands passes that to BuildEntity. An operation row also carries its executor, so
// adding an operation means adding a row here and a function in apps.h.
constexpr char kModeHelp[] = "Edit apps mode. It can be either one of [\"bare\", \"vm\", \"disable\"]";

constexpr ParamRow kUpdateParams[] = {
    {"apps-mode", T::KString, 0, "", kModeHelp},
    {"marketplace-apps-mode", T::KString, 0, "", kModeHelp},
    {"allow-external-traffic", T::KBool, 0, "", "Allow external traffic for apps."},
    {"reserved-cpu", T::KInt32, kHidden, "", "Edit reserved cpu millicores for Rindle."},
    {"reserved-memory", T::KInt32, kHidden, "",
     "Edit reserved memory pct for Rindle. Has to be integer between 0 and 100."},
};
// Repeats the parameter names of kUpdateParams in one comma-separated text, so a renamed parameter
// must be changed here too.
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "apps-mode,marketplace-apps-mode,allow-external-traffic,reserved-cpu,reserved-memory", ""},
};

constexpr OpRow kAppsOps[] = {
    {"", "get-apps-settings", "", false, "Get apps settings.", GetAppsSettings, {}, {}},
    {"", "update-apps-settings", "", false, "Update apps settings.", UpdateAppsSettings, kUpdateParams,
     kUpdateRules},
};

constexpr EntityTable kApps = {"apps", "", "To run any apps related operations.", false, kAppsOps};

}  // namespace

context::Entity RegisterAppsCommands() { return BuildEntity(kApps); }

}  // namespace quelby::cli::commands
