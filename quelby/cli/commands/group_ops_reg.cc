// The group entity as a table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/group.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// Used for the group's name in the create, list, update and both principal tables.
constexpr char kName[] = "Name of the Group.";
constexpr char kDomain[] = "Domain identifies User's logging in domain.";
constexpr char kRoles[] = "Comma separated list of Roles for the Group.";
constexpr char kUsers[] = "Comma separated list of User SIDs in the Group.";
constexpr char kDescription[] = "Description of the Group.";
constexpr char kPrincipalName[] = "Name of the SMB principal which may be a group or user.";

// Fills ties a parameter to the field path that FillRecord writes. The paths belong to
// GroupParameters here, so name lands in GroupKey.Name, and CreateGroup reads nothing by hand.
constexpr ParamRow kCreateParams[] = {
    Fills("GroupKey.Name", {"name", T::KString, kRequired, "", kName}),
    Fills("GroupKey.Domain", {"domain", T::KString, 0, "LOCAL", kDomain}),
    Fills("Roles", {"roles", T::KStringSlice, 0, "", kRoles}),
    Fills("Users", {"users", T::KStringSlice, 0, "", kUsers}),
    Fills("Description", {"description", T::KString, 0, "", kDescription}),
    Fills("IsSmbPrincipalOnly",
          {"smb-only", T::KBool, kHidden, "", "Specifies whether the group can have only SMB principals as member."}),
};

// The paths refer to GroupQueryParameters, where name and domain are top-level fields and not part
// of a GroupKey. Both are optional.
constexpr ParamRow kListParams[] = {
    Fills("Name", {"name", T::KString, 0, "", kName}),
    Fills("Domain", {"domain", T::KString, 0, "", kDomain}),
};

// The rows without a path are read by UpdateGroup itself: name and domain find the group, and
// roles are converted first. Giving roles a path would let the raw text compete with the converted
// value.
constexpr ParamRow kUpdateParams[] = {
    {"name", T::KString, kRequired, "", kName},
    {"domain", T::KString, 0, "LOCAL", kDomain},
    {"roles", T::KStringSlice, 0, "", kRoles},
    Fills("Users", {"users", T::KStringSlice, 0, "", kUsers}),
    Fills("Description", {"description", T::KString, 0, "", kDescription}),
};
// Name and domain only locate the group, so a command with nothing else would change nothing; this
// rule refuses it.
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "description,roles,users", ""}};

// The names are read by the handler, which needs them for its success message as well as for the
// request; only the domain is filled through its path.
constexpr ParamRow kDeleteParams[] = {
    {"names", T::KStringSlice, kRequired, "", "Comma separated list of Group names."},
    Fills("Domain", {"domain", T::KString, 0, "LOCAL", kDomain}),
};

// Two names meet here: name is the group and has no path, while principal-name fills the
// principal's Name. A path on the first row would write the group's name into the principal. The
// LOCAL default likewise applies to the principal.
constexpr ParamRow kAddPrincipalParams[] = {
    {"name", T::KString, kRequired, "", kName},
    Fills("Name", {"principal-name", T::KString, 0, "", kPrincipalName}),
    Fills("Domain", {"domain", T::KString, 0, "LOCAL", "Domain name of the principal."}),
    Fills("Sid",
          {"sid", T::KString, 0, "",
           "unique Security ID (SID) of the principal that look similar to windows domain SID."}),
    Fills("Type", {"type", T::KString, 0, "user", "Type can be a user or a group."}),
};

// The principal to drop is matched by the handler. Clearing works through the field path: kClears
// marks a row that empties SmbPrincipals instead of supplying a value for it.
constexpr ParamRow kRemovePrincipalParams[] = {
    {"name", T::KString, kRequired, "", kName},
    {"principal-name", T::KString, 0, "", kPrincipalName},
    Fills("SmbPrincipals",
          {"clear-smb-principals", T::KBool, kClears, "", "Removes all the SMB principals from the SMB group."}),
};
// Without this rule a bare group name would pass and write the group back unchanged.
constexpr RuleRow kRemovePrincipalRules[] = {{R::KAtLeastOne, "principal-name,clear-smb-principals", ""}};

// A row's field paths have to fit the record its handler passes to FillRecord, for example
// SmbPrincipal for add-smb-principal but GroupParameters for remove-smb-principal. Pairing a
// handler with another row's table would break that.
constexpr OpRow kGroupOps[] = {
    {"", "create", "add", false, "To create a new Group.", CreateGroup, kCreateParams, {}},
    {"", "list", "ls", false, "To list Groups.", ListGroups, kListParams, {}},
    {"", "update", "edit", false, "To update a Group.", UpdateGroup, kUpdateParams, kUpdateRules},
    {"", "delete", "rm", false, "To delete a Group.", DeleteGroups, kDeleteParams, {}},
    {"", "add-smb-principal", "", false,
     "To add SMB principals as member to the group. SMB principals can be added only if \"smb-only\" set to true "
     "for a group.",
     AddSmbPrincipal, kAddPrincipalParams, {}},
    {"", "remove-smb-principal", "", false, "To delete SMB principal from a group.", DeleteSmbPrincipal,
     kRemovePrincipalParams, kRemovePrincipalRules},
};

constexpr EntityTable kGroupTable = {"group", "", "To run any Group related operations.", false, kGroupOps};

}  // namespace

context::Entity RegisterGroupCommands() { return BuildEntity(kGroupTable); }

}  // namespace quelby::cli::commands
