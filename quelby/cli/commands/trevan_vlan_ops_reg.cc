// The wyv-vlan entity: VLANs of the tenant network gateway and the switches
// of its components.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/trevan_vlan.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr char kGroupHelp[] = "Name of a network interface group.";
constexpr char kTenantHelp[] = "To specify id of the tenant owning a resource.";
constexpr char kTypeHelp[] = "This specifies the type of Trevan Vlan. Type can be EXTERNAL/INTERNAL.";
constexpr char kStateHelp[] = "This specifies the state of Trevan VLAN. State can be UNKNOWN/ACTIVE/DISABLED/DELETING.";

constexpr ParamRow kTenantParams[] = {
    Fills("TenantIds", {"tenant-ids", T::KStringSlice, kRequired, "", "To specify multiple tenant ids."})};
constexpr ParamRow kGetParams[] = {{"vlan-interface-group", T::KString, kRequired, "", kGroupHelp}};
constexpr ParamRow kDeleteParams[] = {
    {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},
    Fills("TenantId", {"tenant-id", T::KString, 0, "", kTenantHelp}),
};

// create and update declare the same parameters (create requires three),
// which fill the TrevanConfig; only create sends the id.
#define TREVAN_VLAN_PARAMS(CREATE_ONLY, ID_FIELD)                                                                \
  {"vlan-interface-group", T::KString, kRequired, "", kGroupHelp},                                               \
      Fills(ID_FIELD, {"id", T::KInt32, 0, "", "ID of the VLAN."}),                                              \
      Fills("TenantId", {"tenant-id", T::KString, 0, "", kTenantHelp}),                                          \
      Fills("Type", {"type", T::KString, CREATE_ONLY, "", kTypeHelp}),                                          \
      Fills("State", {"state", T::KString, 0, "", kStateHelp}),                                                  \
      Fills("Subnet.Gateway", {"subnet-gateway", T::KString, 0, "", "Subnet gateway for the Cluster."}),         \
      Fills("Subnet.IpCidr", {"subnet-ip-cidr", T::KString, CREATE_ONLY, "", "Subnet IP CIDR"}),                 \
      Fills("Subnet.NetmaskIp4",                                                                                 \
            {"subnet-mask-ip4", T::KString, 0, "", "Subnet mask for IPv4 type subnet of the Cluster."}),         \
      Fills("Subnet.NetmaskBits", {"subnet-mask-bits", T::KInt32, 0, "", "Subnet mask bits for the Cluster."}),  \
      Fills("Subnet.IpAddresses", {"vlan-ips", T::KStringSlice, 0, "", "Comma separated list of VLAN IP addresses."}),   \
      Fills("Description", {"desc", T::KString, 0, "", "Description."}),                                         \
      Fills("VlanName", {"vlan-name", T::KString, 0, "", "VLAN Name for vlan-id created"}),                      \
      Fills("Mtu", {"mtu", T::KInt32, 0, "", "MTU for the interfaces."}),

constexpr ParamRow kCreateParams[] = {TREVAN_VLAN_PARAMS(kRequired, "VlanTag")};
constexpr ParamRow kUpdateParams[] = {TREVAN_VLAN_PARAMS(0, "")};
#undef TREVAN_VLAN_PARAMS

constexpr OpRow kOps[] = {
    {"", "tenant-enable", "", false,
     "This enables tenant-facing components of Internal Trevan for the provided tenant ids",
     EnableTenantInternalTrevan, kTenantParams, {}},
    {"", "tenant-disable", "", false,
     "This disables tenant-facing components of Internal Trevan for the provided tenant ids",
     DisableTenantInternalTrevan, kTenantParams, {}},
    {"", "cluster-enable", "", false, "This enables node-facing components of Internal Trevan for the cluster",
     EnableClusterInternalTrevan, {}, {}},
    {"", "cluster-disable", "", false, "This disables node-facing components of Internal Trevan for the cluster",
     DisableClusterInternalTrevan, {}, {}},
    {"", "get", "get", false, "To get Trevan VLAN for given IfaceGroupName for the cluster",
     GetTrevanVlanByIfaceGroupName, kGetParams, {}},
    {"", "list", "ls", false, "To get Trevan VLANs for the cluster", GetTrevanVlans, {}, {}},
    {"", "delete", "rm", false, "To remove a Trevan VLAN from the cluster", RemoveTrevanVlan, kDeleteParams, {}},
    {"", "create", "add", false, "To add a Trevan VLAN for the cluster", CreateTrevanVlan, kCreateParams, {}},
    {"", "update", "edit", false, "To update a Trevan VLAN for the cluster", UpdateTrevanVlan, kUpdateParams, {}},
};

constexpr EntityTable kTrevanVlan = {"wyv-vlan", "", "To run any Trevan Vlan related operations.", false, kOps};

}  // namespace

context::Entity RegisterTrevanVlanCommands() { return BuildEntity(kTrevanVlan); }

}  // namespace quelby::cli::commands
