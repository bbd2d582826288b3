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
    {"dest-network", T::KString, kRequired, "", kDestHelp},
    {"interface-name", T::KString, 0, "", kIfaceHelp},
    {"interface-group", T::KString, 0, "", kGroupHelp},
    {"node-group", T::KString, 0, "", kNodeGroupHelp},
};

constexpr ParamRow kCreateParams[] = {
    {"dest-network", T::KString, kRequired, "", kDestHelp},
    {"next-hop", T::KString, kRequired, "", "Next hop to destination network."},
    {"interface-name", T::KString, 0, "", kIfaceHelp},
    {"interface-group", T::KString, 0, "", kGroupHelp},
    {"desc", T::KString, 0, "", "Description."},
    {"mtu", T::KInt32, 0, "", "MTU for the static route."},
    {"advmss", T::KInt32, 0, "",
     "TCP MSS (advmss) value exchanged during connection establishment for the clients reachable by this route."},
    {"node-group", T::KString, 0, "", kNodeGroupHelp},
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
