// The ipmi entity's operations, parameters and rules.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/ipmi.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// The node selection every node-level operation declares.
constexpr char kNodeIdHelp[] = "ID of a Node.";
constexpr char kNodeIpHelp[] = "Node IP addresses (IPv4 or IPv6).";
constexpr char kClusterUser[] = "IPMI username for the Cluster.";
constexpr char kClusterPassword[] = "IPMI password for the Cluster.";
constexpr char kNodeIps[] = "Comma separated list of Node IP addresses (IPv4 or IPv6).";
constexpr char kNodeIpmiIps[] = "Comma separated list of Node IPMI IP addresses (IPv4 only).";
constexpr char kGateway[] = "IPMI Subnet gateway.";
constexpr char kMask[] = "IPMI Subnet mask should be either in CIDR prefix or in dotted decimal for IPv4.";

constexpr ParamRow kNodeParams[] = {
    {"node-id", T::KInt64, 0, "", kNodeIdHelp},
    {"node-ip", T::KString, 0, "", kNodeIpHelp},
};
constexpr RuleRow kNodeRules[] = {{R::KAtMostOne, "node-id,node-ip", ""}};

constexpr ParamRow kUpdateUserParams[] = {
    {"node-id", T::KInt64, 0, "", kNodeIdHelp},
    {"node-ip", T::KString, 0, "", kNodeIpHelp},
    {"ipmi-username", T::KString, 0, "", kClusterUser},
    {"ipmi-password", T::KString, kSecure, "", kClusterPassword},
};

constexpr ParamRow kClusterUpdateUsersParams[] = {
    {"ipmi-username", T::KString, 0, "", kClusterUser},
    {"ipmi-password", T::KString, kSecure, "", kClusterPassword},
    {"node-ips", T::KStringSlice, 0, "", kNodeIps},
    {"node-ipmi-usernames", T::KStringSlice, 0, "", "IPMI usernames for the given nodes."},
    {"node-ipmi-passwords", T::KStringSlice, kSecure, "", "IPMI passwords for the given nodes."},
};
constexpr RuleRow kClusterUpdateUsersRules[] = {
    {R::KAtLeastOne, "node-ips,ipmi-username", ""},
    {R::KMutualInclusion, "node-ips,node-ipmi-usernames,node-ipmi-passwords", ""},
    {R::KMutualInclusion, "ipmi-username,ipmi-password", ""},
};

constexpr ParamRow kUpdateLanParams[] = {
    {"node-id", T::KInt64, 0, "", kNodeIdHelp},
    {"node-ip", T::KString, 0, "", kNodeIpHelp},
    {"node-ipmi-ips", T::KStringSlice, 0, "", kNodeIpmiIps},
    {"ipmi-subnet-gateway", T::KString, 0, "", kGateway},
    {"ipmi-subnet-mask", T::KString, 0, "", kMask},
};

constexpr ParamRow kClusterUpdateLanParams[] = {
    {"node-ips", T::KStringSlice, 0, "", kNodeIps},
    {"node-ipmi-ips", T::KStringSlice, 0, "", kNodeIpmiIps},
    {"node-ipmi-subnet-gateways", T::KStringSlice, 0, "", "Comma separated list of IPMI Subnetgateways."},
    {"node-ipmi-subnet-masks", T::KStringSlice, 0, "",
     "Comma separated list of IPMI Subnet masks. Mask should be a CIDR prefix or a dotted decimal for IPv4."},
    {"ipmi-subnet-gateway", T::KString, 0, "", kGateway},
    {"ipmi-subnet-mask", T::KString, 0, "", kMask},
};
constexpr RuleRow kClusterUpdateLanRules[] = {
    {R::KAtLeastOne, "node-ips,ipmi-subnet-gateway", ""},
    {R::KMutualInclusion, "node-ips,node-ipmi-ips", ""},
    {R::KMutualInclusion, "ipmi-subnet-gateway,ipmi-subnet-mask", ""},
};

constexpr ParamRow kGetSelParams[] = {
    {"node-id", T::KInt64, 0, "", kNodeIdHelp},
    {"node-ip", T::KString, 0, "", kNodeIpHelp},
    {"verbose", T::KBool, 0, "false", "If set to true, more information is displayed."},
};

constexpr ParamRow kSetPowerParams[] = {
    {"node-id", T::KInt64, 0, "", kNodeIdHelp},
    {"node-ip", T::KString, 0, "", kNodeIpHelp},
    {"operation", T::KString, kRequired, "", "Specify one of 'on', 'off', or 'powercycle'."},
};

constexpr ParamRow kLedParams[] = {
    {"node-ip", T::KString, 0, "", "Node IP address for which system LED information is displayed."},
};

constexpr OpRow kIpmiOps[] = {
    {"", "list-users", "", false, "To list IPMI users.", ListIpmiUsers, kNodeParams, kNodeRules},
    {"", "update-user", "", true, "To update IPMI user.", UpdateIpmiUser, kUpdateUserParams, kNodeRules},
    {"", "cluster-list-users", "", false, "Lists IPMI users configured in the cluster.", ClusterListIpmiUsers, {},
     {}},
    {"", "cluster-update-users", "", false, "Update IPMI users in the cluster.", ClusterUpdateIpmiUsers,
     kClusterUpdateUsersParams, kClusterUpdateUsersRules},
    {"", "get-lan-info", "", false, "To get IPMI LAN info.", GetIpmiLanInfo, kNodeParams, kNodeRules},
    {"", "update-lan-info", "", true, "To update IPMI LAN info.", UpdateIpmiLanInfo, kUpdateLanParams, kNodeRules},
    {"", "cluster-get-lan-info", "", false, "Get IPMI LAN info from the cluster.", ClusterGetIpmiLanInfo, {}, {}},
    {"", "cluster-update-lan-info", "", false, "Update IPMI LAN info in the cluster.", ClusterUpdateIpmiLanInfo,
     kClusterUpdateLanParams, kClusterUpdateLanRules},
    {"", "get-sel", "", false, "To get the IPMI SEL list.", GetIpmiSel, kGetSelParams, kNodeRules},
    {"", "get-sel-info", "", false, "To get IPMI SEL info.", GetIpmiSelInfo, kNodeParams, kNodeRules},
    {"", "get-sdr-info", "", false, "To get IPMI SDR info.", GetIpmiSdrInfo, kNodeParams, kNodeRules},
    {"", "get-fru-info", "", false, "To get IPMI FRU info.", GetIpmiFruInfo, kNodeParams, kNodeRules},
    {"", "reset-bmc", "", false, "To reset the BMC.", ResetIpmiBmc, kNodeParams, kNodeRules},
    {"", "set-node-power", "", true, "To control node power via the IPMI.", SetIpmiNodePower, kSetPowerParams,
     kNodeRules},
    {"", "show-system-led-info", "", false, "Show System LED information.", ShowSystemLedInfo, kLedParams, {}},
};

constexpr EntityTable kIpmi = {"ipmi", "", "To run IPMI related operations on local and other nodes of the cluster.",
                               false, kIpmiOps};

}  // namespace

context::Entity RegisterIpmiCommands() { return BuildEntity(kIpmi); }

}  // namespace quelby::cli::commands
