// The interface entity: the nodes' network interfaces.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/interface.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr ParamRow kListParams[] = {
    Fills("Cache",
          {"cache", T::KBool, 0, "true",
           "To show interface cached information or not. Default is to read interface information from cache."}),
    Fills("BondInterfaceOnly", {"bondInterfaceOnly", T::KBool, 0, "", "To show only bond interface info."}),
    Fills("IncludeBondSlaveDetails", {"include-bond-slave-details", T::KBool, 0, "", "To include bond slave details."}),
    Fills("IncludeStats", {"include-stats", T::KBool, 0, "", "To include interface statistics."}),
    Fills("NodeId", {"node-id", T::KInt64, 0, "", "ID of a Node."}),
};

constexpr ParamRow kUpdateParams[] = {
    Fills("Name",
          {"interface-name", T::KString, kRequired, "",
           "Name of the network interface. It can be bond interface, vlan interface or interface group."}),
    Fills("NetworkParams.Mtu", {"mtu", T::KInt32, 0, "", "MTU for the interfaces."}),
    {"bonding-mode", T::KInt32, 0, "",
     "Bonding mode to use when bonding the NICs. Modes 1 (active-backup) and 4 (802.3ad) are supported. Mode 4 may "
     "require switch configuration. In cluster, the services need to be stopped before changing on primary "
     "interface group."},
    Fills("NetworkParams.BondingOpts.XmitHashPolicy",
          {"xmit-hash-policy", T::KString, 0, "",
           "Transmit hash policy to use for selection in 802.3ad mode. Possible values are 0 (layer2), 1 (layer3+4), "
           "and 2 (layer2+3). Default system setting is 1 (layer3+4)."}),
    Fills("NetworkParams.BondingOpts.LacpRate",
          {"lacp-rate", T::KString, 0, "",
           "Rate option to use for link partner to transmit LACPDU packets in 802.3ad mode. Possible values are 0 "
           "(slow) and 1 (fast). Default setting is 0 (slow)."}),
};
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "mtu,bonding-mode,lacp-rate,xmit-hash-policy", ""}};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the network interfaces.", ListInterface, kListParams, {}},
    {"", "update", "edit", false, "To update interface params.", UpdateInterface, kUpdateParams, kUpdateRules},
};

constexpr EntityTable kInterface = {"interface", "", "To run interface related operations.", false, kOps};

}  // namespace

context::Entity RegisterInterfaceCommands() { return BuildEntity(kInterface); }

}  // namespace quelby::cli::commands
