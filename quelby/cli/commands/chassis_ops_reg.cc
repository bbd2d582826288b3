// The chassis entity's operations, parameters and rule.
#include "quelby/cli/commands/apps.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kIdHelp[] = "The id of a chassis.";
// id is optional and has no Fills, because ListChassis reads it itself and lists the whole cluster
// when it is absent.
constexpr ParamRow kListParams[] = {{"id", T::KInt64, 0, "", kIdHelp}};
// Fills names the v2::Chassis field that FillRecord sets in UpdateChassis, so a field renamed in
// the record must be renamed here too.
constexpr ParamRow kUpdateParams[] = {
    Fills("ID", {"id", T::KInt64, kRequired, "", kIdHelp}),
    Fills("Name", {"name", T::KString, 0, "", "Name of the chassis for the Node."}),
    Fills("RackID", {"rack-id", T::KInt64, 0, "", "The id of a rack which the chassis belongs to."}),
};
// Without this rule an update naming just the id would send a record with nothing to change.
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "name,rack-id", ""}};

constexpr OpRow kChassisOps[] = {
    {"", "list", "ls", false, "To get all chassis or one chassis information in cluster.", ListChassis, kListParams,
     {}},
    {"", "update", "edit", false,
     "To update a chassis information. Set rack id with 0 will unassign the chassis to a rack.", UpdateChassis,
     kUpdateParams, kUpdateRules},
};

constexpr EntityTable kChassis = {"chassis", "", "To manage chassis in cluster.", false, kChassisOps};

}  // namespace

context::Entity RegisterChassisCommands() { return BuildEntity(kChassis); }

}  // namespace quelby::cli::commands
