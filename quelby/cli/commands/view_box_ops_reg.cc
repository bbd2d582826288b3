// The storage-domain operation table, registered under storage-domain (sd)
// and under the older, hidden view-box (vb).
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/view_box_executors.h"
#include "quelby/cli/converters/converters.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kDowntierDelayHelp[] =
    "Comma separated downtiering thresholds in seconds for the storage tiers. You can get the list of the storage "
    "tiers by running \"cluster ls-io-tier\" command.";
constexpr char kSmbPermissionHelp[] =
    "Clients from this subnet can mount using SMB protocol. This can be kDisabled, kReadOnly, kReadWrite.";
constexpr char kNfsPermissionHelp[] =
    "Clients from this subnet can mount using NFS protocol. This can be kDisabled, kReadOnly, kReadWrite.";
constexpr char kS3PermissionHelp[] =
    "Clients from this subnet can access using S3 protocol. This can be kDisabled, kReadOnly, kReadWrite.";
constexpr char kRootSquashHelp[] =
    "Clients from this subnet can mount as root on NFS. This can be Disabled, ReadOnly, ReadWrite.";

// The storage policy, quota, target and mapping rows create and update
// share; each names the field of create's record and of update's.
constexpr ParamRow kPolicyParams[] = {
    Fills("CreateStorageDomainParam:StoragePolicy.DeduplicationParams.InlineEnabled ViewBox:StoragePolicy.InlineDeduplicate",
          {"inline-dedup-enabled", T::KBool, 0, "",
     "Flag to turn on/off inline deduplication. This parameter will have no effect, unless deduplication is enabled."}),
    Fills("CreateStorageDomainParam:StoragePolicy.CompressionParams.InlineEnabled ViewBox:StoragePolicy.InlineCompress",
          {"inline-compress-enabled", T::KBool, 0, "",
     "Flag to turn on/off inline compression.If deduplication is done inline, then it is recommended that "
     "compression should also be done inline. Also, this parameter will have no effect unless compression is "
     "enabled."}),
    {"compression", T::KString, 0, "", "Level of compression to use. Values are low or off."},
    Fills("CreateStorageDomainParam:StoragePolicy.NumDiskFailuresTolerated ViewBox:StoragePolicy.NumFailuresTolerated",
          {"num-failures", T::KInt32, 0, "",
     "Disk fault tolerance factor for this storage domain. Specifies maximum number of disk faults tolerated."}),
    Fills("CreateStorageDomainParam:StoragePolicy.NumNodeFailuresTolerated ViewBox:StoragePolicy.NumNodeFailuresTolerated",
          {"num-node-failures-tolerated", T::KInt32, 0, "",
     "Node fault tolerance factor for this storage domain. Specifies maximum number of node faults tolerated."}),
    {"erasure-coding-enabled", T::KBool, 0, "", "To enable erasure coding."},
    {"inline-erasure-coding", T::KBool, 0, "", "Whether erasure coding should be done inline."},
    {"ec-num-failures", T::KInt32, 0, "", "Number of failures to tolerate for erasure coding."},
    {"ec-num-data", T::KInt32, 0, "", "Number of data stripes for erasure coding."},
    {"quota", T::KInt64, 0, "", "Maximum allowed quota in GiB. Set -1 to remove the value."},
    {"quota-alert-limit", T::KInt64, 0, "",
     "Threshold in GiB, over which an alert will be sent. Set -1 to remove the value."},
    {"default-view-quota", T::KInt64, 0, "",
     "Default quota in GiB for views created in the Storage Domain. Set -1 to remove the value."},
    {"default-view-quota-alert-limit", T::KInt64, 0, "",
     "Default alerting threshold in GiB for views created in the Storage Domain. Set -1 to remove the value."},
    {"default-user-quota", T::KInt64, 0, "", "Default user quota in GiB for this Storage Domain."},
    {"default-user-quota-alert-limit", T::KInt64, 0, "", "Default user quota limit in GiB for this Storage Domain."},
    {"default-user-quota-alert-threshold-percentage", T::KInt64, 0, "",
     "Default user quota threshold alert percentage for this Storage Domain."},
    {"vault-id", T::KInt64, 0, "", "ID of the Vault."},
    {"vault-name", T::KString, 0, "", "Name of the Vault."},
    Fills("CreateStorageDomainParam:S3BucketsEnabled ViewBox:S3BucketsAllowed",
          {"s3-buckets-allowed", T::KBool, 0, "", "Whether creation of S3 bucket is allowed in the Storage Domain."}),
    Fills("CreateStorageDomainParam:AdDomainName", {"active-directory-domain-name", T::KString, 0, "",
     "The active directory domain this view box should be mapped to. Users from this active directory will be given "
     "permission to view contents in this storage domain, when accessing through SMB."}),
    Fills("CreateStorageDomainParam:LdapProviderID", {"ldap-id", T::KInt64, 0, "", "Id of the LDAP provider."}),
    Fills("CreateStorageDomainParam:StoragePolicy.AppMarkerDetectionEnabled ViewBox:StoragePolicy.AppMarkerDetection",
          {"app-marker-detection", T::KBool, 0, "", "Whether to support app marker detection."}),
    Fills("CreateStorageDomainParam:BlobBrickSizeBytes ViewBox:UpdatedBrickSize",
          {"brick-size", T::KInt32, 0, "", "Brick size in bytes used to create blobs."}),
};
constexpr char kDedupHelp[] =
    "Flag to turn on/off post-processing deduplication. Deduplication is on by default. Inline deduplication cannot "
    "be turned on, if post-processing deduplication is off.";
// id and name: the storage domain an operation works on.
constexpr ParamRow kIdOrNameParams[] = {
    {"id", T::KInt64, 0, "", "ID of a Storage Domain."},
    {"name", T::KString, 0, "", "Name of the Storage Domain."},
};

constexpr ParamRow kCreateOwnParams[] = {
    Fills("Name", {"name", T::KString, kRequired, "", "Name of the Storage Domain."}),
    {"cluster-partition-id", T::KInt64, 0, "", "ID of a Cluster Partition."},
    {"cluster-partition-name", T::KString, 0, "", "Name of a Cluster Partition."},
    Fills("StoragePolicy.DeduplicationParams.Enabled", {"dedup-enabled", T::KBool, 0, "true", kDedupHelp}),
    Fills("StoragePolicy.DeduplicationCompressionDelaySecs",
          {"dedup-delay-secs", T::KInt32, kHidden, "",
           "Delay in seconds before the post-processing deduplication starts."}),
    Fills("TreatFileSyncAsDataSync",
          {"file-sync-as-data-sync", T::KBool, kHidden, "", "Whether to treat file sync (fsync) as data sync."}),
    {"downtier-delay-threshold-secs", T::KInt64Slice, kHidden, "", kDowntierDelayHelp},
    {"encryption-enabled", T::KBool, 0, "",
     "Flag to turn on encryption. If encryption is on, it cannot be turned off later."},
    {"ec-delay-secs", T::KInt32, kHidden, "", "Delay in seconds before the post-processing erasure coding starts."},
    {"subnet-ip", T::KString, 0, "", "Subnet IP for the Cluster."},
    {"subnet-mask-ip4", T::KString, 0, "", "Subnet mask for IPv4 type subnet of the Cluster."},
    {"subnet-mask-bits", T::KInt32, 0, "", "Subnet mask bits for the Cluster."},
    {"subnet-nfs-root-squash", T::KBool, 0, "", kRootSquashHelp},
    {"subnet-smb-permission", T::KString, 0, "", kSmbPermissionHelp},
    {"subnet-nfs-permission", T::KString, 0, "", kNfsPermissionHelp},
    {"subnet-s3-permission", T::KString, 0, "", kS3PermissionHelp},
};
constexpr auto kCreateParams = JoinRows(kCreateOwnParams, kPolicyParams);
constexpr RuleRow kCreateRules[] = {
    {R::KExactlyOne, "cluster-partition-id,cluster-partition-name", ""},
    {R::KAtMostOne, "vault-id,vault-name", ""},
    {R::KAtMostOne, "default-user-quota-alert-limit,default-user-quota-alert-threshold-percentage", ""},
    {R::KIfThisThenThat, "default-user-quota-alert-threshold-percentage", "default-user-quota"},
    {R::KMutualInclusion, "num-failures,num-node-failures-tolerated", ""},
};

constexpr ParamRow kListParams[] = {
    Fills("Ids", {"ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."}),
    Fills("Names", {"names", T::KStringSlice, 0, "", "Comma separated names of the Storage Domains."}),
    Fills("IncludeMarkedForRemoval",
          {"include-marked-for-removal", T::KBool, 0, "false",
           "Include the nodes which have been marked for removal."}),
    Fills("IncludeHidden",
          {"include-internal", T::KBool, kHidden, "false", "To include internal Storage Domains in the list."}),
    Fills("ClusterPartitionIds", {"cluster-partition-ids", T::KInt64Slice, 0, "", "Comma separated list of IDs."}),
    Fills("FetchStats", {"show-stats", T::KBool, 0, "false", "To display the computed statistics."}),
};

constexpr ParamRow kUpdateOwnParams[] = {
    Fills("Name", {"new-name", T::KString, 0, "", "New name of the Storage Domain to update."}),
    Fills("StoragePolicy.DeduplicationEnabled", {"dedup-enabled", T::KBool, 0, "", kDedupHelp}),
    {"remove-active-directory-domain-mapping", T::KBool, 0, "",
     "Removes the current mapping between this storage domain to the Active Directory domain it is currently mapped "
     "to."},
    {"remove-ldap-provider-mapping", T::KBool, 0, "",
     "Removes the current mapping between this storage domain to the LDAP provider it is currently mapped to."},
};
constexpr auto kUpdateParams = JoinRows(kIdOrNameParams, kUpdateOwnParams, kPolicyParams);
constexpr RuleRow kUpdateRules[] = {
    {R::KExactlyOne, "id,name", ""},
    {R::KAtMostOne, "vault-id,vault-name", ""},
    {R::KAtMostOne, "default-user-quota-alert-limit,default-user-quota-alert-threshold-percentage", ""},
    {R::KAtMostOne, "active-directory-domain-name,remove-active-directory-domain-mapping", ""},
    {R::KAtMostOne, "ldap-id,remove-ldap-provider-mapping", ""},
    {R::KMutualInclusion, "num-failures,num-node-failures-tolerated", ""},
};

constexpr ParamRow kUpdateHiddenOwnParams[] = {
    Fills("TreatFileSyncAsDataSync",
          {"file-sync-as-data-sync", T::KBool, 0, "", "Whether to treat file sync (fsync) as data sync."}),
    {"downtier-delay-threshold-secs", T::KInt32Slice, 0, "", kDowntierDelayHelp},
    Fills("CloudDownWaterfallThresholdPct", {"downtier-percent-thresholds", T::KInt32, 0, "",
     "Specifies downtiering usage percent threshold for this storage domain."}),
    {"dedup-delay-secs", T::KInt64, 0, "", "Delay in seconds before the post-processing deduplication starts."},
};
constexpr auto kUpdateHiddenParams = JoinRows(kIdOrNameParams, kUpdateHiddenOwnParams);
constexpr RuleRow kUpdateHiddenRules[] = {
    {R::KExactlyOne, "id,name", ""},
    {R::KAtLeastOne, "file-sync-as-data-sync,downtier-delay-threshold-secs,downtier-percent-thresholds,dedup-delay-secs",
     ""},
};

// The new whitelist entry's fields; an unknown permission is refused first
// (UnknownSubnetPermission).
constexpr auto kAccessByName = ByName<converters::DisplayStringToProtocolAccessLevel>;
constexpr ParamRow kAddSubnetOwnParams[] = {
    Fills("Ip", {"subnet-ip", T::KString, kRequired, "", "Subnet IP for the Cluster."}),
    Fills("NetmaskIp4", {"subnet-mask", T::KString, kRequired, "",
                         "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."}),
    Fills("Description", {"desc", T::KString, 0, "", "Description."}),
    Fills("NfsRootSquash", {"subnet-nfs-root-squash", T::KBool, 0, "", kRootSquashHelp}),
    FillsEnum("SmbAccess", kAccessByName, {"subnet-smb-permission", T::KString, 0, "", kSmbPermissionHelp}),
    FillsEnum("NfsAccess", kAccessByName, {"subnet-nfs-permission", T::KString, 0, "", kNfsPermissionHelp}),
    FillsEnum("S3Access", kAccessByName, {"subnet-s3-permission", T::KString, 0, "", kS3PermissionHelp}),
};
constexpr auto kAddSubnetParams = JoinRows(kIdOrNameParams, kAddSubnetOwnParams);
constexpr ParamRow kSubnetIpParam[] = {{"subnet-ip", T::KString, kRequired, "", "Subnet IP for the Cluster."}};
constexpr auto kRemoveSubnetParams = JoinRows(kIdOrNameParams, kSubnetIpParam);
constexpr RuleRow kAtLeastIdOrName[] = {{R::KAtLeastOne, "id,name", ""}};
constexpr RuleRow kExactlyIdOrName[] = {{R::KExactlyOne, "id,name", ""}};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create a new Storage Domain.", CreateViewBox, kCreateParams, kCreateRules},
    {"", "list", "ls", false, "To list Storage Domain details.", ListViewBoxes, kListParams, {}},
    {"", "update", "edit", false, "To update editable information of a Storage Domain.", UpdateViewBox,
     kUpdateParams, kUpdateRules},
    {"", "add-subnet-to-whitelist", "add-st-wl", false, "To add a subnet to a view's subnet whitelist",
     AddSubnetToViewBoxWhitelist, kAddSubnetParams, kAtLeastIdOrName},
    {"", "remove-subnet-from-whitelist", "rm-st-wl", false, "To remove a subnet from a view's subnet whitelist",
     RemoveSubnetFromViewBoxWhitelist, kRemoveSubnetParams, kAtLeastIdOrName},
    {"", "get-subnet-whitelist", "ls-st-wl", false, "To get a view's subnet whitelist", GetViewBoxSubnetWhitelist,
     kIdOrNameParams, kAtLeastIdOrName},
    {"", "update-hidden", "edit-hidden", true, "To update hidden parameters of a Storage Domain.", UpdateViewBox,
     kUpdateHiddenParams, kUpdateHiddenRules},
    {"", "delete", "rm", true, "To mark the Storage Domain for removal.", MarkViewBoxForRemoval, kIdOrNameParams,
     kExactlyIdOrName},
};

constexpr EntityTable kStorageDomainTable{"storage-domain", "sd", "To run any Storage Domain related operations.",
                                          false, kOps};
constexpr EntityTable kViewBoxTable{"view-box", "vb", "To run any Domain related operations.", true, kOps};

}  // namespace

const EntityTable& StorageDomainEntityTable() { return kStorageDomainTable; }

context::Entity RegisterStorageDomainCommands() { return BuildEntity(kStorageDomainTable); }
context::Entity RegisterViewBoxCommands() { return BuildEntity(kViewBoxTable); }

}  // namespace quelby::cli::commands
