// The privilege entity: the privileges roles can hold.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kListParams[] = {
    {"name", T::KString, 0, "", "Name of the Privilege to list"},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list Privileges.", ListPrivileges, kListParams, {}},
};

constexpr EntityTable kPrivilege = {"privilege", "", "To run any Privilege related operations.", false, kOps};

}  // namespace

context::Entity RegisterPrivilegeCommands() { return BuildEntity(kPrivilege); }

}  // namespace quelby::cli::commands
