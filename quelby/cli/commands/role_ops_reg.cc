// The role entity as a table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/role.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kName[] = "Name of the Role.";
constexpr char kPrivileges[] = "Comma separated list of Privileges.";
constexpr char kDescription[] = "Description of the Role.";

constexpr ParamRow kCreateParams[] = {
    Fills("Name", {"name", T::KString, kRequired, "", kName}),
    {"privileges", T::KStringSlice, 0, "", kPrivileges},
    Fills("RoleParameters.Description", {"description", T::KString, 0, "", kDescription}),
};
constexpr ParamRow kListParams[] = {
    Fills("Name", {"name", T::KString, 0, "", kName}),
};
constexpr ParamRow kUpdateParams[] = {
    {"name", T::KString, kRequired, "", kName},
    {"privileges", T::KStringSlice, 0, "", kPrivileges},
    Fills("Description", {"description", T::KString, 0, "", kDescription}),
};
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "description,privileges", ""}};
constexpr ParamRow kDeleteParams[] = {
    {"names", T::KStringSlice, kRequired, "", "Name of the Roles to delete."},
};

constexpr OpRow kRoleOps[] = {
    {"", "create", "add", false, "To create a new Role.", CreateRole, kCreateParams, {}},
    {"", "list", "ls", false, "To list Roles.", ListRoles, kListParams, {}},
    {"", "update", "edit", false, "To update a Role.", UpdateRole, kUpdateParams, kUpdateRules},
    {"", "delete", "rm", false, "To delete a Role.", DeleteRoles, kDeleteParams, {}},
};

constexpr EntityTable kRoleTable = {"role", "", "To run any Role related operations.", false, kRoleOps};

}  // namespace

context::Entity RegisterRoleCommands() { return BuildEntity(kRoleTable); }

}  // namespace quelby::cli::commands
