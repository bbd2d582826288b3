// The node-group entity: zone, DNS and BGP node groups.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/node_group.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kName[] = "Name of a node group.";
constexpr char kNodeIds[] = "Comma separated list of Node IDs.";
constexpr char kAdd[] = "Comma separated list of Node IDs to add.";
constexpr char kRemove[] = "Comma separated list of Node IDs to remove.";
constexpr char kDns[] = "Comma separated list of DNS server IP addresses.";
constexpr char kSubnetIp[] = "Subnet IP for the Cluster.";
constexpr char kMaskBits[] = "Subnet mask bits for the Cluster.";
constexpr char kGateway[] = "Subnet gateway for the Cluster.";
constexpr char kLocalAs[] = "BGP peer local AS number.";
constexpr char kPeerAddress[] = "Comma separated list of BGP IP addresses.";
constexpr char kPeerDesc[] = "Comma separated list of BGP peer descriptions.";
constexpr char kPeerRemote[] = "Comma separated list of BGP peer remote AS numbers.";
constexpr char kPeerKeep[] = "Comma separated list of BGP peer keep alive intervals in seconds.";
constexpr char kPeerHold[] = "Comma separated list of BGP peer hold times in seconds.";
constexpr char kKeep[] = "BGP instance keep alive interval in seconds.";
constexpr char kHold[] = "BGP instance hold time in seconds.";

constexpr ParamRow kCreateDns[] = {
    {"group-name", T::KString, kRequired, "", kName},
    {"node-ids", T::KInt64Slice, kRequired, "", kNodeIds},
    {"dns-server-ips", T::KStringSlice, kRequired, "", kDns},
};
constexpr ParamRow kUpdateDns[] = {
    {"group-name", T::KString, kRequired, "", kName},
    Fills("NodeIds", {"add-node-ids", T::KInt64Slice, kMergeList, "", kAdd}),
    {"remove-node-ids", T::KInt64Slice, 0, "", kRemove},
    {"dns-server-ips", T::KStringSlice, 0, "", kDns},
};
constexpr RuleRow kUpdateDnsRules[] = {{R::KAtLeastOne, "remove-node-ids,add-node-ids,dns-server-ips", ""}};
constexpr ParamRow kCreateZone[] = {
    {"group-name", T::KString, kRequired, "", kName},
    {"node-ids", T::KInt64Slice, kRequired, "", kNodeIds},
    Fills("SubnetInfo.Gateway", {"subnet-gateway", T::KString, 0, "", kGateway}),
    Fills("SubnetInfo.SubnetIP", {"subnet-ip", T::KString, kRequired, "", kSubnetIp}),
    Fills("SubnetInfo.NetmaskBits", {"subnet-mask-bits", T::KInt32, kRequired, "", kMaskBits}),
};
constexpr ParamRow kUpdateZone[] = {
    {"group-name", T::KString, kRequired, "", kName},
    Fills("NodeIds", {"add-node-ids", T::KInt64Slice, kMergeList, "", kAdd}),
    {"remove-node-ids", T::KInt64Slice, 0, "", kRemove},
    Fills("SubnetInfo.Gateway", {"subnet-gateway", T::KString, 0, "", kGateway}),
    Fills("SubnetInfo.SubnetIP", {"subnet-ip", T::KString, 0, "", kSubnetIp}),
    Fills("SubnetInfo.NetmaskBits", {"subnet-mask-bits", T::KInt32, 0, "", kMaskBits}),
};
constexpr RuleRow kUpdateZoneRules[] = {
    {R::KAtLeastOne, "remove-node-ids,add-node-ids,subnet-gateway,subnet-ip,subnet-mask-bits", ""}};
constexpr ParamRow kDelete[] = {
    {"group-name", T::KString, kRequired, "", kName},
};
constexpr ParamRow kList[] = {
    Fills("GroupNames", {"group-names", T::KStringSlice, 0, "", "Comma separated list of node group names."}),
    Fills("GroupType",
          {"group-type", T::KInt32, 0, "",
           "Type of a node group. Possible values are 1 (Zone), 2 (Bgp config), 3 (Ospf config) and 4 (Dns)."}),
};
constexpr RuleRow kListRules[] = {{R::KMutualExclusion, "group-names", "group-type"}};
constexpr ParamRow kCreateBgp[] = {
    {"group-name", T::KString, kRequired, "", kName},
    {"node-ids", T::KInt64Slice, kRequired, "", kNodeIds},
    Fills("LocalAS", {"local-as", T::KUint32, kRequired, "", kLocalAs}),
    {"peer-address", T::KStringSlice, kRequired, "", kPeerAddress},
    {"peer-description", T::KStringSlice, 0, "", kPeerDesc},
    {"peer-remote-as", T::KUint32Slice, kRequired, "", kPeerRemote},
    {"peer-keepalive-time", T::KInt32Slice, 0, "", kPeerKeep},
    {"peer-hold-time", T::KInt32Slice, 0, "", kPeerHold},
    Fills("Timers.KeepAlive", {"keepalive-time", T::KInt32, 0, "", kKeep}),
    Fills("Timers.HoldTime", {"hold-time", T::KInt32, 0, "", kHold}),
};
// Two records: the group and its BGP instance.
constexpr ParamRow kUpdateBgp[] = {
    {"group-name", T::KString, kRequired, "", kName},
    Fills("NodeGroup:NodeIds", {"add-node-ids", T::KInt64Slice, kMergeList, "", kAdd}),
    {"remove-node-ids", T::KInt64Slice, 0, "", kRemove},
    {"peer-address", T::KStringSlice, 0, "", kPeerAddress},
    {"peer-description", T::KStringSlice, 0, "", kPeerDesc},
    {"peer-remote-as", T::KUint32Slice, 0, "", kPeerRemote},
    {"peer-keepalive-time", T::KInt32Slice, 0, "", kPeerKeep},
    {"peer-hold-time", T::KInt32Slice, 0, "", kPeerHold},
    Fills("BgpInstance:Timers.KeepAlive", {"keepalive-time", T::KInt32, 0, "", kKeep}),
    Fills("BgpInstance:Timers.HoldTime", {"hold-time", T::KInt32, 0, "", kHold}),
};

constexpr OpRow kOps[] = {
    {"", "create-dns", "", false, "To create a DNS node group.", CreateDnsNodeGroup, kCreateDns, {}},
    {"", "update-dns", "", false, "To update a DNS node group.", UpdateDnsNodeGroup, kUpdateDns, kUpdateDnsRules},
    {"", "create-zone", "", false, "To create a ZONE node group.", CreateZoneNodeGroup, kCreateZone, {}},
    {"", "update-zone", "", false, "To update a ZONE node group.", UpdateZoneNodeGroup, kUpdateZone,
     kUpdateZoneRules},
    {"", "delete", "rm", false, "To delete the node group in the cluster.", DeleteNodeGroup, kDelete, {}},
    {"", "list", "ls", false, "To list the node groups in the cluster.", ListNodeGroups, kList, kListRules},
    {"", "create-bgp", "", false, "To create a BGP node group.", CreateBgpNodeGroup, kCreateBgp, {}},
    {"", "update-bgp", "", false, "To update a BGP node group.", UpdateBgpNodeGroup, kUpdateBgp, {}},
};

constexpr EntityTable kNodeGroup = {"node-group", "", "To run node group related operations.", false, kOps};

}  // namespace

context::Entity RegisterNodeGroupCommands() { return BuildEntity(kNodeGroup); }

}  // namespace quelby::cli::commands
