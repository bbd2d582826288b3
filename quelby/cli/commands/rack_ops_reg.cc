// The rack entity's table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/rack_executors.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// The field names are those of the v2 Rack record, which the handler fills in one go. A chassis
// list that is not given stays nil, since the row lacks kNonNilList.
constexpr ParamRow kCreateParams[] = {
    Fills("Name", {"name", T::KString, kRequired, "", "The name of rack."}),
    Fills("Location", {"location", T::KString, 0, "", "The location of a rack."}),
    Fills("ChassisIds", {"chassis-ids", T::KInt64Slice, 0, "", "List of chassis in a rack."}),
};
// Names no field: the handler asks whether id was given and then fetches that one rack instead of
// all.
constexpr ParamRow kListParams[] = {
    {"id", T::KInt64, 0, "", "The id of a rack."},
};
// The id names no field either, because it goes to the update call as an argument of its own,
// beside the record.
constexpr ParamRow kUpdateParams[] = {
    {"id", T::KInt64, kRequired, "", "The id of a rack."},
    Fills("Name", {"name", T::KString, 0, "", "The name of rack."}),
    Fills("Location", {"location", T::KString, 0, "", "The location of a rack."}),
    Fills("ChassisIds", {"chassis-ids", T::KInt64Slice, 0, "", "List of chassis in a rack."}),
};
// An id alone, such as id=7, would send a rack with nothing set; id=7 with a location passes.
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "name,location,chassis-ids", ""},
};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To add a rack to cluster.", AddRack, kCreateParams, {}},
    {"", "list", "ls", false, "To get all racks or one rack information in a cluster.", ListRacks, kListParams, {}},
    {"", "update", "edit", false, "To update a rack.", UpdateRack, kUpdateParams, kUpdateRules},
};

constexpr EntityTable kRack{"rack", "", "To manage racks in cluster.", false, kOps};

}  // namespace

context::Entity RegisterRackCommands() { return BuildEntity(kRack); }

}  // namespace quelby::cli::commands
