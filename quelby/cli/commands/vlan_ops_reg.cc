// The vlan entity: the cluster's VLANs and their DNS delegation zones.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/vlan.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// The help texts used by more than one table are named once here, so create, update, delete and
// the zone operations keep the same wording. As constants at namespace scope they last for the
// whole run, so the constexpr rows below can point at them.
constexpr char kIfaceNameHelp[] = "Interface Name such as bond0. It is only used on free node.";
constexpr char kGroupHelp[] = "Name of a network interface group.";
constexpr char kGatewayHelp[] = "Subnet gateway for the Cluster.";
constexpr char kSubnetIpHelp[] = "Subnet IP of the VLAN.";
constexpr char kMaskIp4Help[] = "Subnet mask for IPv4 type subnet of the Cluster.";
constexpr char kMaskBitsHelp[] = "Subnet mask bits for the Cluster.";
constexpr char kHostnameHelp[] = "Hostname for the VLAN IPs.";
// Both tables that use this text give the parameter the default "true". By the bare-word rule of
// ValidateOpParams, typing the name of such an optional bool without a value means "false".
constexpr char kPartitionHelp[] =
    "If set to true, then adding VLAN IPs will also add them to the cluster partition. If there are multiple "
    "partitions, then the first one already using IPs from the VLAN is preferred.";
constexpr char kVlanNameHelp[] = "VLAN Name for vlan-id created";
// The default named in this text is repeated as "1" in the family rows of create and update;
// change them together.
constexpr char kFamilyHelp[] = "Param to specify IP address family, 1=IpV4(default) or 2=IpV6.";
constexpr char kZoneNameHelp[] = "To remove internal dns entries specified by given dns host name.";
constexpr char kZoneVipsHelp[] = "To update internal dns vips.";

// Neither row is required and the delete operation has no rules, so validation passes a call with
// one, both or none of them. RemoveClusterVlan gets whatever was given.
constexpr ParamRow kDeleteParams[] = {
    {"interface-name", T::KString, kHidden, "", kIfaceNameHelp},
    {"vlan-interface-group", T::KString, 0, "", kGroupHelp},
};

// Only id must be given. Create has no rule rows, so subnet-mask-ip4 and subnet-mask-bits may both
// pass validation here, while update refuses the pair. The group is called interface-group here
// but vlan-interface-group in the other tables. A handler must read the exact name its own table
// declares, since an undeclared name reads as not given.
constexpr ParamRow kCreateParams[] = {
    {"id", T::KInt32, kRequired, "", "ID of the VLAN."},
    {"subnet-gateway", T::KString, 0, "", kGatewayHelp},
    {"subnet-ip", T::KString, 0, "", kSubnetIpHelp},
    {"subnet-mask-ip4", T::KString, 0, "", kMaskIp4Help},
    {"subnet-mask-bits", T::KInt32, 0, "", kMaskBitsHelp},
    {"vlan-ips", T::KStringSlice, 0, "", "Comma separated list of VLAN IP addresses."},
    Fills("Hostname", {"hostname", T::KString, 0, "", kHostnameHelp}),
    {"add-vlan-ips-to-cluster-partition", T::KBool, kHidden, "true", kPartitionHelp},
    {"interface-name", T::KString, kHidden, "", kIfaceNameHelp},
    {"interface-group", T::KString, 0, "", kGroupHelp},
    Fills("VlanName", {"vlan-name", T::KString, 0, "", kVlanNameHelp}),
    {"family", T::KInt32, 0, "1", kFamilyHelp},
    {"apps-ips", T::KStringSlice, 0, "", "Comma separated list of VLAN IP addresses for Apps."},
    {"ecmp-enabled", T::KBool, 0, "false", "When set, ECMP will be enabled in the vlan."},
};

// The empty default of all-tenant-access differs from the "false" of remove-hostname: when the
// word is absent, GetBoolPtr returns nothing for the first and false for the second.
constexpr ParamRow kUpdateParams[] = {
    {"subnet-gateway", T::KString, 0, "", kGatewayHelp},
    {"subnet-ip", T::KString, kRequired, "", kSubnetIpHelp},
    {"subnet-mask-ip4", T::KString, 0, "", kMaskIp4Help},
    {"subnet-mask-bits", T::KInt32, 0, "", kMaskBitsHelp},
    {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},
    Fills("VlanName", {"vlan-name", T::KString, 0, "", kVlanNameHelp}),
    {"add-ips", T::KStringSlice, 0, "", "Comma separated list of IPs to add to the VLAN."},
    {"remove-ips", T::KStringSlice, 0, "", "Comma separated list of VLAN IP addresses to remove from the VLAN."},
    Fills("Hostname", {"hostname", T::KString, 0, "", kHostnameHelp}),
    {"remove-hostname", T::KBool, 0, "false", "Whether to remove the configured Hostname for the VLAN IPs."},
    {"add-vlan-ips-to-cluster-partition", T::KBool, kHidden, "true", kPartitionHelp},
    {"family", T::KInt32, 0, "1", kFamilyHelp},
    {"add-apps-ips", T::KStringSlice, 0, "", "Comma separated list of IPs to add to the VLAN for Rindle Apps."},
    {"pool-name", T::KString, 0, "", "To group the follower IPs to a pool."},
    {"all-tenant-access", T::KBool, kHidden, "", "To specify whether to allow all tenant access on the vlan."},
};
// Each rule lists parameter names, separated by commas, that must match names in kUpdateParams.
// Rules count which names were given and ignore their values: hostname=h with
// remove-hostname=false counts two and is refused, although the flag is false. Defaults are not
// counted either, so the "false" default of remove-hostname never clashes with hostname.
constexpr RuleRow kUpdateRules[] = {
    {R::KAtMostOne, "subnet-mask-ip4,subnet-mask-bits", ""},
    {R::KAtMostOne, "add-ips,remove-ips", ""},
    {R::KAtMostOne, "hostname,remove-hostname", ""},
    {R::KAtLeastOne,
     "subnet-gateway,subnet-ip,subnet-mask-bits,subnet-mask-ip4,add-ips,remove-ips,hostname,remove-hostname", ""},
};

// dns-zone-vips is required even when the call only adds or removes resolved vips. No rule ties
// the last two rows, so one call may carry both.
constexpr ParamRow kUpdateZoneParams[] = {
    {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},
    {"dns-zone-name", T::KString, kRequired, "", kZoneNameHelp},
    {"dns-zone-vips", T::KStringSlice, kRequired, "", kZoneVipsHelp},
    {"add-resolved-vips", T::KStringSlice, 0, "", "To add resolved vips to the zone."},
    {"remove-resolved-vips", T::KStringSlice, 0, "", "To remove resolved vips from the zone."},
};

constexpr ParamRow kRemoveZonesParams[] = {
    {"dns-zone-names", T::KStringSlice, kRequired, "", kGroupHelp},
    {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},
};

// The same three required rows open kUpdateZoneParams; a change to a name or type here likely
// belongs there too.
constexpr ParamRow kAddZoneParams[] = {
    {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},
    {"dns-zone-name", T::KString, kRequired, "", kZoneNameHelp},
    {"dns-zone-vips", T::KStringSlice, kRequired, "", kZoneVipsHelp},
};

// A row ties an operation's name and short name to its handler, parameters and rules. Empty braces
// mean none: list declares no parameters, so "list x=1" is refused with "Unrecognized param: x
// found." The zone operations have an empty short name and are reached by their full name.
constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To get the VLANs for the Cluster.", GetClusterVlans, {}, {}},
    {"", "delete", "rm", false, "To remove a VLAN from the Cluster.", RemoveClusterVlan, kDeleteParams, {}},
    {"", "create", "add", false, "To add a VLAN for the Cluster.", CreateClusterVlan, kCreateParams, {}},
    {"", "update", "edit", false, "To edit a VLAN for the Cluster.", UpdateClusterVlan, kUpdateParams, kUpdateRules},
    {"", "update-dns-zone", "", false, "To update dns zone for a VLAN interfacein the Cluster.",
     UpdateClusterVlanDnsZone, kUpdateZoneParams, {}},
    {"", "remove-dns-zones", "", false, "To remove dns zone for a VLAN interfacein the Cluster.",
     RemoveClusterVlanDnsZones, kRemoveZonesParams, {}},
    {"", "add-dns-zone", "", false, "To add a dns zone name and vips mappingfor a VLAN interface in the Cluster.",
     AddClusterVlanDnsZone, kAddZoneParams, {}},
};

// Like the rows it refers to, the table lives for the whole run, so what BuildEntity returns may
// go on referring to it.
constexpr EntityTable kVlan = {"vlan", "", "To run any Vlan related operations.", false, kOps};

}  // namespace

context::Entity RegisterVlanCommands() { return BuildEntity(kVlan); }

}  // namespace quelby::cli::commands
