// The routing entity: views of the nodes' BGP daemon.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/routing.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kParams[] = {
    Fills("AllNodes", {"all-nodes", T::KBool, 0, "", "On all nodes."}),
};

constexpr OpRow kOps[] = {
    {"", "show-bgp-neighbors", "", false, "Shows neighbors information of BGP.", ShowBgpExecute, kParams, {}},
    {"", "show-bgp-nexthop", "", false, "Shows nexthop information of BGP.", ShowBgpExecute, kParams, {}},
    {"", "show-bgp-statistics", "", false, "Shows statistics information of BGP.", ShowBgpExecute, kParams, {}},
    {"", "show-bgp-summary", "", false, "Shows BGP summary.", ShowBgpExecute, kParams, {}},
};

constexpr EntityTable kRouting = {"routing", "", "Routing commands.", false, kOps};

}  // namespace

context::Entity RegisterRoutingCommands() { return BuildEntity(kRouting); }

}  // namespace quelby::cli::commands
