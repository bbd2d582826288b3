// The node entity's table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/node_executors.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr ParamRow kListParams[] = {
    {"ids", T::KInt64Slice, 0, "", "Comma separated list of Node IDs."},
    {"cluster-partition-ids", T::KInt64Slice, 0, "", "Comma separated list of Cluster Partition IDs."},
    {"include-marked-for-removal", T::KBool, 0, "false", "Include the nodes which have been marked for removal."},
    {"include-only-unassigned-nodes", T::KBool, 0, "false",
     "Include only the nodes which have not been assigned to any Cluster."},
    {"show-stats", T::KBool, 0, "false", "To display the computed statistics."},
    {"show-system-disks", T::KBool, 0, "false", "To display the system disks details."},
};
constexpr ParamRow kUpdateParams[] = {
    {"id", T::KInt64, kRequired, "", "ID of a Node."},
    {"chassis-name", T::KString, 0, "", "Name of the chassis for the Node."},
    // Only a given value changes the stored flag: a chassis-name alone keeps it.
    Fills("InMaintenanceMode",
          {"maintenance-mode", T::KBool, kHidden | kGivenOnly, "false",
           "Move node in maintenance mode.In maintenance mode, no data traffic will be scheduled on the node."}),
};
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "chassis-name,maintenance-mode", ""},
};
constexpr ParamRow kDeleteParams[] = {
    {"id", T::KInt64, kRequired, "", "ID of a Node."},
    {"is-offline", T::KBool, kHidden, "false",
     "Bool to denote that the removal node is down or offline Be careful while setting, if set the removal might not "
     "be cancelled."},
    {"cancel", T::KBool, kHidden, "false", "Cancel graceful node removal."},
    {"validate-only", T::KBool, kHidden, "false", "Bool to indicate API to return pre-check validations."},
};
constexpr RuleRow kDeleteRules[] = {
    {R::KMutualExclusion, "is-offline", "cancel"},
};
constexpr ParamRow kResetParams[] = {
    {"force", T::KBool, kHidden, "false", "Force delete operation irrespective of current Node state."},
};
constexpr ParamRow kUploadParams[] = {
    {"software-version", T::KString, 0, "", "Software version of the package."},
    {"software-pkg-url", T::KString, 0, "", "URL where Tarvex Software package is available."},
    {"software-pkg-file-path", T::KString, 0, "", "Local file path where the Tarvex Software package is available."},
    {"software-pkg-md5", T::KString, 0, "", "MD5 Hash of the software package to be uploaded to the Node."},
    {"cancel", T::KBool, 0, "false", "Cancel any ongoing package upload."},
};
constexpr RuleRow kUploadRules[] = {
    {R::KExactlyOne, "software-pkg-url,software-pkg-file-path,cancel", ""},
};
constexpr ParamRow kDeletePackagesParams[] = {
    {"package-names", T::KStringSlice, kRequired, "", "Comma separated list of package names to delete."},
};
constexpr ParamRow kUpgradeParams[] = {
    {"target-version", T::KString, kRequired, "", "Target software version to be used for upgrade."},
    {"force", T::KBool, kHidden, "false",
     "Forces the upgrade, even if the current version is incompatible with the requested target version. Not "
     "allowed if cluster is already setup."},
    {"node-ids", T::KInt64Slice, kHidden, "", "Comma separated list of Node IDs."},
    {"self", T::KBool, kHidden, "true", "To upgrade self."},
    {"all-free-nodes", T::KBool, kHidden, "false", "To upgrade all available free nodes in the network."},
};
constexpr RuleRow kUpgradeRules[] = {
    {R::KMutualExclusion, "node-ids", "all-free-nodes"},
};
constexpr ParamRow kNetworkParams[] = {
    {"node-ids", T::KInt64Slice, kRequired, "", "Comma separated list of Node IDs."},
    {"node-ips", T::KStringSlice, kRequired, "", "Comma separated list of Node IP addresses (IPv4 or IPv6)."},
    {"node-ipmi-ips", T::KStringSlice, 0, "", "Comma separated list of Node IPMI IP addresses (IPv4 only)."},
    {"subnet-gateway", T::KString, kRequired, "", "Subnet gateway for the Cluster."},
    {"subnet-mask", T::KString, kRequired, "",
     "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."},
    {"ipmi-username", T::KString, 0, "", "IPMI username for the Cluster."},
    {"ipmi-password", T::KString, kSecure, "", "IPMI password for the Cluster."},
    {"ipmi-subnet-gateway", T::KString, 0, "", "IPMI Subnet gateway."},
    {"ipmi-subnet-mask", T::KString, 0, "",
     "IPMI Subnet mask should be either in CIDR prefix or in dotted decimal for IPv4."},
    {"bonding-mode", T::KString, 0, "",
     "Bonding mode to use when bonding the NICs. Modes 1 (active-backup) and 4 (802.3ad) are supported. Mode 4 may "
     "require switch configuration. In cluster, the services need to be stopped before changing on primary "
     "interface group."},
    {"mtu", T::KInt32, kHidden, "", "MTU for the interfaces."},
};
constexpr ParamRow kIdentifyParams[] = {
    {"cluster-id", T::KInt64, kRequired, "", "ID of the Cluster."},
    {"id", T::KInt64, kRequired, "", "ID of a Node."},
    {"identify", T::KBool, kRequired, "false", "Flag to toggle identification LED status."},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the Node details.", ListNodes, kListParams, {}},
    {"", "update", "edit", true, "To update editable information of a Node.", UpdateNode, kUpdateParams,
     kUpdateRules},
    {"", "delete", "rm", false, "To mark the Node for removal.", MarkNodeForRemoval, kDeleteParams, kDeleteRules},
    {"", "reset-to-factory", "", true, "To reset Node to factory state.", MarkNodeforCleanup, kResetParams, {}},
    {"", "upload-package", "upload-pkg", false, "To upload a software package to the Node.", UploadPackageToNode,
     kUploadParams, kUploadRules},
    {"", "list-packages", "ls-pkgs", false, "To list the available Tarvex software packages on a Node.",
     ListPackagesOnNode, {}, {}},
    {"", "status", "", false, "To get the status of the Node.", GetNodeStatus, {}, {}},
    {"", "discover-free-nodes", "ls-free-nodes", false, "To list the free nodes.", DiscoverFreeNodes, {}, {}},
    {"", "delete-packages", "rm-pkgs", true, "To delete the specified packages from the current Node.",
     DeletePackagesFromNode, kDeletePackagesParams, {}},
    {"", "upgrade", "", true, "To upgrade the software version on a Node.", NodeUpgrade, kUpgradeParams,
     kUpgradeRules},
    {"", "configure-network", "", false, "To configure network on nodes before cluster is created.", NetworkBringup,
     kNetworkParams, {}},
    {"", "identify", "ident", false, "To identify a node in a chassis.", NodeIdentify, kIdentifyParams, {}},
    {"", "full-info", "", false, "To get whole info of the node.", GetNodeInfo, {}, {}},
};

constexpr EntityTable kNode{"node", "", "To run any Node related operations.", false, kOps};

}  // namespace

context::Entity RegisterNodeCommands() { return BuildEntity(kNode); }

}  // namespace quelby::cli::commands
