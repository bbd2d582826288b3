// The view entity as one table: every operation with its parameters and
// rules, in the order the entity lists them.
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/view.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// create and update share most settings; each lists its own in its order.
// The view settings that create and update both take.
constexpr ParamRow kViewSettingParams[] = {
    Fills("Name", {"name", T::KString, kRequired, "",
     "Name of the View."}),
    Fills("Category", {"view-category", T::KString, 0, "",
     "Category of the View. Valid values are 'BackupTarget', 'FileServices' and 'ObjectServices'. If category is not defined by user then by default 'FileServices' is selected."}),
    Fills("Description", {"view-description", T::KString, 0, "",
     "Description of the View."}),
    {"disable-inline-dedup", T::KBool, 0, "",
     "Disable the inline dedup for the View. You can only turn off inline dedup for the View, if it is on for the containing Storage Domain."},
    {"qos-policy", T::KString, 0, "",
     "QoS Policy of the View. For example, it can be 'Backup Target High', 'Backup Target Low', 'Backup Target SSD', 'TestAndDev High', 'TestAndDev Low', 'Filer High', 'Filer Low', 'Backup Target Auto' etc."},
    {"protocol", T::KStringSlice, 0, "",
     "Array of protocols for the view. Valid values are NFS, NFS4, SMB, S3 and Swift and are specified in a comma separated string. Default if not mentioned during view creation will be taken as NFS, SMB and S3(Read-only)"},
    {"protocol-mode", T::KStringSlice, 0, "",
     "Array of mode for protocols in the view. Valid values are ReadOnly (or 'r') and ReadWrite (or 'w') and are specified in a comma separated string. Number of items in the string should be equal to items in 'protocol' options or should be empty. Empty denotes that all protocols will be taken as ReadWrite mode."},
    {"quota-inherit", T::KBool, 0, "",
     "Whether to inherit quota from Storage Domain. The default value of this parameter is set to true."},
    {"quota", T::KInt64, 0, "",
     "Maximum allowed quota in GiB. Set -1 to remove the value."},
    {"quota-alert-limit", T::KInt64, 0, "",
     "Threshold in GiB, over which an alert will be sent. Set -1 to remove the value."},
    Fills("EnableMinion", {"enable-minion", T::KBool, 0, "",
     "Enable minion feature for the view."}),
    Fills("EnableFilerAuditLogging", {"filer-audit-enabled", T::KBool, 0, "",
     "Whether to enable Filer Audit Logs."}),
    Fills("SecurityMode", {"security-style", T::KString, 0, "",
     "Set security style in the View. This can be Native, Unified, Ntfs."}),
    Fills("SmbConfig.EnableSmbViewDiscovery", {"enable-smb-view-discovery", T::KBool, 0, "",
     "Enable View disoverability in SMB."}),
    Fills("NfsConfig.EnableNfsViewDiscovery", {"enable-nfs-view-discovery", T::KBool, 0, "",
     "Enable View disoverability in NFS."}),
    Fills("NfsConfig.EnableNfsKerberosAuthentication", {"enable-nfs-kerberos-authentication", T::KBool, 0, "",
     "Enable kerberos authentication in NFS."}),
    Fills("NfsConfig.EnableNfsKerberosIntegrity", {"enable-nfs-kerberos-integrity", T::KBool, 0, "",
     "Enable kerberos integrity in NFS."}),
    Fills("NfsConfig.EnableNfsKerberosPrivacy", {"enable-nfs-kerberos-privacy", T::KBool, 0, "",
     "Enable kerberos privacy in NFS."}),
    Fills("NfsConfig.EnableNfsUnixAuthentication", {"enable-nfs-unix-authentication", T::KBool, 0, "",
     "Enable unix authentication in NFS."}),
    Fills("EnableOfflineCaching", {"enable-offline-caching", T::KBool, 0, "",
     "Enable offline file caching of this view."}),
    Fills("SmbConfig.EnableSmbOplock", {"enable-smb-oplock", T::KBool, 0, "",
     "Whether to enable SMB oplock. If enabled, a client will be able to cache data locally."}),
    Fills("SmbConfig.EnableFastDurableHandle", {"enable-fast-durable-handle", T::KBool, 0, "",
     "Whether to enable fast durable handle. If set to true, view open handle will be kept in memory, which results in a higher performance. But the handles cannot be recovered if the node or service crashes."}),
    {"file-extension-filter-blacklist", T::KString, kAllowEmpty, "",
     "Creates a blacklist to disallow certain file extensions."},
    {"file-extension-filter-whitelist", T::KString, kAllowEmpty, "",
     "Creates a whitelist to only allow certain file extensions."},
    {"file-lock-protocol", T::KString, 0, "",
     "Sets the file locking protocol. Possible values are: 'read-only', 'set-atime'."},
    {"file-autolock-after-idle-duration", T::KString, 0, "",
     "Specify the duration to lock a file that has not been accessed or modified (ie. has been idle) for a certain duration of time. For example: 2Y3M1D for 2 years, 3 months and 1 day. Do not set if it is required to disable auto lock."},
    {"file-lock-expiry-date", T::KTime, 0, "",
     "Specify a definite timestamp in \"YYYY-MM-DDTHH:MM\" format for retaining the file."},
    {"file-lock-mode", T::KString, 0, "",
     "Specify the mode of file lock. Possible values are: 'compliance' (default value) and 'enterprise'."},
    {"file-lock-max-retention-duration", T::KString, 0, "",
     "Specify a maximum duration for which any file in this view can be retained for. For example: 2Y3M1D for 2 years, 3 months and 1 day. Set to forever if the required retention duration is forever."},
    {"file-lock-default-retention-duration", T::KString, 0, "",
     "Specify a default retention duration for files in this view, if file lock is enabled for this view. Set to forever if the required default retention period is forever. For example: 2Y3M1D for 2 years, 3 months and 1 day."},
    {"file-lock-min-retention-duration", T::KString, 0, "",
     "Specify a minimum retention duration after a file gets locked. The file cannot be modified or deleted during this timeframe. For example: 2Y3M1D for 2 years, 3 months and 1 day. Set forever if the required retention duration is forever."},
    Fills("TenantID", {"tenant-id", T::KString, 0, "",
     "To specify id of the tenant owning a resource."}),
    {"enable-antivirus", T::KBool, 0, "",
     "Enable antivirus scan on this view. If enabled, at least one of \"enable-scan-on-access\" or \"enable-scan-on-close\" should also be enabled."},
    {"enable-scan-on-access", T::KBool, 0, "",
     "Enable antivirus scan when view is accessed."},
    {"enable-scan-on-close", T::KBool, 0, "",
     "Enable antivirus scan when view is closed."},
    Fills("SwiftConfig.SwiftProjectName", {"project-name", T::KString, 0, "",
     "The Keystone project name."}),
    Fills("SwiftConfig.SwiftProjectDomain", {"project-domain", T::KString, 0, "",
     "The Keystone project domain."}),
    {"enable-pinning", T::KBool, 0, "",
     "Enable pinning on this view. If enabled, the chunk files accessed from this view will be pinned to SSD tier."},
    {"pin-time-secs", T::KInt64, 0, "",
     "Pin the chunk files accessed from this view to SSD tier for this long. By default, we pin the chunk files indefinitely."},
    Fills("EnableMetadataAccelerator", {"enable-metadata-accelerator", T::KBool, kHidden, "",
     "Specifies if metadata  accelerator should be enabled for this view. It is enabled by default  for views created with FileServices category."}),
};

// Settings that only create takes, or takes with another default. A row wrapped in Fills names the
// record field its value goes to; a plain row is bound to no field. The storage domain can be
// named in four ways, two of them hidden spellings that repeat the visible ones, and kCreateRules
// lets just one through. The three switches with the default "false" state a value for a new view
// even when the user gives none.
constexpr ParamRow kCreateOwnParams[] = {
    {"view-box-id", T::KInt64, kHidden, "",
     "ID of a Storage Domain."},
    {"storage-domain-id", T::KInt64, 0, "",
     "ID of a Storage Domain."},
    {"view-box-name", T::KString, kHidden, "",
     "Name of the Storage Domain."},
    {"storage-domain-name", T::KString, 0, "",
     "Name of the Storage Domain."},
    Fills("SmbConfig.EnableSmbAccessBasedEnumeration", {"smb-access-based-enumeration", T::KBool, 0, "false",
     "Enable Access Based Enumeration for SMB"}),
    Fills("CaseInsensitiveNamesEnabled", {"allow-case-insensitive", T::KBool, 0, "false",
     "Whether to allow case insensitive names for files and directories."}),
    Fills("S3FolderSupportEnabled", {"enable-s3-folder-support", T::KBool, 0, "false",
     "Whether to allow s3 folder support feature on the View."}),
    Fills("SmbConfig.EnableSmbEncryption", {"enable-smb-encryption", T::KBool, 0, "",
     "Enable SMB encryption on this view alias."}),
    Fills("ObjectServicesMappingConfig", {"s3-key-mapping-type", T::KString, 0, "",
     "Specifies the type of S3 key mapping config. Possible values are 'Random','Short','Long','Hierarchical' and 'ObjectId'."}),
    Fills("EnableLiveIndexing", {"enable-live-indexing", T::KBool, 0, "",
     "Enable live indexing feature for the view."}),
    Fills("SwiftConfig.SwiftUsername", {"user-name", T::KString, 0, "",
     "The Keystone user name."}),
    Fills("SwiftConfig.SwiftUserDomain", {"user-domain", T::KString, 0, "",
     "The Keystone user domain."}),
};
// Joined at compile time from the create-only rows and the shared ones. A parameter added to
// kViewSettingParams therefore appears in update too, and a name must not stand in both parts, or
// the operation would list it twice.
constexpr auto kCreateParams = JoinRows(kCreateOwnParams, kViewSettingParams);

// Settings that only update takes. Access based enumeration has a row here as well as in the
// create table because the defaults differ: here it is empty, so a parameter left out is not given
// a false that could be taken for a change. The prefix GetViewsURL: on include-internal names a
// different record, the query that looks the view up, and not the view being edited. The clear
// switches are parameters of their own, so one value of the file lock can be dropped without
// giving any other setting.
constexpr ParamRow kUpdateOwnParams[] = {
    Fills("SmbConfig.EnableSmbAccessBasedEnumeration", {"smb-access-based-enumeration", T::KBool, 0, "",
     "Enable Access Based Enumeration for SMB"}),
    {"use-file-extension-filter", T::KBool, 0, "",
     "Enables or Disables the existing filter on file extensions for the view."},
    Fills("GetViewsURL:IncludeInternalViews", {"include-internal", T::KBool, kHidden, "",
     "Include internal Tarvex Views."}),
    {"clear-expiry-timestamp", T::KBool, 0, "",
     "Clears the expiry timestamp from the file lock config of the view."},
    {"clear-max-retention-time", T::KBool, 0, "",
     "Clears the max retention duration from the file lock config of the view."},
    {"clear-min-retention-time", T::KBool, 0, "",
     "Clears the min retention duration from the file lock config of the view."},
    {"clear-auto-lock", T::KBool, 0, "",
     "Clears the Auto Lock duration from the file lock config of the view."},
};
// The name is the one required row and comes from the shared part; the rest is optional, and
// kUpdateRules sees to it that something besides the name is given.
constexpr auto kUpdateParams = JoinRows(kUpdateOwnParams, kViewSettingParams);

// A new view needs one storage domain, given by id or by name: none is refused, and so are
// storage-domain-id and storage-domain-name together, even if they mean the same domain. An
// extension filter is either a blacklist or a whitelist, and may be left out. The rule texts are
// comma separated without blanks and must spell the parameters as the tables do.
constexpr RuleRow kCreateRules[] = {
    {R::KExactlyOne, "view-box-id,view-box-name,storage-domain-id,storage-domain-name", ""},
    {R::KAtMostOne, "file-extension-filter-blacklist,file-extension-filter-whitelist", ""},
};

// The first rule refuses an update that changes nothing. It leaves out name and include-internal,
// which only find the view, and also protocol-mode, pin-time-secs and the two scan switches, so
// each of those needs another setting beside it. For example, pin-time-secs alone is refused, but
// passes together with enable-pinning. A new setting must be added to this list if it is to count
// as a change by itself. The second rule keeps switching the existing filter apart from giving a
// new list.
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne,
     "view-description,view-category,disable-inline-dedup,qos-policy,smb-access-based-enumeration,quota-inherit,"
     "quota,quota-alert-limit,enable-minion,filer-audit-enabled,protocol,security-style,enable-smb-view-discovery,"
     "enable-nfs-view-discovery,enable-nfs-kerberos-authentication,enable-nfs-kerberos-integrity,"
     "enable-nfs-kerberos-privacy,enable-nfs-unix-authentication,use-file-extension-filter,"
     "file-extension-filter-whitelist,file-extension-filter-blacklist,file-lock-protocol,"
     "file-autolock-after-idle-duration,file-lock-default-retention-duration,file-lock-max-retention-duration,"
     "file-lock-min-retention-duration,file-lock-expiry-date,clear-auto-lock,clear-expiry-timestamp,"
     "clear-min-retention-time,clear-max-retention-time,tenant-id,enable-antivirus,enable-offline-caching,"
     "file-lock-mode,enable-smb-oplock,enable-fast-durable-handle,project-name,project-domain,enable-pinning,"
     "enable-metadata-accelerator",
     ""},
    {R::KAtMostOne, "use-file-extension-filter,file-extension-filter-whitelist,file-extension-filter-blacklist", ""},
};

// A help text, not a view's name; it serves rows called name as well as rows called view-name.
constexpr char kViewName[] = "Name of the View.";
// Shared by the view listing and the two connection listings, whose names parameter takes a list.
constexpr char kViewNames[] = "Comma separated list of View names.";
// For the list and whitelist operations. The update table spells the same sentence out in its own
// row, so a change of wording has to be made there too.
constexpr char kIncludeInternal[] = "Include internal Tarvex Views.";
// Used by clone. The qos-policy row of the shared settings holds the same words as a literal, so
// the two have to be edited together to stay alike.
constexpr char kQosPolicyHelp[] =
    "QoS Policy of the View. For example, it can be 'Backup Target High', 'Backup Target Low', 'Backup Target SSD', "
    "'TestAndDev High', 'TestAndDev Low', 'Filer High', 'Filer Low', 'Backup Target Auto' etc.";
// Used by clone, with the same words standing in the shared disable-inline-dedup row.
constexpr char kDedupHelp[] =
    "Disable the inline dedup for the View. You can only turn off inline dedup for the View, if it is on for the "
    "containing Storage Domain.";
// Serves both creating and deleting an alias, so it describes the alias and not the action.
constexpr char kAliasHelp[] = "Alias for the view. It allows a path inside the View to be mounted using the Alias name.";
// Shared by create-alias and the two file lock operations.
constexpr char kViewPathHelp[] = "Full path of the directory inside a view.";
// Goes with the cookie below: the lock listing and the file open listing both offer the pair for
// reading a long result in parts.
constexpr char kPageCountHelp[] = "Limit the number of entries in the command output.";
// The text comes from an earlier output of the same listing and is to be handed back unchanged, as
// its content means nothing to the user.
constexpr char kCookieHelp[] =
    "Opaque string returned in a previous command output to get the next set of entries in the output.";
// For the NLM lock operations. The path starts below the NFS mount path, unlike the SMB text that
// follows, so the two must not be swapped.
constexpr char kNfsFilePathHelp[] = "File path relative to the NFS mount path.";
// For listing and closing SMB file opens, where the path starts below the SMB mount path.
constexpr char kSmbFilePathHelp[] = "File path of an SMB file relative to the SMB mount path.";
// Used by lock-file. The view setting of the same parameter name carries these words as a literal
// in the shared table.
constexpr char kExpiryDateHelp[] =
    "Specify a definite timestamp in \"YYYY-MM-DDTHH:MM\" format for retaining the file.";
// The failover operations take the view by its id and not by name, unlike most operations of this
// entity.
constexpr char kViewIdHelp[] = "Specifies the view id.";

// The rows with Fills go straight into the listing query. The four storage domain rows are plain,
// because two spellings lead to one field and ListViews picks the one that was given. The position
// for paging is not offered as a parameter: ListViews sets MaxViewID itself and goes through the
// pages until the end.
constexpr ParamRow kListParams[] = {
    Fills("ViewNames", {"names", T::KStringSlice, kNonNilList, "", kViewNames}),
    Fills("ViewIds", {"ids", T::KInt64Slice, 0, "", "Comma separated list of View ids."}),
    {"storage-domain-ids", T::KInt64Slice, 0, "", "Comma separated list of Storage Domain IDs."},
    {"view-box-ids", T::KInt64Slice, kHidden, "", "Comma separated list of Storage Domain IDs."},
    {"storage-domain-names", T::KStringSlice, 0, "", "Comma separated names of the Storage Domains."},
    {"view-box-names", T::KStringSlice, kHidden, "", "Comma separated names of the Storage Domains."},
    Fills("IncludeInternalViews", {"include-internal", T::KBool, kHidden, "", kIncludeInternal}),
};
// Covers ids and names together, so a listing is narrowed by one kind only. The rule also matters
// to ListViews, which reads view-box-ids only when storage-domain-ids is absent: with both given,
// the hidden one would be dropped without a word. Giving none is fine and leaves the storage
// domains unrestricted.
constexpr RuleRow kListRules[] = {
    {R::KAtMostOne, "view-box-ids,storage-domain-ids,view-box-names,storage-domain-names", ""},
};

// Neither row fills a record. RenameView puts name into the query that selects the view and hands
// new-name over as a separate argument, so binding both to one record would not fit the call.
constexpr ParamRow kRenameParams[] = {
    {"name", T::KString, kRequired, "", kViewName},
    {"new-name", T::KString, kRequired, "", "New Name of the View."},
};

// For operations that need nothing but the view's name, which are delete and
// activate-saved-aliases. A parameter added here reaches both of them.
constexpr ParamRow kNameParams[] = {
    {"name", T::KString, kRequired, "", kViewName},
};

// Here name is the new view and source-view-name the existing one. The dotted paths lead into the
// nested UpdateViewParam of the clone request; the one for qos-policy passes through Qos, which
// CloneView creates before it fills the request. The dedup switch is plain because CloneView
// builds the override record only when the switch was given. The kepsafe duration is in
// microseconds, so one day is 86400000000.
constexpr ParamRow kCloneParams[] = {
    Fills("SourceViewName", {"source-view-name", T::KString, kRequired, "", "Name of the source View to be cloned."}),
    Fills("CloneViewName", {"name", T::KString, kRequired, "", "Name of the cloned View."}),
    Fills("UpdateViewParam.Description", {"view-description", T::KString, 0, "", "Description of the View."}),
    {"disable-inline-dedup", T::KBool, 0, "", kDedupHelp},
    Fills("UpdateViewParam.Qos.PrincipalName", {"qos-policy", T::KString, 0, "", kQosPolicyHelp}),
    Fills("KepSafeExpiryUsecs",
          {"kepsafe-expiry-usecs", T::KInt64, 0, "",
           "Kepsafe duration in microseconds of the cloned view, the cloned view can only be deleted by a Data "
           "Security Officer until the kepsafe expires."}),
};

// Both views must be named in full words, source and target, since the contents of the target are
// replaced. Neither parameter is called plain name, which would leave open which side it means.
constexpr ParamRow kOverwriteParams[] = {
    Fills("SourceViewName",
          {"source-view-name", T::KString, kRequired, "", "Name of the Source View to copy contents from."}),
    Fills("TargetViewName",
          {"target-view-name", T::KString, kRequired, "", "Name of the Target View to be overwritten."}),
};

// The destination comes in two parts, the parent directory and the name of the directory to be
// made in it. To copy /View1/a to /View2/b/c, the parent is /View2/b and the name is c. The view
// is part of the paths, so there is no separate view name, and source and destination may lie in
// different views.
constexpr ParamRow kCloneDirectoryParams[] = {
    Fills("SourceDirectoryPath",
          {"source-directory-path", T::KString, kRequired, "",
           "The full path of the source directory in the View to clone (or recursively copy) from. Path must include "
           "the View name e.g. /View1/Path."}),
    Fills("DestinationParentDirectoryPath",
          {"destination-directory-path", T::KString, kRequired, "",
           "The directory path of the destination directory where the cloned new directory will be created. Path must "
           "include the View name e.g. /View1/Path."}),
    Fills("DestinationDirectoryName",
          {"destination-directory-name", T::KString, kRequired, "",
           "The name of the new directory that is created in the specified destination directory when the contents of "
           "the source directory is cloned. The new directory must not exist."}),
};

// Separate from the unlock table only for its help text; the parameter itself is the same. The
// lock state is no parameter, as LockView and UnlockView each pass their own fixed value to
// SetViewLock.
constexpr ParamRow kLockParams[] = {
    {"name", T::KString, kRequired, "", "Specifies the name of the view to lock."},
};
constexpr ParamRow kUnlockParams[] = {
    {"name", T::KString, kRequired, "", "Specifies the name of the view to unlock."},
};

// One operation both allows and forbids the mount, according to enable. The switch is required so
// that leaving it out is an error and is not read as false, which would forbid the mount unasked.
constexpr ParamRow kAllowMountParams[] = {
    Fills("ViewName", {"name", T::KString, kRequired, "", kViewName}),
    Fills("AllowMountOnWindows",
          {"enable", T::KBool, kRequired, "",
           "To allow/disallow the mount path of the View to be mounted on windows machines using NFS protocol."}),
};

// All three are required: the alias, the view it belongs to, and the directory inside that view.
// Share permissions are not offered here, because CreateViewAlias puts them in itself.
constexpr ParamRow kCreateAliasParams[] = {
    Fills("AliasName", {"alias", T::KString, kRequired, "", kAliasHelp}),
    Fills("ViewName", {"view-name", T::KString, kRequired, "", kViewName}),
    Fills("ViewPath", {"view-path", T::KString, kRequired, "", kViewPathHelp}),
};
// The alias alone identifies what to delete; no view name is asked for. The row is plain, since
// DeleteViewAlias passes the text on directly without a record.
constexpr ParamRow kDeleteAliasParams[] = {
    {"alias", T::KString, kRequired, "", kAliasHelp},
};

// Reading the whitelist means looking the view up, so include-internal is bound to the lookup
// query by its GetViewsURL: prefix. In the list operation the same field has no prefix, because
// there the query is the record being filled.
constexpr ParamRow kGetWhitelistParams[] = {
    {"name", T::KString, kRequired, "", kViewName},
    Fills("GetViewsURL:IncludeInternalViews", {"include-internal", T::KBool, kHidden, "", kIncludeInternal}),
};

// Two records are served by one table: the unprefixed fields belong to the new subnet, the
// prefixed one to the query that finds the view. The mask is required but plain, because its
// target depends on the address: updateViewSubnetWhitelist sends "64" for fd00:: to NetmaskBits
// and a dotted mask for an IPv4 address to NetmaskIp4. The squash row shows no default, yet the
// command uses kAllSquash when it is left out.
constexpr ParamRow kAddWhitelistParams[] = {
    {"name", T::KString, kRequired, "", kViewName},
    Fills("IP", {"subnet-ip", T::KString, kRequired, "", "Subnet IP for the Cluster."}),
    {"subnet-mask", T::KString, kRequired, "",
     "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."},
    Fills("Description", {"desc", T::KString, 0, "", "Description."}),
    Fills("NfsSquash", {"subnet-nfs-squash", T::KString, 0, "",
     "Clients from this subnet can mount as root or all or none on NFS. This can be kNone, kRootSquash, kAllSquash."}),
    Fills("SmbAccess", {"subnet-smb-permission", T::KString, 0, "",
     "Clients from this subnet can mount using SMB protocol. This can be kDisabled, kReadOnly, kReadWrite."}),
    Fills("NfsAccess", {"subnet-nfs-permission", T::KString, 0, "",
     "Clients from this subnet can mount using NFS protocol. This can be kDisabled, kReadOnly, kReadWrite."}),
    Fills("S3Access", {"subnet-s3-permission", T::KString, 0, "",
     "Clients from this subnet can access using S3 protocol. This can be kDisabled, kReadOnly, kReadWrite."}),
    Fills("GetViewsURL:IncludeInternalViews", {"include-internal", T::KBool, kHidden, "", kIncludeInternal}),
};

// Here subnet-ip is not required, unlike in the add table, since clear-all is the other way to say
// what goes. It is also plain: the text is only compared with the entries of the list and no
// subnet record is built from it.
constexpr ParamRow kRemoveWhitelistParams[] = {
    {"name", T::KString, kRequired, "", kViewName},
    {"clear-all", T::KBool, 0, "", "Set this field to true to clear all subnet white list."},
    {"subnet-ip", T::KString, 0, "", "Subnet IP for the Cluster."},
    Fills("GetViewsURL:IncludeInternalViews", {"include-internal", T::KBool, kHidden, "", kIncludeInternal}),
};
// Guards the two cases that updateViewSubnetWhitelist would otherwise let pass. With neither
// parameter it would write the view back unchanged, and with both it would follow subnet-ip, which
// it tests first, and leave the other entries in place.
constexpr RuleRow kRemoveWhitelistRules[] = {
    {R::KExactlyOne, "clear-all,subnet-ip", ""},
};

// Unlike the SMB table below, names is bound to no record field here, so the two tables cannot
// simply be merged. It is optional.
constexpr ParamRow kNfsConnectionsParams[] = {
    {"names", T::KStringSlice, 0, "", kViewNames},
};
// Both rows fill a record directly. The names row carries kNonNilList, as the one of the view
// listing does, and include-sid works but stays hidden.
constexpr ParamRow kSmbConnectionsParams[] = {
    Fills("ViewNames", {"names", T::KStringSlice, kNonNilList, "", kViewNames}),
    Fills("IncludeSid", {"include-sid", T::KBool, kHidden, "", "Include list of sids in the result."}),
};

// Nothing is required, so the view, the file and the paging can be given in any combination. A
// long listing is continued by repeating the command with the cookie from the output before. The
// verbose switch is plain, as it changes how much is shown and is no part of the request; its
// default is a stated "false".
constexpr ParamRow kListNlmLocksParams[] = {
    Fills("ViewName", {"name", T::KString, 0, "", kViewName}),
    Fills("FilePath", {"file-path", T::KString, 0, "", kNfsFilePathHelp}),
    Fills("PageCount", {"page-count", T::KInt32, 0, "", kPageCountHelp}),
    Fills("Cookie", {"cookie", T::KString, 0, "", kCookieHelp}),
    {"verbose", T::KBool, 0, "false", "If set to true, more information is displayed."},
};
// Clearing needs the client's id, whereas the listing above works without any parameter. The view
// and the file are optional. No paging rows are needed, as nothing is listed.
constexpr ParamRow kClearNlmLocksParams[] = {
    Fills("ClientId", {"client-id", T::KString, kRequired, "", "Id of a NFS client holding one or more NLM locks."}),
    Fills("ViewName", {"name", T::KString, 0, "", kViewName}),
    Fills("FilePath", {"file-path", T::KString, 0, "", kNfsFilePathHelp}),
};

// The same filters and paging as for NLM locks, but with the path counted from the SMB mount path
// and without a verbose switch.
constexpr ParamRow kListSmbFileOpensParams[] = {
    Fills("ViewName", {"name", T::KString, 0, "", kViewName}),
    Fills("FilePath", {"file-path", T::KString, 0, "", kSmbFilePathHelp}),
    Fills("PageCount", {"page-count", T::KInt32, 0, "", kPageCountHelp}),
    Fills("Cookie", {"cookie", T::KString, 0, "", kCookieHelp}),
};
// Everything is required here that the listing leaves optional, so a close always names its view
// and file. The open id has to be given too: -1 stands for all opens of that file, and because the
// row is required, closing all of them takes an explicit -1 and cannot come from forgetting the
// id.
constexpr ParamRow kCloseSmbFileOpenParams[] = {
    Fills("ViewName", {"name", T::KString, kRequired, "", kViewName}),
    Fills("FilePath", {"file-path", T::KString, kRequired, "", kSmbFilePathHelp}),
    Fills("OpenId",
          {"open-id", T::KInt64, kRequired, "",
           "Open id of an active SMB file open. To close all the active file opens, set value to -1."}),
};

// Path is bound to a record field while view-name is not, so a command using this table has to
// read the view name by itself. Both are required, as a path alone does not tell the view.
constexpr ParamRow kFileLockStatusParams[] = {
    {"view-name", T::KString, kRequired, "", kViewName},
    Fills("Path", {"view-path", T::KString, kRequired, "", kViewPathHelp}),
};
// The rows of the status table plus an expiry date. The date is optional and plain; being of type
// KTime, it is given in the form shown in its help text, such as 2030-01-31T12:00.
constexpr ParamRow kLockFileParams[] = {
    {"view-name", T::KString, kRequired, "", kViewName},
    Fills("Path", {"view-path", T::KString, kRequired, "", kViewPathHelp}),
    {"file-lock-expiry-date", T::KTime, 0, "", kExpiryDateHelp},
};

// The three types do not map one to one onto the request: CreateViewFailover turns both Planned
// and Finalize into a planned failover, with the step Prepare for the first and Finalize for the
// second. The table requires some text but does not check which, and the spelling is case
// sensitive: "planned" matches none of the three and leaves the type unset in the request.
constexpr ParamRow kFailoverParams[] = {
    {"id", T::KInt64, kRequired, "", kViewIdHelp},
    {"type", T::KString, kRequired, "",
     "Specifies the view failover type. Type can be one of 'Planned', 'Unplanned' and 'Finalize'."},
};
// Shared by cancel-failover and list-failover. Both work on the view's id, so no failover id has
// to be looked up first.
constexpr ParamRow kViewIdParams[] = {
    {"id", T::KInt64, kRequired, "", kViewIdHelp},
};

// Ties each operation to its function, parameters and rules. The functions read plain parameters
// by their text, so renaming one means changing the table, the function and any rule that lists
// it. After the name comes a short form, as in list and ls, which is empty where there is none. An
// operation without rules has {} at the end; required parameters are marked in the parameter
// tables and need no rule. Because the entity lists operations in this order, moving a row changes
// what the user sees.
constexpr OpRow kViewOps[] = {
    {"", "create", "add", false, "To create a new View.", CreateView, kCreateParams, kCreateRules},
    {"", "update", "edit", false, "To update an existing View.", UpdateView, kUpdateParams, kUpdateRules},
    {"", "list", "ls", false, "To list View details.", ListViews, kListParams, kListRules},
    {"", "rename", "ren", false, "To rename a view.", RenameView, kRenameParams, {}},
    {"", "delete", "rm", false, "To delete an existing View.", DeleteView, kNameParams, {}},
    {"", "clone", "", false, "To clone a View from an existing View.", CloneView, kCloneParams, {}},
    {"", "overwrite", "", false, "To overwrite a target view with contents of source view.", OverwriteView,
     kOverwriteParams, {}},
    {"", "clone-directory", "", false,
     "To clone (or recursively copy) the contents of a directory from a source path to a destination path in the "
     "same View or a different View.",
     CloneDirectory, kCloneDirectoryParams, {}},
    {"", "lock", "", false, "To lock a View. A locked view cannot be modified or deleted.", LockView, kLockParams, {}},
    {"", "unlock", "", false, "To unlock a View.", UnlockView, kUnlockParams, {}},
    {"", "allow-mount-on-windows", "", false, "Allow mount path of the View to be mounted on windows machines.",
     AllowMountOnWindows, kAllowMountParams, {}},
    {"", "create-alias", "", false, "To create a View Alias.", CreateViewAlias, kCreateAliasParams, {}},
    {"", "delete-alias", "", false, "To delete a View Alias.", DeleteViewAlias, kDeleteAliasParams, {}},
    {"", "get-subnet-whitelist", "ls-st-wl", false, "To get a view's subnet whitelist", GetViewSubnetWhitelist,
     kGetWhitelistParams, {}},
    {"", "add-subnet-to-whitelist", "add-st-wl", false, "To add a subnet to a view's subnet whitelist",
     AddSubnetToViewWhitelist, kAddWhitelistParams, {}},
    {"", "remove-subnet-from-whitelist", "rm-st-wl", false, "To remove a subnet from a view's subnet whitelist",
     RemoveSubnetFromViewWhitelist, kRemoveWhitelistParams, kRemoveWhitelistRules},
    {"", "list-nfs-connections", "ls-nfs-con", false, "To list the active NFS connections for views.",
     ListNfsConnections, kNfsConnectionsParams, {}},
    {"", "list-smb-connections", "ls-smb-con", false, "To list the active SMB connections for views.",
     ListSmbConnections, kSmbConnectionsParams, {}},
    {"", "list-nlm-locks", "ls-nl", false, "To list the acquired NLM locks.", ListNlmLocks, kListNlmLocksParams, {}},
    {"", "clear-nlm-locks", "clear-nl", true, "To clear NLM locks of a client.", ClearNlmLocks, kClearNlmLocksParams,
     {}},
    {"", "list-smb-file-opens", "ls-sfo", false, "To list the active SMB file opens for views.", ListSmbFileOpens,
     kListSmbFileOpensParams, {}},
    {"", "close-smb-file-open", "close-sfo", true, "To close an active SMB file open, or all opens of a file.",
     CloseSmbFileOpen, kCloseSmbFileOpenParams, {}},
    {"", "get-file-lock-status", "", false, "Fetches the lock details of a file in a view.", GetFileLockStatus,
     kFileLockStatusParams, {}},
    {"", "lock-file", "", false, "Locks a file in a view.", CreateFileLock, kLockFileParams, {}},
    {"", "activate-saved-aliases", "", false, "Activates the saved aliases of a cloned view.", ActivateViewAliases,
     kNameParams, {}},
    {"", "failover", "", false, "This command will initiate a failover on the specified view.", CreateViewFailover,
     kFailoverParams, {}},
    {"", "cancel-failover", "", false, "This command will cancel an in-progress failover on the specified view.",
     CancelViewFailover, kViewIdParams, {}},
    {"", "list-failover", "", false, "This command will list all failovers on the specified view.", ListViewFailover,
     kViewIdParams, {}},
};

// Puts the operations under the name view. The table is constant data built at compile time, so it
// can be read at any point of start-up without caring about the order in which other files are
// initialised.
constexpr EntityTable kViewEntity = {"view", "", "To run any View related operations.", false, kViewOps};

}  // namespace

// Hands out a reference to the constant table, which lives as long as the program, so callers may
// keep it and have nothing to free.
const EntityTable& ViewEntityTable() { return kViewEntity; }

// Builds the entity from the same table that ViewEntityTable returns, so the commands and any
// reader of the table agree without a second list to maintain.
context::Entity RegisterViewCommands() { return BuildEntity(kViewEntity); }

}  // namespace quelby::cli::commands
