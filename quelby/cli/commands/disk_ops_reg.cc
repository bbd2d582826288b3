// The disk entity's operations, parameters and rules.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/disk.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kClusterIdHelp[] = "ID of the Cluster.";
constexpr char kDiskIdHelp[] = "ID of the Disk.";

constexpr ParamRow kListParams[] = {
    Fills("IdList", {"ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."}),
    Fills("NodeIdList", {"node-ids", T::KInt64Slice, 0, "", "Comma separated list of Node IDs."}),
    Fills("IncludeMarkedForRemoval",
          {"include-marked-for-removal", T::KBool, 0, "false", "Include the nodes which have been marked for removal."}),
    Fills("FetchStats", {"show-stats", T::KBool, 0, "false", "To display the computed statistics."}),
    {"sum-disk-reservations", T::KBool, 0, "false",
     "To sum the disk reservations by different components across all the disks."},
    Fills("FetchDiskUsage",
          {"fetch-disk-usage-details", T::KBool, 0, "false", "Enable/Disable display of disk usage details."}),
    Fills("OnlyReadyForRemoval",
          {"only-ready-for-removal", T::KBool, 0, "false", "Display disks which are ready for removal."}),
};
constexpr RuleRow kListRules[] = {{R::KAtMostOne, "include-marked-for-removal,only-ready-for-removal", ""}};

constexpr ParamRow kUpdateParams[] = {
    Fills("Id", {"id", T::KInt64, kRequired, "", kDiskIdHelp}),
    Fills("MaxPhysicalCapacityBytes", {"max-capacity", T::KInt64, 0, "", "Max physical capacity of the disk."}),
    Fills("MaxUsableCapacityBytes", {"usable-capacity", T::KInt64, 0, "", "Max usable capacity of the disk."}),
};
constexpr RuleRow kUpdateRules[] = {{R::KAtLeastOne, "max-capacity,usable-capacity", ""}};

constexpr ParamRow kZorrelParams[] = {
    {"size-in-gigabytes", T::KInt64, kRequired, "",
     "To specify the new disk reservation size in gigabytes (GiB) for Zorrel."},
};

constexpr ParamRow kRemoveParams[] = {
    Fills("Id", {"disk-id", T::KInt64, kRequired, "", kDiskIdHelp}),
    {"cancel", T::KBool, 0, "false", "To cancel the disk removal."},
    Fills("ValidateOnly",
          {"validate-only", T::KBool, kHidden, "false", "Bool to indicate API to return pre-check validations."}),
};

constexpr ParamRow kMarkOfflineParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"disk-id", T::KInt64, kRequired, "", kDiskIdHelp},
    {"offline", T::KBool, 0, "true", "Flag to toggle offline status of the disk. The default value is true."},
};

constexpr ParamRow kForgetParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"disk-id", T::KInt64, kRequired, "", kDiskIdHelp},
    {"disk-serial", T::KString, 0, "", "Serial of the Disk."},
};

constexpr ParamRow kDiscoverParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"node-id", T::KInt64, 0, "", "ID of a Node."},
};

constexpr ParamRow kAssimilateParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    Fills("NodeId", {"node-id", T::KInt64, 0, "", "ID of the Node to which the Disk is attached."}),
    Fills("DiskSerials", {"disk-serials", T::KStringSlice, 0, "", "Comma separated list of disk serials."}),
    Fills("DiskPaths", {"disk-paths", T::KStringSlice, kHidden, "", "Comma separated list of disk paths."}),
    Fills("IsMetadata", {"is-metadata", T::KBool, kHidden, "", "To indicate a metadata disk"}),
};
constexpr RuleRow kAssimilateRules[] = {{R::KAtLeastOne, "cluster-id,node-id", ""}};

constexpr ParamRow kIdentifyParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"disk-id", T::KInt64, 0, "", kDiskIdHelp},
    {"node-id", T::KInt64, kHidden, "", "ID of a Node."},
    {"disk-serial", T::KString, kHidden, "", "Serial of the Disk."},
    {"identify", T::KBool, kRequired, "true", "Flag to toggle identification LED status."},
};
constexpr RuleRow kIdentifyRules[] = {{R::KExactlyOne, "disk-id,node-id", ""}};

constexpr ParamRow kExtendParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"node-id", T::KInt64, kRequired, "", "ID of the Node with the Disk(s) to extend."},
};

constexpr ParamRow kInventoryParams[] = {
    {"cluster-id", T::KInt64, 0, "", kClusterIdHelp},
    {"node-id", T::KInt64, 0, "", "ID of a Node."},
};

constexpr OpRow kDiskOps[] = {
    {"", "list", "ls", false, "To list the disk details.", ListDisks, kListParams, kListRules},
    {"", "update", "edit", true, "To update editable information of a disk.", UpdateDisk, kUpdateParams,
     kUpdateRules},
    {"", "update-zorrel-reservation", "edit-zorrel-resv", true, "To update the Disk reservation space for Zorrel.",
     UpdateZorrelDiskReservation, kZorrelParams, {}},
    {"", "remove", "rem", true, "To mark the disk for graceful removal or cancel the disk removal.",
     MarkDiskForRemoval, kRemoveParams, {}},
    {"", "mark-offline", "", true, "To mark the Disk as offline.", DiskMarkOffline, kMarkOfflineParams, {}},
    {"", "forget", "", true, "To remove the Disk configuration from the Cluster configuration.", DiskForget,
     kForgetParams, {}},
    {"", "discover-free-disks", "ls-free-disks", true, "To discover newly added Disks on a Node or in a Cluster.",
     DiskDiscover, kDiscoverParams, {}},
    {"", "assimilate", "", true,
     "To assimilate newly added Disks into the Cluster. If the node ID is not specified, new disks discovered on "
     "all the nodes in the cluster will be assimilated.",
     DiskAssimilate, kAssimilateParams, kAssimilateRules},
    {"", "identify", "ident", false,
     "To identify a disk on a node. Either a disk ID in the cluster, or a disk serial and the ID of the node that "
     "the disk is attached to need to be specified",
     DiskIdentify, kIdentifyParams, kIdentifyRules},
    {"", "extend", "", true, "To extend the data partitions of disks on a node to use any unallocated disk space.",
     DiskExtend, kExtendParams, {}},
    {"", "inventory", "", true, "To list the inventory.", DiskInventory, kInventoryParams, {}},
};

constexpr EntityTable kDisk = {"disk", "", "To run any Disk related operations.", false, kDiskOps};

}  // namespace

const EntityTable& DiskEntityTable() { return kDisk; }

context::Entity RegisterDiskCommands() { return BuildEntity(kDisk); }

}  // namespace quelby::cli::commands
