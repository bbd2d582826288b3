// The interface-group entity.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/interface_group.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kNameHelp[] = "Name of a network interface group.";
constexpr char kIfaceHelp[] = "Name of the bond interface.";

constexpr ParamRow kCreateParams[] = {
    Fills("Name", {"group-name", T::KString, kRequired, "", kNameHelp}),
    Fills("GroupType",
          {"group-type", T::KInt32, 0, "",
           "Type of a network interface group. 1(Bond Interfaces), 2(Loopback Interfaces). Default is 1."}),
    {"node-ids", T::KInt64Slice, kRequired, "", "Comma separated list of Node IDs."},
    {"interface-name", T::KString, 0, "", kIfaceHelp},
};

constexpr ParamRow kUpdateParams[] = {
    {"group-name", T::KString, kRequired, "", kNameHelp},
    {"add-node-ids", T::KInt64Slice, 0, "", "Comma separated list of Node IDs to add."},
    {"remove-node-ids", T::KInt64Slice, 0, "", "Comma separated list of Node IDs to remove."},
    {"interface-name", T::KString, 0, "", kIfaceHelp},
};
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "remove-node-ids,add-node-ids", ""}};

constexpr ParamRow kDeleteParams[] = {Fills("Name", {"group-name", T::KString, kRequired, "", kNameHelp})};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create the interface group in the cluster.", CreateInterfaceGroup, kCreateParams,
     {}},
    {"", "update", "edit", false, "To update the interface group in the cluster.", UpdateInterfaceGroup, kUpdateParams,
     kUpdateRules},
    {"", "delete", "rm", false, "To delete the interface group in the cluster.", DeleteInterfaceGroup, kDeleteParams,
     {}},
    {"", "list", "ls", false, "To list the interface groups in the cluster.", ListInterfaceGroups, {}, {}},
};

constexpr EntityTable kInterfaceGroup = {"interface-group", "", "To run network interface group related operations.",
                                         false, kOps};

}  // namespace

context::Entity RegisterInterfaceGroupCommands() { return BuildEntity(kInterfaceGroup); }

}  // namespace quelby::cli::commands
