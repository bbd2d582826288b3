// The route entity: the cluster's static routes.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/routes.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr char kDestHelp[] = "Destination network: ip/prefix.";
constexpr char kIfaceHelp[] = "Interface Name such as bond0. It is only used on free node.";
constexpr char kGroupHelp[] = "Name of a network interface group.";
constexpr char kNodeGroupHelp[] = "Name of a node group. This is only required in multiple subnet cluster.";

constexpr ParamRow kDeleteParams[] = {
    Fills("DestNetwork", {"dest-network", T::KString, kRequired, "", kDestHelp}),
    Fills("IfName", {"interface-name", T::KString, 0, "", kIfaceHelp}),
    Fills("IfaceGroupName", {"interface-group", T::KString, 0, "", kGroupHelp}),
    Fills("NodeGroupName", {"node-group", T::KString, 0, "", kNodeGroupHelp}),
};

constexpr ParamRow kCreateParams[] = {
    Fills("DestNetwork", {"dest-network", T::KString, kRequired, "", kDestHelp}),
    Fills("NextHop", {"next-hop", T::KString, kRequired, "", "Next hop to destination network."}),
    Fills("IfName", {"interface-name", T::KString, 0, "", kIfaceHelp}),
    Fills("IfaceGroupName", {"interface-group", T::KString, 0, "", kGroupHelp}),
    Fills("Description", {"desc", T::KString, 0, "", "Description."}),
    Fills("Mtu", {"mtu", T::KInt32, 0, "", "MTU for the static route."}),
    Fills("AdvMss", {"advmss", T::KInt32, 0, "",
                     "TCP MSS (advmss) value exchanged during connection establishment for the clients reachable by "
                     "this route."}),
    Fills("NodeGroupName", {"node-group", T::KString, 0, "", kNodeGroupHelp}),
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the existing Static Routes.", GetStaticRoutes, {}, {}},
    {"", "delete", "rm", false, "To remove an existing Static Route.", DeleteStaticRoute, kDeleteParams, {}},
    {"", "create", "add", false, "To add a new Static Route.", AddStaticRoute, kCreateParams, {}},
};

constexpr EntityTable kRoute = {
    "route", "",
    "To run any Static Route related operations. A Static Route designates which VLAN and Network Interfaces to use "
    "for communication with a particular destination network.",
    false, kOps};

}  // namespace

context::Entity RegisterRoutesCommands() { return BuildEntity(kRoute); }

}  // namespace quelby::cli::commands
