#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/nfsshare.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kDataVipsHelp[] = "Data VIPs for mounting NFS shares.";
constexpr char kNamesHelp[] = "Comma separated list of NFS share names.";
constexpr char kIpHelp[] = "Management ip address of remote storage.";
constexpr char kTokenHelp[] = "Api token of the management server of remote storage.";
constexpr char kIdHelp[] = "The id of registered remote storage.";

constexpr ParamRow kListParams[] = {
    {"cluster-id", T::KInt64, 0, "", "ID of the Cluster."},
};
constexpr ParamRow kConfigureParams[] = {
    {"available-capacity", T::KInt64, kRequired, "", "Total available capacity for creating NFS shares."},
    {"data-vips", T::KStringSlice, kRequired, "", kDataVipsHelp},
};
constexpr ParamRow kMountParams[] = {
    {"node-id", T::KInt64, 0, "", "ID of the Node to which the NFS share is mounted."},
    {"nfs-share-names", T::KStringSlice, kRequired, "", kNamesHelp},
    {"data-vips", T::KStringSlice, kRequired, "", kDataVipsHelp},
    {"storage-tier", T::KString, kRequired, "",
     "Storage Tier to be assigned to the NFS share. It can be 'PCIeSSD', 'SATA-SSD' or 'SATA-HDD'."},
};
constexpr ParamRow kMigrateParams[] = {
    {"disk-id", T::KInt64, kRequired, "", "ID of the Disk."},
    {"node-id", T::KInt64, kRequired, "", "ID of the Node to which the NFS share is migrated."},
};
constexpr ParamRow kSnapshotParams[] = {
    {"cluster-id", T::KInt64, 0, "",
     "ID of the Cluster to take snapshot of all NFS shares that belong to the cluster."},
    {"node-id", T::KInt64, 0, "", "ID of the Node to take snapshot of all NFS shares that belong to the node."},
    {"nfs-share-names", T::KStringSlice, 0, "", kNamesHelp},
    {"suffix", T::KString, 0, "", "Suffix to add to the snapshot name."},
};
constexpr RuleRow kSnapshotRules[] = {{R::KExactlyOne, "cluster-id,node-id,nfs-share-names", ""}};
constexpr ParamRow kUpdateDataVipsParams[] = {
    {"data-vips", T::KStringSlice, 0, "", kDataVipsHelp},
};
constexpr ParamRow kRegisterParams[] = {
    Fills("FlashBladeRegistrationInfo:IP", {"ip", T::KString, kRequired, "", kIpHelp}),
    Fills("FlashBladeRegistrationInfo:APIToken", {"api-token", T::KString, kRequired | kSecure, "", kTokenHelp}),
};
constexpr ParamRow kUpdateParams[] = {
    {"id", T::KInt64, kRequired, "", kIdHelp},
    Fills("FlashBladeRegistrationInfo:IP", {"ip", T::KString, kRequired, "", kIpHelp}),
    Fills("FlashBladeRegistrationInfo:APIToken", {"api-token", T::KString, kRequired | kSecure, "", kTokenHelp}),
};
constexpr ParamRow kDeleteParams[] = {
    {"id", T::KInt64, kRequired, "", kIdHelp},
};

constexpr OpRow kNfsShareOps[] = {
    {"", "list", "", false, "To list all NFS shares in the cluster.", NfsShareList, kListParams, {}},
    {"", "configure", "", false,
     "To configure NFS shares on the NFS server and mount them to all node in the cluster.", NfsShareConfigure,
     kConfigureParams, {}},
    {"", "mount", "", false,
     "To mount NFS shares to a node in the cluster. If the node ID is not specified, the NFS shares will be "
     "distributed and mounted to all nodes in the cluster.",
     NfsShareMount, kMountParams, {}},
    {"", "migrate", "", false, "To migrate a NFS share to a different node in the cluster.", NfsShareMigrate,
     kMigrateParams, {}},
    {"", "create-snapshot", "", false, "To create snapshots of NFS shares on the NFS server.",
     NfsShareSnapshotCreate, kSnapshotParams, kSnapshotRules},
    {"", "update-data-vips", "", false,
     "To update the registered FlashBlade data VIPs and use these data VIPs to remount all NFS shares.",
     NfsShareUpdateDataVip, kUpdateDataVipsParams, {}},
    {"", "register-remote-storage", "", false, "To register/add a new remote storage.", RegisterRemoteStorage,
     kRegisterParams, {}},
    {"", "list-remote-storages", "", false, "To list registered remote storages.", ListRemoteStorages, {}, {}},
    {"", "update-remote-storage", "", false, "To update info of a registeredremote storage.", UpdateRemoteStorage,
     kUpdateParams, {}},
    {"", "delete-remote-storage", "", false, "To unregister/remove a registeredremote storage.",
     DeleteRemoteStorage, kDeleteParams, {}},
};

constexpr EntityTable kNfsShareEntity = {"nfs-share", "", "To run any NFS share related operations.", false,
                                         kNfsShareOps};

}  // namespace

context::Entity RegisterNfsShareCommands() { return BuildEntity(kNfsShareEntity); }

}  // namespace quelby::cli::commands
