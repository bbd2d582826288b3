// The ip entity: IP settings of the nodes' interfaces.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/interface.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kNameHelp[] =
    "Name of the network interface. It can be bond interface, vlan interface or interface group.";
constexpr char kFamilyHelp[] = "Param to specify IP address family, 1=IpV4(default) or 2=IpV6.";
constexpr char kNodesHelp[] = "Comma separated list of Node IDs.";

constexpr ParamRow kConfigParams[] = {
    Fills("InterfaceName", {"interface-name", T::KString, kRequired, "", kNameHelp}),
    Fills("Role",
          {"interface-role", T::KString, 0, "", "Role of the network interface. It can be primary, secondary."}),
    {"interface-ips", T::KString, 0, "", "Comma separated list of interface IP addresses (IPv4 only)."},
    Fills("SubnetMaskBits", {"subnet-mask-bits", T::KInt32, 0, "", "Subnet mask bits for the Cluster."}),
    Fills("SubnetGateway", {"subnet-gateway", T::KString, 0, "", "Subnet gateway for the Cluster."}),
    Fills("IpFamily", {"family", T::KInt32, 0, "1", kFamilyHelp}),
    Fills("NodeIds", {"node-ids", T::KInt64Slice, 0, "", kNodesHelp}),
};
constexpr RuleRow kConfigRules[] = {
    {R::KAtLeastOne, "interface-role,subnet-mask-bits,subnet-gateway,interface-ips", ""}};

constexpr ParamRow kDeleteParams[] = {
    Fills("InterfaceName", {"interface-name", T::KString, kRequired, "", kNameHelp}),
    Fills("IpFamily", {"family", T::KInt32, 0, "1", kFamilyHelp}),
    Fills("NodeIds", {"node-ids", T::KInt64Slice, 0, "", kNodesHelp}),
};

constexpr OpRow kOps[] = {
    {"", "config", "", false, "To configure IP parameters on the interface.", ConfigureIp, kConfigParams,
     kConfigRules},
    {"", "delete", "rm", false, "To delete IP parameters on the interface.", UnconfigureIp, kDeleteParams, {}},
};

constexpr EntityTable kIp = {"ip", "", "To run ip related operations.", false, kOps};

}  // namespace

context::Entity RegisterIpCommands() { return BuildEntity(kIp); }

}  // namespace quelby::cli::commands
