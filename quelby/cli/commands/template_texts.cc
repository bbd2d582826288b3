// The texts of the output templates. Fixed templates come first, then the
// composites, joined from the texts above them. Every text is made on its
// first use, so the program's start builds none. A template whose text is
// empty comes with the commands that print it.
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

// ---- Fixed templates and fragments ------------------------------------------------

const TemplateText KCreateClusterDetailsTemplate =
    R"({{printf "%-30s:" "CLUSTER ID"}} {{.ClusterId}}
{{printf "%-30s:" "CLUSTER NAME"}} {{.ClusterName}}
{{printf "%-30s:" "SOFTWARE VERSION"}} {{.ClusterSwVersion}}
{{printf "%-30s:" "CLUSTER INCARNATION ID"}} {{.IncarnationId}}
{{if .Message}}{{printf "%-30s:" "MESSAGE"}} {{.Message}}
{{end}})";

const TemplateText KClusterStatusDetailsTemplate =
    R"({{printf "%-30s:" "CLUSTER ID"}} {{.ClusterId}}
{{printf "%-30s:" "CLUSTER NAME"}} {{.ClusterName}}
{{printf "%-30s:" "CLUSTER INCARNATION ID"}} {{.IncarnationId}}
{{printf "%-30s:" "SERVICE STATE SYNC"}} {{if .IsServiceStateSynced}}DONE {{else}}IN PROGRESS {{end}}
{{if .BulletinBoardState.CurrentOp}}{{printf "%-30s:" "CLUSTER ACTIVE OPERATION"}} {{activeOp .BulletinBoardState.CurrentOp}}
{{end}}{{printf "%-30s:" "CLUSTER HEAL STATUS"}} {{.HealingStatus}}
{{printf "%-30s:" "CLUSTER IP Preference"}} {{.IpPreference}}

{{with .AirgapConfigStats}}{{if .AirgapStatus}}{{printf "%-30s:" "AIRGAP CONFIG"}}
{{printf "    %-26s:" "AIRGAP STATUS"}} {{.AirgapStatus}}
{{end}}{{if .ExceptionProfiles}}{{printf "    %-26s:" "EXCEPTION PROFILES"}} {{stringSlices .ExceptionProfiles}}
{{end}}{{end}}
{{range .NodeStatus}}{{printf "%-30s:" "NODE ID"}} {{.NodeId}}
{{printf "%-30s:" "NODE IPS"}} {{stringSlices .NodeIps}}
{{printf "%-30s:" "SOFTWARE VERSION"}} {{.NodeSwVersion}}
{{printf "%-30s:" "ACTIVE OPERATION"}} {{.ActiveOp}}{{if or (eq .NodeId $.CurrentUpgradeTicketHolder) (eq .NodeId $.CurrentRestartTicketHolder)}} *{{end}}
{{if .Message}}{{printf "%-30s:" "MESSAGE"}} {{.Message}}
{{end}}{{if .ServiceStatus}}{{printf "%-30s:" "SERVICE NAME"}}
{{range .ServiceStatus}}{{printf "    %-26s:" .Name}} {{slicesInt32 .ProcessIds}}
{{end}}{{else}}{{printf "%-30s:" "NODE STATUS"}} DOWN
{{end}}
{{end}}{{range .SystemAppStatus}}{{if .Name}}{{printf "%-30s:" "SYSTEM APP NAME"}} {{.Name}}
{{end}}{{if .ServiceEndpoint}}{{printf "%-30s:" "SERVICE ENDPOINT"}} {{.ServiceEndpoint}}
{{end}}{{if .ConfiguredReplicas}}{{printf "%-30s:" "CONFIGURED REPLICAS"}} {{.ConfiguredReplicas}}
{{end}}{{if .ReadyReplicas}}{{printf "%-30s:" "READY REPLICAS"}} {{.ReadyReplicas}}
{{end}}{{if .AvailableReplicas}}{{printf "%-30s:" "AVAILABLE REPLICAS"}} {{.AvailableReplicas}}
{{end}}
{{end}})";

const TemplateText KSysctlConfTemplate{[] { return LayoutTemplate({
    Field("NAME", ".Key"),
    Field("VALUE", ".Value"),
    EmptyLine(),
}); }};

const TemplateText KMfaConfigTemplate{[] { return LayoutTemplate({
    Field("IS CLUSTER MFA ENABLED", ".Enabled"),
    Field("AUTHENTICATION TYPES", ".AuthenticationTypes", ".AuthenticationTypes"),
}); }};

const TemplateText KListIpsetsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Entry}}{{range .Ipsets}}"),
    Field("IPSET NAME", ".Name"),
    Field("IPSET ENTRIES", "stringSlices .Subnets"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KPrivilegeDetailsTemplate{[] { return LayoutTemplate({
    Field("PRIVILEGE NAME", ".Name"),
    Field("PRIVILEGE LABEL", ".Label"),
    Field("PRIVILEGE CATEGORY", ".Category"),
    Field("PRIVILEGE DESCRIPTION", ".Description", ".Description"),
    EmptyLine(),
}); }};

// The default password the answer carries is never printed: its line
// holds a fixed mask.
const TemplateText KDatabaseDetailsTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeId"),
    Field("NODE IP", ".NodeIp"),
    Field("PORTS", ".Port"),
    Field("DEFAULT DB USERNAME", ".DefaultUsername"),
    Field("DEFAULT DB PASSWORD", "\"********\""),
    EmptyLine(),
}); }};

const TemplateText KSystemAppStatusTemplate{[] { return LayoutTemplate({
    Field("SERVICE NAME", ".Name", ".Name"),
    Field("SERVICE ENDPOINT", ".ServiceEndpoint", ".ServiceEndpoint"),
    Field("CONFIGURED REPLICAS", ".ConfiguredReplicas", ".ConfiguredReplicas"),
    Field("READY REPLICAS", ".ReadyReplicas", ".ReadyReplicas"),
    Field("AVAILABLE REPLICAS", ".AvailableReplicas", ".AvailableReplicas"),
    EmptyLine(),
}); }};

const TemplateText KListAuditLogsTemplate{[] { return LayoutTemplate({
    Field("DETAILS", ".Details", ".Details"),
    Field("TIME", "humanReadableUsecsTimeStamp .TimestampUsecs", ".TimestampUsecs"),
    Field("USER", ".Username", ".Username"),
    Field("ACTION", ".Action", ".Action"),
    Field("CATEGORY", ".EntityType", ".EntityType"),
    Field("ENTITY NAME", ".EntityName", ".EntityName"),
    Raw("{{if .PreviousRecord}}"),
    Heading("PREVIOUS RECORD"),
    Raw("{{.PreviousRecord}}\n\n{{end}}{{if .NewRecord}}"),
    Heading("NEW RECORD"),
    Raw("{{.NewRecord}}\n{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KServiceIdentityReqStatusTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
}); }};

// With a message, the message and one blank end the first line, so the
// disabled ports follow on it.
const TemplateText KServiceIdentityStatusTemplate{[] { return LayoutTemplate({
    Raw(R"({{if .Message}}{{printf "%-30s:" "MESSAGE"}} {{.Message}} {{else}})"),
    Field("GLOBAL-ENABLED", ".GlobalEnable"),
    Raw("{{end}}"),
    Field("DISABLED PORTS", ".DisabledPorts", ".DisabledPorts"),
}); }};

const TemplateText KCentrifyZoneDetailsTemplate{[] { return LayoutTemplate({
    Field("DESCRIPTION", ".Description"),
    Field("DISTINGUISHED NAME", ".DistinguishedName"),
    Field("CENTRIFY SCHEMA", ".CentrifySchema"),
}); }};

const TemplateText KSupportMfaConfigTemplate{[] { return LayoutTemplate({
    Field("MFA ENABLED", ".Enabled", ".Enabled"),
    Field("AUTHENTICATION TYPE", ".Environment", ".Environment"),
    Field("EMAIL ADDRESS", ".Email", ".Email"),
}); }};

// ---- Cluster flags, certificates, hardware, packages, snapshots, monitoring ---------

namespace {

// A labelled line whose value is printed with " True " or " False ".
LayoutRow TrueFalse(const std::string& label, const std::string& field) {
  return Raw(R"({{printf "%-30s:" ")" + label + R"("}}{{if )" + field + "}} True {{else}} False {{end}}\n");
}

// The answer's message when it has one.
std::string MessageTemplate() { return LayoutTemplate({Field("MESSAGE", ".Message", ".Message")}); }

// A time in seconds, then an empty line, when set.
std::vector<LayoutRow> TimestampSecs() {
  return {Raw("{{if .Timestamp}}"), Field("TIMESTAMP", "humanReadableTimeStampSecs .Timestamp"), EmptyLine(),
          Raw("{{end}}")};
}

std::string FlagsTemplate() {
  std::vector<LayoutRow> rows = {
      Field("FEATURE FLAG", ".Name"),
      TrueFalse("UI FEATURE", ".IsUiFeature"),
      TrueFalse("APPROVED", ".IsApproved"),
      Field("REASON", ".Reason", ".Reason"),
  };
  for (LayoutRow& r : TimestampSecs()) rows.push_back(std::move(r));
  rows.push_back(EmptyLine());
  return LayoutTemplate(rows);
}

std::string GflagsTemplate() {
  std::vector<LayoutRow> rows = {
      Field("SERVICE NAME", "serviceName .ServiceName"),
      Raw("{{range .Gflags}}\n"),
      Field("GFLAG", R"(printf "%s, %s" .Name .Value)"),
      Field("PRODUCT MODEL", ".ProductModel", ".ProductModel"),
      Field("REASON", ".Reason", ".Reason"),
  };
  for (LayoutRow& r : TimestampSecs()) rows.push_back(std::move(r));
  rows.push_back(Raw("{{end}}"));
  rows.push_back(EmptyLine());
  return LayoutTemplate(rows);
}

}  // namespace

const TemplateText KListFeatureflagsResponseTemplate{[] { return FlagsTemplate(); }};

const TemplateText KListGflagsResponseTemplate{[] { return GflagsTemplate(); }};

const TemplateText KListPlatfromGflagsResponseTemplate{[] { return LayoutTemplate({
    Raw("{{range .ServiceDefaultsVec}}"),
    Field("SERVICE NAME", ".ServiceName"),
    Raw("{{range .PlatformGflagsVec}}"),
    Raw(R"({{printf "%-30s:" "PRODUCT MODEL"}} {{range .Models}}{{readableProductModel .}}, {{end}})" "\n"),
    Raw("{{range .GflagsVec}}"),
    Field("GFLAG", R"(printf "%s, %s" .Name .Value)"),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

// The private key is never printed.
const TemplateText KSSLCertTemplate{[] { return LayoutTemplate({
    Field("CLUSTER SSL CERTIFICATE", ".Certificate"),
    Field("LAST UPDATED TIME", "humanReadableTimeStamp .LastUpdateTimeMsecs"),
}); }};

const TemplateText KClusterCertificateListTemplate{[] { return LayoutTemplate({
    Raw("{{range .CertificateList}}"),
    Field("CERTIFIFCATE NAME", ".CertFileName", ".CertFileName"),
    Field("TARGET HOST", ".HostIps", ".HostIps"),
    Field("CERTIFICATE EXPIRY", ".ExpiryDate", ".ExpiryDate"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterSshKeysTemplate{[] { return LayoutTemplate({
    Raw("{{range .AuthorizedSshPublicKeys}}"),
    Field("PUBLIC SSH KEY", "."),
    EmptyLine(),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KClusterListLocateFruTemplate{[] { return LayoutTemplate({
    Raw("{{range .LocateFruInfoList}}"),
    Field("NODE ID", ".NodeId", ".NodeId"),
    Field("FRU ID", ".FruId", ".FruId"),
    Field("FRU TYPE", ".FruType", ".FruType"),
    Field("TASK ID", ".TaskId", ".TaskId"),
    Field("MESSAGE", ".Message", ".Message"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterListFruTemplate{[] { return LayoutTemplate({
    Raw("{{range .FruList}}{{with .CRCN}}"),
    Field("CLUSTER ID", ".ClusterID", ".ClusterID"),
    Field("CHASSIS ID", ".ChassisID", ".ChassisID"),
    Field("RACK ID", ".RackID", ".RackID"),
    Field("NODE ID", ".NodeID", ".NodeID"),
    Raw("{{end}}{{range .DiskList}}"),
    Field("DISK TYPE", ".DiskType", ".DiskType"),
    Field("ERROR COUNT", ".ErrorCount", ".ErrorCount"),
    Raw("{{with .Fru}}"),
    Field("FRU TYPE", ".FruType", ".FruType"),
    Field("DISK ID", ".FruID", ".FruID"),
    Raw("{{end}}"),
    Field("DISK LABELS", ".Labels", ".Labels"),
    Field("DISK NAME", ".Name", ".Name"),
    Field("DISK SERIAL", ".SerialNo", ".SerialNo"),
    Field("DISK SIZE", ".Size", ".Size"),
    Field("SLOT ID", ".SlotID", ".SlotID"),
    Field("VENDOR NAME", ".VendorName", ".VendorName"),
    Field("WEAR PERCENT", ".WearPercentage", ".WearPercentage"),
    EmptyLine(),
    Raw("{{end}}{{range .FanList}}"),
    Field("AVG RPM", ".AvgRPMPercent", ".AvgRPMPercent"),
    Raw("{{with .Fru}}"),
    Field("FRU TYPE", ".FruType", ".FruType"),
    Field("FAN ID", ".FruID", ".FruID"),
    Raw("{{end}}"),
    Field("FAN NAME", ".Name", ".Name"),
    Field("VENDOR NAME", ".VendorName", ".VendorName"),
    EmptyLine(),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterQueryReplacementProcedureTemplate{[] { return LayoutTemplate({
    Raw("{{with .Fru}}"),
    Field("FRU ID", ".FruID", ".FruID"),
    Raw("{{if .FruType}}"),
    Field("FRU TYPE", ".FruType"),
    EmptyLine(),
    Raw("{{end}}{{end}}{{if .TaskID}}"),
    Field("TASK ID", ".TaskID"),
    EmptyLine(),
    Raw("{{end}}{{range .Procedure}}"),
    Field("Step Id", ".StepID", ".StepID"),
    Field("Step Title", ".Title", ".Title"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("Eta", ".ETA", ".ETA"),
    Field("Step Type", ".StepType", ".StepType"),
    Field("Run on Local", ".RunOnLocal", ".RunOnLocal"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KUpdateHardwareEncryptionMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KYumRepoMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KCustomBaseOSMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KCustomPackageMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KPackageUpdateMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KMarkBaseOSUpgradeTemplate{[] { return MessageTemplate(); }};

const TemplateText KCustomBaseOSStatusTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
    Field("BaseOS Enabled", ".Status", ".Status"),
    Field("Linux release rpm URL", ".LinuxReleaseRpmUrl", ".LinuxReleaseRpmUrl"),
}); }};

const TemplateText KCustomerManagedBaseOSTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
    Field("Customer Managed Base OS", ".Status"),
}); }};

const TemplateText KGetCustomPackageListTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
    Field("Package Name", "stringSlices .Packages", ".Packages"),
}); }};

const TemplateText KGetPackageUpdateListTemplate{[] { return KGetCustomPackageListTemplate.get(); }};

const TemplateText KGetYumReposListTemplate{[] { return LayoutTemplate({
    Raw("{{range .Repos}}"),
    Field("Repo ID", ".Id", ".Id"),
    Field("Repo Name", ".Name", ".Name"),
    Field("Repo URL", ".UrlPath", ".UrlPath"),
    Field("GPG Key", ".Gpgkey", ".Gpgkey"),
    Raw("{{if .Enabled}}"),
    Field("IsRepoEnabled", ".Enabled"),
    EmptyLine(),
    Raw("{{end}}{{range .OptionsVec}}"),
    Field("Option", ".Option", ".Option"),
    Field("Value", ".Value", ".Value"),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KCreateSnapshotMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KRestoreSnapshotMessageTemplate{[] { return MessageTemplate(); }};

const TemplateText KCreateSnapshotStatusMessageTemplate{[] { return LayoutTemplate({
    Field("REQUEST", ".Request", ".Request"),
    Field("STATE", ".State", ".State"),
    Field("CURRENT OPERATION", ".CurrentOperation", ".CurrentOperation"),
}); }};

const TemplateText KRestoreSnapshotStatusMessageTemplate{[] { return KCreateSnapshotStatusMessageTemplate.get(); }};

// The auth keys are never printed; the last line has no line end.
const TemplateText KClusterPlimbServerEnabledTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".Id"),
    Field("CLUSTER NAME", ".Name", ".Name"),
    Raw(R"({{printf "%-30s:" "UPGRADE PKG POLLING ENABLED"}} {{.EnableUpgradePkgPolling}})"),
}); }};

const TemplateText KClusterGorskConfigEnableAgentTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".Id"),
    Field("CLUSTER NAME", ".Name", ".Name"),
    Raw(R"({{printf "%-30s:" "ACTIVE MONITORING ENABLED"}} {{.EnableActiveMonitoring}})"),
}); }};

const TemplateText KNFSExportPathsTemplate{[] { return LayoutTemplate({
    Field("NFS EXPORT PATHS", "stringSlices .NFSExportPaths"),
}); }};

// Holders of one lock are separated by a line break.
const TemplateText KClusterListMastersTemplate{[] { return LayoutTemplate({
    Raw("{{range .ServicesLockInfoVec}}"),
    Field("SERVICE NAME", ".ServiceName"),
    Raw("{{range .LockInfoVec}}"),
    Field("LOCK NAME", ".LockName"),
    Raw("{{range $i, $h := .LockHolders}}{{if $i}}\n{{end}}"),
    Field("LOCK HOLDER NAME", ".ClientName"),
    Field("LOCK HOLDER IP", ".ClientIpAddress"),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

// Inside the patch templates, which define $details, $labelWidth and $width.
const TemplateText KFixedIssuesTemplate =
    "{{if $details}}{{range .FixedIssues}}{{formatRelNote .ID .ReleaseNote $labelWidth $width}}\n{{end}}\n"
    "{{else}}\n{{end}}";

const TemplateText KClientSubnetWhitelistViewBoxDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{range .ClientSubnetWhitelist}}"),
    Field("CLIENT SUBNET IP", ".Ip", ".Ip"),
    Raw("{{if .NetmaskBits}}"),
    Field("CLIENT SUBNET MASK BITS", ".NetmaskBits"),
    Field("CLIENT SUBNET MASK", "humanReadableNetmask .Ip .NetmaskBits"),
    Raw("{{end}}"),
    Field("CLIENT NFS ROOT SQUASH", ".NfsRootSquash", ".NfsRootSquash"),
    Field("CLIENT NFS PERMISSION", "ProtocolAccessLevel .NfsAccess", ".NfsAccess"),
    Field("CLIENT SMB PERMISSION", "ProtocolAccessLevel .SmbAccess", ".SmbAccess"),
    Field("CLIENT S3 PERMISSION", "ProtocolAccessLevel .S3Access", ".S3Access"),
    Field("CLIENT SUBNET MASK IPV4", ".NetmaskIp4", ".NetmaskIp4"),
    Field("DESCRIPTION", ".Description", ".Description"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

// The storage domain as created; an unset file-sync flag reads true.
const TemplateText KStorageDomainDetailsTemplate{[] { return LayoutTemplate({
    Field("STORAGE DOMAIN ID", ".ID"),
    Field("STORAGE DOMAIN NAME", ".Name"),
    Field("CLUSTER PARTITION ID", ".ClusterPartitionID"),
    Field("CLUSTER PARTITION NAME", ".ClusterPartitionName"),
    Raw(R"({{printf "%-30s:" "TREAT FILE SYNC AS DATA SYNC"}} )"
        "{{if .TreatFileSyncAsDataSync}}{{.TreatFileSyncAsDataSync}}{{else}}true{{end}}\n"),
    Raw("{{with .StoragePolicy}}{{with .DeduplicationParams}}"),
    Field("DEDUPLICATION ENABLED", ".Enabled"),
    Field("INLINE DEDUPLICATION ENABLED", ".InlineEnabled"),
    Raw("{{end}}"),
    Field("APP MARKER DETECTION ENABLED", ".AppMarkerDetectionEnabled"),
    Field("DEDUP COMPRESSION DELAY SECS", "int32Val .DeduplicationCompressionDelaySecs"),
    Field("ENCRYPTION ENABLED", ".EncryptionType"),
    Raw("{{with .CompressionParams}}"),
    Field("COMPRESSION", ".Type"),
    Field("INLINE COMPRESSION ENABLED", ".InlineEnabled"),
    Raw("{{end}}"),
    Field("NUMBER OF DISK FAILURES TOLERATED", ".NumDiskFailuresTolerated"),
    Field("NUMBER OF NODE FAILURES TOLERATED", ".NumNodeFailuresTolerated"),
    Raw("{{with .ErasureCodingParams}}"),
    Field("ERASURE CODING ENABLED", ".Enabled"),
    Field("INLINE ERASURE CODING", ".InlineEnabled"),
    Field("ERASURE CODE DELAY SECONDS", ".DelaySecs"),
    Field("NUMBER DATA STRIPES", ".NumDataStripes"),
    Field("NUMBER CODED STRIPES", ".NumCodedStripes"),
    Raw("{{end}}{{end}}"),
    Field("S3 BUCKETS ALLOWED", "boolVal .S3BucketsEnabled"),
    Field("ACTIVE DIRECTORY DOMAIN NAME", ".AdDomainName", ".AdDomainName"),
    Field("LDAP PROVIDER ID", ".LdapProviderID", ".LdapProviderID"),
    Raw(" \n"),
}); }};

namespace {

// A statistics line: the value after the colon, or " - " when unset.
LayoutRow OrDash(const std::string& label, const std::string& field, const std::string& format = "") {
  std::string value = format.empty() ? "{{.}}" : "{{" + format + "}}";
  return Raw(R"({{printf "    %-26s:" ")" + label + R"("}}{{with )" + field + "}} " + value + "{{else}} - {{end}}\n");
}

}  // namespace

// A storage domain in the older record form.
const TemplateText KViewBoxDetailsTemplate{[] { return LayoutTemplate({
    Field("STORAGE DOMAIN ID", ".Id"),
    Field("STORAGE DOMAIN NAME", ".Name"),
    Field("CLUSTER PARTITION ID", ".ClusterPartitionId"),
    Field("CLUSTER PARTITION NAME", ".ClusterPartitionName"),
    Field("REMOVAL STATE", "removalState .RemovalState", ".RemovalState"),
    Raw(R"({{printf "%-30s:" "TREAT FILE SYNC AS DATA SYNC"}} )"
        "{{if .TreatFileSyncAsDataSync}}{{.TreatFileSyncAsDataSync}}{{else}}true{{end}}\n"),
    Raw("{{with .StoragePolicy}}"),
    Field("DEDUPLICATION ENABLED", ".DeduplicationEnabled"),
    Field("INLINE DEDUPLICATION ENABLED", ".InlineDeduplicate"),
    Field("APP MARKER DETECTION ENABLED", ".AppMarkerDetection"),
    Field("DEDUP COMPRESSION DELAY SECS", "int32Val .DeduplicateCompressDelaySecs"),
    Field("ENCRYPTION ENABLED", "encryptionEnabled .EncryptionLevel", ".EncryptionLevel"),
    Field("COMPRESSION", "compression .Compression", ".Compression"),
    Field("INLINE COMPRESSION ENABLED", ".InlineCompress"),
    Field("NUMBER OF DISK FAILURES TOLERATED", ".NumFailuresTolerated"),
    Field("NUMBER OF NODE FAILURES TOLERATED", ".NumNodeFailuresTolerated"),
    Raw("{{with .ErasureCodingInfo}}"),
    Field("ERASURE CODING ENABLED", ".ErasureCodingEnabled"),
    Field("INLINE ERASURE CODING", ".InlineErasureCoding"),
    Field("ERASURE CODE DELAY SECONDS", ".ErasureCodeDelaySecs"),
    Field("NUMBER DATA STRIPES", ".NumDataStripes"),
    Field("NUMBER CODED STRIPES", ".NumCodedStripes"),
    Raw("{{end}}"),
    Raw(R"({{printf "%-30s:" "DOWNTIER THRESHOLD SECONDS"}})"
        "{{if .DownTierDelaySecsList}} {{slicesInt32 .DownTierDelaySecsList}}{{else}} - {{end}}\n"),
    Raw("{{end}}"),
    Field("DOWNTIER THRESHOLD PERCENTS", ".CloudDownWaterfallThresholdPct", ".CloudDownWaterfallThresholdPct"),
    Raw("{{with .PhysicalQuota}}"),
    Field("QUOTA", "readableStorageUnits .HardLimitBytes"),
    Field("ALERT LIMIT", "readableStorageUnits .AlertLimitBytes"),
    Raw("{{end}}{{with .DefaultViewQuotaPolicy}}"),
    Field("DEFAULT VIEW QUOTA", "readableStorageUnits .HardLimitBytes"),
    Field("DEFAULT VIEW ALERT LIMIT", "readableStorageUnits .AlertLimitBytes"),
    Raw("{{end}}{{with .DefaultUserQuotaPolicy}}"),
    Field("DEFAULT USER QUOTA", "readableStorageUnits .HardLimitBytes"),
    Field("DEFAULT USER ALERT LIMIT", "readableStorageUnits .AlertLimitBytes"),
    Field("DEFAULT USER ALERT THRESHOLD PERCENT", ".AlertThresholdPercentage", ".AlertThresholdPercentage"),
    Raw("{{end}}"),
    Field("S3 BUCKETS ALLOWED", "boolVal .S3BucketsAllowed"),
    Field("ACTIVE DIRECTORY DOMAIN NAME", ".AdDomainName", ".AdDomainName"),
    Field("LDAP PROVIDER ID", ".LdapProviderId", ".LdapProviderId"),
    Raw("{{with .Stats}}{{with .UsagePerfStats}}"),
    Heading("STATISTICS"),
    OrDash("READ IOS", ".ReadIos"),
    OrDash("WRITE IOS", ".WriteIos"),
    OrDash("BYTES READ", ".NumBytesRead"),
    OrDash("BYTES WRITTEN", ".NumBytesWritten"),
    OrDash("READ LATENCY (ms)", ".ReadLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("WRITE LATENCY (ms)", ".WriteLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("PHYSICAL SPACE USED", ".TotalPhysicalUsageBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW SPACE USED", ".TotalPhysicalRawUsageBytes", "readableStorageUnits ."),
    OrDash("PHYSICAL CAPACITY", ".PhysicalCapacityBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW CAPACITY", ".SystemCapacityBytes", "readableStorageUnits ."),
    Raw(R"({{if and .TotalPhysicalUsageBytes .PhysicalCapacityBytes}}{{printf "    %-26s:" "PHYSICAL USED PERCENTAGE"}} )"
        "{{percentage .TotalPhysicalUsageBytes .PhysicalCapacityBytes}}{{else}} - {{end}}\n"),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

// The cloud nodes that joined the cluster.
const TemplateText KAddNodesToClusterDetailsTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".ClusterId"),
    Field("CLUSTER INCARNATION ID", ".IncarnationId"),
    Raw("{{range .NodeJoinClusterRespList}}"),
    Field("NODE ID", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps"),
    Field("MESSAGE", ".Message", ".Message"),
    Raw("{{end}}"),
}); }};

// The nodes of a destroyed cluster.
const TemplateText KDeleteClusterDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{range .NodeStatus}}"),
    Field("NODE ID", ".NodeId", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps", ".NodeIps"),
    Field("NODE STATUS", ".Message", ".Message"),
    Raw("{{end}}"),
    Field("CLUSTER DESTROY STATUS", ".Message", ".Message"),
    Raw("  To check the destroy status of each node, please run \"node status\" command for that node.\n"),
}); }};

// The public cluster record; the statistics only when fetched.
const TemplateText KClusterDetailsTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".Id"),
    Field("AUTHENTICATION TYPE", ".AuthType", ".AuthType"),
    Field("CLUSTER NAME", ".Name", ".Name"),
    Field("CLUSTER INCARNATION ID", ".IncarnationId"),
    Field("CLUSTER CREATION TIME", "humanReadableTimeStamp .CreatedTimeMsecs", ".CreatedTimeMsecs"),
    Field("CLUSTER IP Preference", ".IpPreference"),
    Field("NODE COUNT", ".NodeCount", ".NodeCount"),
    Field("PRODUCT MODEL", "stringSlices .HardwareInfo.HardwareModels", ".HardwareInfo"),
    Field("SOFTWARE VERSION", ".ClusterSoftwareVersion"),
    Field("DNS SERVERS", "stringSlices .DnsServerIps", ".DnsServerIps"),
    Field("DOMAIN NAMES", "stringSlices .DomainNames", ".DomainNames"),
    Field("ENCRYPTION ENABLED", "boolVal .EncryptionEnabled"),
    Field("FAILURES TOLERATED", ".MetadataFaultToleranceFactor", ".MetadataFaultToleranceFactor"),
    Field("FAILURES TOLERATED LEVEL", ".FaultToleranceLevel", ".FaultToleranceLevel"),
    Field("NTP SERVERS INTERNAL", "boolVal .NtpSettings.NtpServersInternal", ".NtpSettings"),
    Field("KEY ROTATION PERIOD (DAYS)", "days .EncryptionKeyRotationPeriodSecs", ".EncryptionKeyRotationPeriodSecs"),
    Field("TURBO MODE", "boolVal .TurboMode", "boolVal .TurboMode"),
    Field("MULTI TENANCY", "boolVal .MultiTenancyEnabled", "boolVal .MultiTenancyEnabled"),
    Field("GREVIK", "boolVal .UseGrevik", "boolVal .UseGrevik"),
    Field("TENANT VIEW BOX SHARING", "boolVal .TenantViewboxSharingEnabled", "boolVal .TenantViewboxSharingEnabled"),
    Field("CLUSTER TYPE", ".ClusterType", ".ClusterType"),
    Field("LANGUAGE/LOCALE", ".LanguageLocale", ".LanguageLocale"),
    Field("TIMEZONE", ".Timezone", ".Timezone"),
    Field("ACTIVE MONITORING ENABLED", ".EnableActiveMonitoring"),
    Field("DISABLE SMB FOR ACTIVE DIR", ".SmbAdDisabled", ".SmbAdDisabled"),
    Raw("{{with .ClusterAuditLogConfig}}"),
    Field("CLUSTER AUDIT ENABLED", ".Enabled"),
    Field("CLUSTER AUDIT RETENTION (DAYS)", ".RetentionPeriodDays"),
    Field("CLUSTER AUDIT VERBOSITY", ".VerboseAudit"),
    Raw("{{end}}{{with .FilerAuditLogConfig}}"),
    Field("FILER AUDIT ENABLED", ".Enabled"),
    Field("FILER AUDIT RETENTION (DAYS)", ".RetentionPeriodDays"),
    Raw("{{end}}{{with .TieringAuditLogConfig}}"),
    Field("TIERING AUDIT ENABLED", ".Enabled"),
    Field("TIERING AUDIT RETENTION (DAYS)", ".RetentionPeriodDays"),
    Raw("{{end}}"),
    Field("SECURITY MODE DOD", ".SecurityModeDod", ".SecurityModeDod"),
    Field("GOOGLE ANALYTICS", "boolVal .GoogleAnalyticsEnabled", "boolVal .GoogleAnalyticsEnabled"),
    Field("LOCAL AUTH DOMAIN NAME", ".LocalAuthDomainName", ".LocalAuthDomainName"),
    Field("LOCAL GROUPS ENABLED", ".LocalGroupsEnabled", ".LocalGroupsEnabled"),
    Field("PCIESSD REBALANCE DELAY SECS", ".PcieSsdTierRebalanceDelaySecs", ".PcieSsdTierRebalanceDelaySecs"),
    Field("SATAHDD ADMISSION CONTROL", ".SataHddTierAdmissionControl", ".SataHddTierAdmissionControl"),
    Raw("{{with .Stats}}{{with .LocalUsagePerfStats}}"),
    Heading("STATISTICS"),
    OrDash("READ IOS", ".ReadIos"),
    OrDash("WRITE IOS", ".WriteIos"),
    OrDash("BYTES READ", ".NumBytesRead"),
    OrDash("BYTES WRITTEN", ".NumBytesWritten"),
    OrDash("READ LATENCY (ms)", ".ReadLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("WRITE LATENCY (ms)", ".WriteLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("PHYSICAL SPACE USED", ".TotalPhysicalUsageBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW SPACE USED", ".TotalPhysicalRawUsageBytes", "readableStorageUnits ."),
    OrDash("PHYSICAL CAPACITY", ".PhysicalCapacityBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW CAPACITY", ".SystemCapacityBytes", "readableStorageUnits ."),
    Raw(R"({{printf "    %-26s:" "PHYSICAL USED PERCENTAGE"}}{{if and .TotalPhysicalUsageBytes .PhysicalCapacityBytes}} )"
        "{{percentage .TotalPhysicalUsageBytes .PhysicalCapacityBytes}}{{else}} - {{end}}\n"),
    Raw("{{end}}"),
    Raw(R"({{printf "    %-26s:" "LOGICAL SPACE USED"}}{{with .LogicalStats}}{{with .TotalLogicalUsageBytes}} )"
        "{{readableStorageUnits .}}{{else}} - {{end}}{{else}} - {{end}}\n"),
    OrDash("STORAGE EFFICIENCY", ".DataReductionRatio", "formattedFloatVal . 2"),
    Raw("{{end}}"),
    Field("TRUST DOMAIN", ".TrustDomain", ".TrustDomain"),
    Field("Split Key Host Access", "true", ".SplitKeyHostAccess"),
    Field("NODE IPS", ".NodeIps", ".NodeIps"),
}); }};

// A line of the v2 mapping layouts: the label and value only when the value
// is present, the line end in any case.
namespace {
LayoutRow V2Line(const std::string& label, const std::string& field) {
  return Raw("{{if " + field + "}}{{printf \"%-30s:\" \"" + label + "\"}} {{" + field + "}}{{end}}\n");
}
}  // namespace

// Texts that come with their commands.
// The vault kinds below are applied to the target's config.
const TemplateText KAWSC2SVaultDetailsTemplate{[] { return LayoutTemplate({
    Field("BUCKET NAME", ".BucketName"),
    Raw("{{with .Amazon}}"),
    Field("AWS REGION", ".Region"),
    Raw("{{with .C2sAccessPortal}}"),
    Field("AWS C2S BASE", ".BaseUrl"),
    Field("AWS C2S AGENCY", ".Agency"),
    Field("AWS C2S MISSION", ".Mission"),
    Field("AWS C2S ROLE", ".Role"),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KAccountLockoutDetails{[] { return LayoutTemplate({
    Field("MAX FAILED LOGIN ATTEMPTS", ".MaxFailedLoginAttempts", "", 1),
    Field("FAILED LOGIN LOCK TIME DURATION IN MINS", ".FailedLoginLockTimeDurationMins", "", 1),
    Field("INACTIVITY TIME IN DAYS", ".InactivityTimeDays", "", 1),
    EmptyLine(),
}); }};

const TemplateText KAirgapConfigTemplate{[] { return LayoutTemplate({
    Field("AIRGAP STATUS", ".AirgapStatus"),
    Field("EXCEPTION PROFILES", "stringSlices .ExceptionProfiles", ".ExceptionProfiles"),
}); }};

const TemplateText KAlertTemplate;

const TemplateText KAmazonVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Amazon}}"),
    Field("AWS ACCESS KEY ID", ".AccessKeyId", ".AccessKeyId"),
    Field("AWS REGION", ".Region", ".Region"),
    Raw("{{end}}"),
}); }};

const TemplateText KAntivirusConfigTemplate{[] { return LayoutTemplate({
    Raw("{{with .AntivirusScanConfig}}"),
    Field("ANTIVIRUS CONFIG", "\"\""),
    Field("ANTIVIRUS ENABLED", ".IsEnabled", ".IsEnabled"),
    Field("SCAN ON ACCESS", ".ScanOnAccess", ".ScanOnAccess"),
    Field("SCAN ON CLOSE", ".ScanOnClose", ".ScanOnClose"),
    Raw("{{end}}"),
}); }};

const TemplateText KAzureVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Azure}}"),
    Field("AZURE STORAGE ACCOUNT NAME", ".StorageAccountName"),
    Raw("{{end}}"),
    Field("AZURE STORAGE CONTAINER", ".BucketName"),
    Raw("{{with .Azure}}"),
    Field("AZURE CLIENT ID", ".ClientId"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KBaseosPatchListTemplate = R"(Base OS PATCHES
{{range .Patches}}{{.Name}} {{.Status}}
{{end}})";

const TemplateText KBaseosPatchLogTemplate = R"({{if .Status}}PATCH STATUS: {{.Status}}
{{end}}{{if .Log}}PATCH LOGS:
{{.Log}}
{{end}})";

const TemplateText KBashAccessTextTemplate = "{{.Text}}";

const TemplateText KCaPathsDetailsTemplate{[] { return LayoutTemplate({
    Heading("CA PATHS"),
    Field("CHILD DOMAIN", ".AuthDomain"),
    Field("INTERMEDIATE DOMAIN", ".IntermediateDomain"),
    Field("CLUSTER DOMAIN", ".ClusterDomain"),
    EmptyLine(),
}); }};

const TemplateText KCertificateBasedAuthDetails{[] { return LayoutTemplate({
    Field("ENABLE MAPPING BASED AUTH", ".EnableMappingBasedAuthentication", "", 1),
    Field("CERTIFICATE MAPPING", ".CertificateMapping", "", 1),
    Field("AD MAPPING", ".AdMapping", "", 1),
    EmptyLine(),
}); }};

const TemplateText KChassisTemplate{[] { return LayoutTemplate({
    Field("CHASSIS ID", ".ID"),
    Field("CHASSIS NAME", ".Name"),
    Field("CHASSIS MODEL", ".HardwareModel"),
    Field("CHASSIS SERIAL", ".SerialNumber"),
    Field("CHASSIS RACK ID", ".RackID"),
    Raw("{{printf \"%-30s:\" \"CHASSIS NODE ID LIST\"}} {{range $i, $id := .NodeIds}}{{if $i}} ,{{end}}{{$id}}{{end}}\n"),
    EmptyLine(),
}); }};

const TemplateText KClientSubnetWhitelistDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{range .ClientSubnets}}"),
    Field("CLIENT SUBNET IP", ".Ip", ".Ip"),
    Field("CLIENT SUBNET MASK BITS", ".NetmaskBits", ".NetmaskBits"),
    Field("CLIENT SUBNET MASK", "humanReadableNetmask .Ip .NetmaskBits", ".NetmaskBits"),
    Field("CLIENT NFS ROOT SQUASH", ".NfsRootSquash", ".NfsRootSquash"),
    Field("CLIENT NFS PERMISSION", "ProtocolAccessLevel .NfsAccess", ".NfsAccess"),
    Field("CLIENT SMB PERMISSION", "ProtocolAccessLevel .SmbAccess", ".SmbAccess"),
    Field("CLIENT S3 PERMISSION", "ProtocolAccessLevel .S3Access", ".S3Access"),
    Field("CLIENT SUBNET MASK IPV4", ".NetmaskIp4", ".NetmaskIp4"),
    Field("DESCRIPTION", ".Description", ".Description"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterDNSServerTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".Id"),
    Field("CLUSTER NAME", ".Name", ".Name"),
    Field("DNS SERVERS", "stringSlices .DnsServerIps"),
}); }};

const TemplateText KClusterDeletePackagesTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".ClusterId"),
    Raw("{{range .NodePackageStatus}}"),
    Field("NODE ID", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps"),
    Field("MESSAGE", ".Message"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterListPackagesTemplate{[] { return LayoutTemplate({
    Raw("{{range $i, $p := .Packages}}"),
    Field("SOFTWARE PACKAGE", "$p"),
    // A package on no node is a cloud package.
    Raw(R"({{printf "%-30s:" "NODE IDS"}}{{$ids := index $.NodeIds $i}}{{if $ids}} {{slices $ids}} )"
        R"({{else}} (CLOUD PKG) {{end}})" "\n"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KClusterProxyServersTemplate{[] { return LayoutTemplate({
    Field("PROXY NAME", ".Name"),
    Field("PROXY SERVER", ".Address"),
    Field("PROXY PORT", ".Port"),
    Field("PROXY USERNAME", ".Username"),
    Field("PROXY TYPE", ".Type"),
    Field("PROXY SCHEMES", "stringSlices .Schemes"),
    EmptyLine(),
}); }};

const TemplateText KClusterUpgradeCheckListTestsTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
    Field("MESSAGE", ".TestsListing", ".TestsListing"),
}); }};

const TemplateText KClusterUpgradeCheckRunStatusTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message", ".Message"),
}); }};

const TemplateText KClusterUpgradeCheckShowResultsTemplate{[] { return LayoutTemplate({
    Field("UPGRADE ERROR", ".Error", ".Error"),
    Field("INSTANCE ID", ".TestRunInstanceId", ".TestRunInstanceId"),
    Field("SKIPPED TESTS", ".SkipTestIds", ".SkipTestIds"),
    Field("SKIPPED NODEIDS", ".SkipNodeIds", ".SkipNodeIds"),
    Field("REQUEST TYPE", ".RequestType", ".RequestType"),
    Field("START TIME", "humanReadableTimeStampSecs .StartTimeSecs", ".StartTimeSecs"),
    Field("FINISH TIME", "humanReadableTimeStampSecs .FinishTimeSecs", ".FinishTimeSecs"),
    Field("TEST RUN SUCCESS", ".IsRunSuccess", ".IsRunSuccess"),
    Field("FAILURE REASON", ".InstanceFailureReason", ".InstanceFailureReason"),
    Field("FAILED NODES", ".TestsFailedNodeIps", ".TestsFailedNodeIps"),
    Raw("{{range .NodeResults}}"),
    Field("NODE IP", ".NodeIp"),
    Field("START TIME", ".StartTimeSecs"),
    Field("FINISH TIME", ".FinishTimeSecs"),
    // The counts follow the colon with no blank.
    Raw(R"({{printf "%-30s:" "TESTS RUN"}}{{.TestResultsStats.NumTestsRun}})" "\n"),
    Raw(R"({{printf "%-30s:" "TESTS PASS"}}{{.TestResultsStats.NumTestsPassed}})" "\n"),
    Raw(R"({{printf "%-30s:" "TESTS FAIL"}}{{.TestResultsStats.NumTestsFailed}})" "\n"),
    Raw("{{if .TestResultsCliOutput}}"),
    Heading("HEALTHCHECK TEST RESULTS"),
    Raw("{{.TestResultsCliOutput}}\n"),
    Raw("{{end}}"),
    Raw("{{end}}"),
}); }};

const TemplateText KClusterUpgradeStatusTemplate{[] { return LayoutTemplate({
    Raw("{{range .NodesUpgradeStatus}}"),
    Field("NODE ID", ".NodeId"),
    Field("NODE IP", ".NodeIp"),
    Field("CURRENT SOFTWARE VERSION", ".CurrentSwVersion"),
    Field("HAS UPGRADED", ".HasUpgraded"),
    Raw("{{end}}"),
    EmptyLine(),
    Field("CLUSTER UPGRADE IN PROGRESS", ".UpgradeInProgress"),
    Field("TARGET SOFTWARE VERSION", ".TargetSwVersion", ".TargetSwVersion"),
    Field("CLUSTER UPGRADE START TIME", "humanReadableTimeStampSecs .UpgradeStartTimeSecs", ".UpgradeStartTimeSecs"),
}); }};

const TemplateText KClusterVlanDnsZoneTemplate{[] { return LayoutTemplate({
    Field("VLAN NAME", ".VlanName", ".VlanName"),
    Field("INTERFACE NAME", ".InterfaceName", ".InterfaceName"),
    Field("VLAN INTERFACE GROUP", ".IfaceGroupName", ".IfaceGroupName"),
    Raw("{{if .DnsDelegationZones}}"),
    Heading("INTERNAL DNS SERVERS"),
    Raw("{{range .DnsDelegationZones}}"),
    Field("DNS ZONE NAME", ".DnsZoneName", ".DnsZoneName", 1),
    Field("Server VIPS", "stringSlices .DnsZoneVips", ".DnsZoneVips", 1),
    Field("Resolved VIPS", "stringSlices .DnsZoneResolvedVips", ".DnsZoneResolvedVips", 1),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KClusterVlansTemplate{[] { return LayoutTemplate({
    Field("VLAN NAME", ".VlanName", ".VlanName"),
    Field("INTERFACE GROUP ID", ".InterfaceGroupId", "gt (int32Val .InterfaceGroupId) 0"),
    Field("VLAN ID", ".Id", "eq (int32Val .InterfaceGroupId) 0"),
    Field("INTERFACE NAME", ".InterfaceName", ".InterfaceName"),
    Field("VLAN INTERFACE GROUP", ".IfaceGroupName", ".IfaceGroupName"),
    Field("VLAN MTU", ".Mtu"),
    Field("IPv4 SUBNET GATEWAY", ".Gateway", ".Gateway"),
    Raw("{{with .Subnet}}{{if .Ip}}{{if .NetmaskBits}}"),
    Field("IPv4 SUBNET", ".Ip}}/{{.NetmaskBits"),
    Raw("{{else}}"),
    Field("IPv4 SUBNET", ".Ip"),
    Raw("{{end}}{{end}}"),
    Field("IPv4 SUBNET MASK", ".NetmaskIp4", ".NetmaskIp4"),
    Raw("{{end}}"),
    Field("IPv6 SUBNET GATEWAY", ".GatewayV6", ".GatewayV6"),
    Raw("{{with .SubnetV6}}{{if .Ip}}"),
    Field("IPv6 SUBNET", ".Ip}}/{{.NetmaskBits"),
    Raw("{{end}}{{end}}"),
    Field("VLAN IPS", "stringSlices .Ips", ".Ips"),
    Field("APPS IPS", "stringSlices .Appsips", ".Appsips"),
    Raw("{{range $name, $ips := .IpPoolMap}}"),
    Field("POOL NAME", "$name"),
    Field("POOL IPS", "stringSlices $ips"),
    Raw("{{end}}{{if .DnsDelegationZones}}"),
    Heading("INTERNAL DNS SERVERS"),
    Raw("{{range .DnsDelegationZones}}"),
    Field("DNS ZONE NAME", ".DnsZoneName", ".DnsZoneName", 1),
    Field("Server VIPS", "stringSlices .DnsZoneVips", ".DnsZoneVips", 1),
    Field("Resolved VIPS", "stringSlices .DnsZoneResolvedVips", ".DnsZoneResolvedVips", 1),
    Raw("{{end}}{{end}}"),
    Field("HOSTNAME", ".Hostname", ".Hostname"),
    Field("ECMP ENABLED", ".EcmpEnabled", ".EcmpEnabled"),
    EmptyLine(),
}); }};

const TemplateText KCreateClientcsrTemplate{[] { return LayoutTemplate({
    Field("CSR SERVER FILE PATH", ".FileCsrServer"),
    Field("CSR CLIENT FILE PATH", ".FileCsrClient"),
}); }};

const TemplateText KCreateCsrTemplate{[] { return LayoutTemplate({Field("CSR", ".Csr")}); }};

const TemplateText KCustomAttributesDetailsTemplate{[] { return LayoutTemplate({
    Field("CUSTOM UID ATTRIBUTE NAME", ".UidAttrName"),
    Field("CUSTOM GID ATTRIBUTE NAME", ".GidAttrName"),
}); }};

const TemplateText KDataClassificationDetails{[] { return LayoutTemplate({
    Field("IS DATA CLASSIFIED", ".IsDataClassified", "", 1),
    Field("CLASSIFIED DATA MSG", ".ClassifiedDataMessage", "", 1),
    EmptyLine(),
}); }};

// Applied to a quota policy.
const TemplateText KDefaultUserQuotaPolicyTemplate{[] { return LayoutTemplate({
    Field("DEFAULT USER QUOTA", "readableStorageUnits .HardLimitBytes", ".HardLimitBytes"),
    Field("DEFAULT USER ALERT LIMIT", "readableStorageUnits .AlertLimitBytes", ".AlertLimitBytes"),
    Raw("{{if .AlertThresholdPercentage}}"),
    Raw(R"({{printf "%-30s:" "DEFAULT USER ALERT THRESHOLD PERCENT"}} {{.AlertThresholdPercentage}}%)" "\n"),
    Raw("{{end}}"),
}); }};

const TemplateText KDiscoverFreeNodesTemplate{[] { return LayoutTemplate({
    Raw("{{range .Body}}"),
    Field("NODE ID", ".Id"),
    Field("SOFTWARE VERSION", ".SoftwareVersion"),
    Field("NODE IP", ".Ip"),
    Field("HOSTNAME", ".Hostname"),
    Field("PRODUCT MODEL", ".ProductModel"),
    Field("NODE SERIAL", ".NodeSerial"),
    Field("CHASSIS SERIAL", ".ChassisSerial"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

// A statistics line of a disk: the value, or " - " when it is absent.
static std::string DiskStatLine(const std::string& label, const std::string& present, const std::string& value) {
  return "{{printf \"    %-26s:\" \"" + label + "\"}}{{if " + present + "}} {{" + value + "}}{{else}} - {{end}}\n";
}

const TemplateText KDiskAssimilateTemplate{[] { return LayoutTemplate({
    Raw("{{range .NodeRespList}}{{if or .Message .AssimilateAcks}}"),
    Field("CHASSIS NAME", ".ChassisSerial"),
    Field("NODE ID", ".NodeId"),
    Field("NODE SLOT NUMBER", ".SlotNumber"),
    Field("MESSAGE", ".Message", ".Message"),
    Raw("{{range .AssimilateAcks}}{{printf \"    %-26s:\" \"MESSAGE\"}} {{.}}\n{{end}}"),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KDiskDeleteResponseTemplate{[] { return LayoutTemplate({
    Field("DISK ID", ".Id"),
    Field("MARKED FOR REMOVAL", ".MarkDiskForRemoval"),
    Field("PRE-CHECKS EXECUTION TIMESTAMP", "humanReadableTimeStampSecs .TimestampSecs", ".TimestampSecs"),
    Heading("VALIDATION CHECKS"),
    Raw("{{range .ValidationChecks}}"),
    Field("VALIDATION TYPE", ".Validation", "", 1),
    Field("VALIDATION PASSED", ".IsPassed", "", 1),
    Field("MESSAGE", ".Message", ".Message", 1),
    Raw(" {{end}}"),
}); }};

const TemplateText KDiskDetailsTemplate{[] { return LayoutTemplate({
    Field("DISK ID", ".Id"),
    Field("CURRENT NODE ID", ".CurrentNodeId", ".CurrentNodeId"),
    Field("CURRENT NODE IP", ".CurrentNodeIp", ".CurrentNodeIp"),
    Field("LAST NODE ID", ".LastNodeId", ".LastNodeId"),
    Raw("{{if .RemovalState}}"),
    Field("REMOVAL STATE", "removalState .RemovalState"),
    Field("REMOVAL REASON", "removalReason .RemovalReason"),
    Raw("{{end}}"),
    Field("SERVICES ACKED", "stringSlices .ServicesAckedList", ".ServicesAckedList"),
    Field("SERVICES NOT ACKED", ".ServicesNotAcked", ".ServicesNotAcked"),
    Raw("{{if .RemovalProgressList}}"),
    Heading("DATA HEALING STATUS"),
    Raw("{{range .RemovalProgressList}}{{printf \"    %-26s:\" .ServiceName}} {{.RemovalProgress}}\n"),
    Raw("{{printf \"    %-26s:\" \"PROGRESS\"}} {{.ProgressPercentage}}%\n"),
    Field("ESTIMATED TIME REMAINING ", "humanReadableTimeSecs .TimeRemaining", "", 1),
    Field("IS REMOVAL STUCK ", ".IsRemovalStuck", "", 1),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    Raw("{{if .ProgressPercentage}}{{printf \"%-30s:\" \"OVERALL PROGRESS\"}} {{.ProgressPercentage}}%\n{{end}}"),
    Field("OVERALL ESTIMATED TIME REMAINING ", "humanReadableTimeSecs .TimeRemaining", ".TimeRemaining"),
    Field("REMOVAL TIME ", "humanReadableTimeStampSecs .RemovalTimestampSecs", ".RemovalTimestampSecs"),
    Field("PRE-CHECKS EXECUTION TIMESTAMP", "humanReadableTimeStampSecs .PrecheckTimestampSecs",
          ".PrecheckTimestampSecs"),
    Raw("{{if .ValidationChecks}}"),
    Heading("VALIDATION CHECKS"),
    Raw("{{range .ValidationChecks}}"),
    Field("VALIDATION TYPE", ".Validation", "", 1),
    Field("VALIDATION PASSED", ".IsPassed", "", 1),
    Field("MESSAGE", ".Message", ".Message", 1),
    Raw(" {{end}} {{end}}"),
    Field("DISK AVOID ACCESS", ".AvoidAccess", "boolVal .AvoidAccess"),
    Field("STORAGE TIER", "storageTier .StorageTier", ".StorageTier"),
    Raw("{{with .HardwareInfo}}"),
    Field("DISK SERIAL", ".Serial", ".Serial"),
    Raw("{{end}}"),
    Field("LOCATION IN CHASSIS", ".LocationInChassis", ".LocationInChassis"),
    Field("MOUNT PATH", ".MountPath", ".MountPath"),
    Field("MOUNT PROTOCOL", ".MountProtocol", ".MountProtocol"),
    Field("MAXIMUM PHYSICAL CAPACITY", "readableStorageUnits .MaxPhysicalCapacityBytes", ".MaxPhysicalCapacityBytes"),
    Field("MAXIMUM USABLE CAPACITY", "readableStorageUnits .MaxUsableCapacityBytes", ".MaxUsableCapacityBytes"),
    Field("DISK SPACE USED", "readableStorageUnits .SpaceUsed", ".SpaceUsed"),
    Field("USAGE IN PERCENTAGE", ".UsageInPercentage", ".UsageInPercentage"),
    Field("DISK SPACE AVAILABLE", "readableStorageUnits .SpaceAvail", ".SpaceAvail"),
    Raw("{{if .ReservationList}}"),
    Heading("DISK RESERVATIONS"),
    Raw("{{range .ReservationList}}{{printf \"    %-26s:\" (componentName .Component)}} "
        "{{readableStorageUnits .ReservedBytes}}\n{{end}}{{end}}"),
    Raw("{{if .Stats}}{{with .Stats.UsagePerfStats}}"),
    Heading("STATISTICS"),
    Raw(DiskStatLine("READ IOS", ".ReadIos", ".ReadIos")),
    Raw(DiskStatLine("WRITE IOS", ".WriteIos", ".WriteIos")),
    Raw(DiskStatLine("BYTES READ", ".NumBytesRead", ".NumBytesRead")),
    Raw(DiskStatLine("BYTES WRITTEN", ".NumBytesWritten", ".NumBytesWritten")),
    Raw(DiskStatLine("READ LATENCY (ms)", ".ReadLatencyMsecs", "formattedFloatVal .ReadLatencyMsecs 4")),
    Raw(DiskStatLine("WRITE LATENCY (ms)", ".WriteLatencyMsecs", "formattedFloatVal .WriteLatencyMsecs 4")),
    Raw(DiskStatLine("PHYSICAL SPACE USED", ".TotalPhysicalUsageBytes",
                     "readableStorageUnits .TotalPhysicalUsageBytes")),
    Raw(DiskStatLine("TOTAL RAW SPACE USED", ".SystemUsageBytes", "readableStorageUnits .SystemUsageBytes")),
    Raw(DiskStatLine("PHYSICAL CAPACITY", ".PhysicalCapacityBytes", "readableStorageUnits .PhysicalCapacityBytes")),
    Raw(DiskStatLine("TOTAL RAW CAPACITY", ".SystemCapacityBytes", "readableStorageUnits .SystemCapacityBytes")),
    Raw(DiskStatLine("PHYSICAL USED PERCENTAGE", "and .TotalPhysicalUsageBytes .PhysicalCapacityBytes",
                     "percentage .TotalPhysicalUsageBytes .PhysicalCapacityBytes")),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KDiskDiscoverTemplate{[] { return LayoutTemplate({
    Raw("{{range .NodeRespList}}{{if .FreeDisks}}"),
    Field("CHASSIS NAME", ".ChassisSerial"),
    Field("NODE ID", ".NodeId"),
    Field("NODE SLOT NUMBER", ".SlotNumber"),
    Raw("{{range .FreeDisks}}"),
    EmptyLine(),
    Field("DISK SERIAL", ".DiskSerial", ".DiskSerial", 1),
    Field("VENDOR NAME", ".Vendor", ".Vendor", 1),
    Field("DISK MODEL", ".Model", ".Model", 1),
    Field("DISK PATH", ".DiskPath", ".DiskPath", 1),
    Field("LOCATION IN NODE", ".Location", ".Location", 1),
    Field("MAXIMUM PHYSICAL CAPACITY", "readableStorageUnits .SizeBytes", ".SizeBytes", 1),
    EmptyLine(),
    Raw("{{end}}{{end}}{{end}}"),
}); }};

const TemplateText KDiskExtendTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message")}); }};

const TemplateText KDiskForgetTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message")}); }};

const TemplateText KDiskInventoryTemplate{[] { return LayoutTemplate({
    Raw("{{range .Disks}}"),
    Field("DISK TYPE", ".Type", ".Type"),
    Field("DISK SLOT", ".Location", ".Location"),
    Field("DISK SERIAL", ".Serial", ".Serial"),
    Field("DISK PATH", ".Path", ".Path"),
    Field("VENDOR NAME", ".Vendor", ".Vendor"),
    Field("DISK MODEL", ".Model", ".Model"),
    Field("MAXIMUM PHYSICAL CAPACITY", "readableStorageUnits .SizeBytes", ".SizeBytes"),
    Field("SSD USED PERCENTAGE", ".SsdUsedPercentage", ".SsdUsedPercentage"),
    Field("DISK SED STATUS", ".SedStatus", ".SedStatus"),
    Field("DISK ID", ".DiskId", ".DiskId"),
    Field("DISK STATUS", ".Status", ".Status"),
    Field("REASON", ".Reason", ".Reason"),
    Field("CURRENT NODE ID", ".NodeId", ".NodeId"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KDiskMarkOfflineTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message")}); }};

const TemplateText KDomainNamesTemplate{[] { return LayoutTemplate({
    Field("CLUSTER ID", ".Id"),
    Field("CLUSTER NAME", ".Name", ".Name"),
    Field("DOMAIN NAMES", "stringSlices .DomainNames"),
}); }};

const TemplateText KFailoverReplicationTemplate{[] { return LayoutTemplate({
    Raw("{{range .Replications}}"),
    Field("REPLICATION ID", ".ID", ".ID"),
    Field("REPLICATION STATUS", ".Status", ".Status"),
    Field("REPLICATION ERROR", ".ErrorMessage", ".ErrorMessage"),
    Field("REPLICATION START TIME", ".StartTimeUsecs", ".StartTimeUsecs"),
    Field("REPLICATION END TIME", ".EndTimeUsecs", ".EndTimeUsecs"),
    Field("LOGICAL BYTES TRANSFERRED", ".LogicalBytesTransferred", ".LogicalBytesTransferred"),
    Field("PHYSICAL BYTES TRANSFERRED", ".PhysicalBytesTransferred", ".PhysicalBytesTransferred"),
    Raw("{{end}}"),
}); }};

const TemplateText KFileLockConfigTemplate{[] { return LayoutTemplate({
    Raw("{{with .FileLockConfig}}"),
    Field("FILE LOCKING PROTOCOL", ".LockingProtocol", ".LockingProtocol"),
    Field("AUTO LOCK AFTER IDLE DURATION",
          "humanReadableMsecsDuration (convertUint64ToInt64 .AutoLockAfterDurationIdleMsecs)",
          ".AutoLockAfterDurationIdleMsecs"),
    Field("DEFAULT RETENTION DURATION", "humanReadableMsecsDuration .DefaultRetentionDurationMsecs",
          ".DefaultRetentionDurationMsecs"),
    Field("LOCKED FILE MIN RETENTION DURATION", "humanReadableMsecsDuration .MinRetentionDurationMsecs",
          ".MinRetentionDurationMsecs"),
    Field("LOCKED FILE MAX RETENTION DURATION", "humanReadableMsecsDuration .MaxRetentionDurationMsecs",
          ".MaxRetentionDurationMsecs"),
    Field("FILE LOCKING MODE", ".Mode", ".Mode"),
    Field("LOCKED FILE EXPIRY TIMESTAMP", "humanReadableTimeStamp (convertUint64ToInt64 .ExpiryTimestampMsecs)",
          ".ExpiryTimestampMsecs"),
    Raw("{{end}}"),
}); }};

const TemplateText KFileLockStatusTemplate{[] { return LayoutTemplate({
    Field("LOCK STATE", "humanReadableFileLockState .State", ".State"),
    Field("FILE LOCKED AT", "humanReadableTimeStamp .LockTimestampMsecs", ".LockTimestampMsecs"),
    Field("LOCKED FILE EXPIRY TIMESTAMP", "humanReadableTimeStamp .ExpiryTimestampMsecs", ".ExpiryTimestampMsecs"),
    Field("HOLD TILL", "humanReadableTimeStamp .HoldTimestampMsecs", ".HoldTimestampMsecs"),
}); }};

const TemplateText KFixedMappingDetailsTemplate{[] { return LayoutTemplate({
    Field("FIXED UNIX UID", ".Uid"),
    Field("FIXED UNIX GID", ".Gid"),
}); }};

const TemplateText KFlashbladeParamsTemplate{[] { return LayoutTemplate({
    Field("FLASHBLADE ID", ".UUID", ".UUID"),
    Field("ASSIGNED CAPACITY", "readableStorageUnits .AssignedCapacityBytes", ".AssignedCapacityBytes"),
    Field("DATA VIPS", "stringSlices .AssignedDataVips", ".AssignedDataVips"),
    Raw("{{with .RegistrationParams}}"),
    Field("FLASHBLADE IP ADDRESS", ".IP", ".IP"),
    Raw("{{end}}"),
}); }};

const TemplateText KGetAppsSettingsTemplate{[] { return LayoutTemplate({
    Field("APPS MODE", "humanReadableAppsMode .AppsMode", ".AppsMode"),
    Field("MARKETPLACE APPS MODE", "humanReadableAppsMode .MarketplaceAppsMode", ".MarketplaceAppsMode"),
    Field("ALLOW EXTERNAL TRAFFIC", ".AllowExternalTraffic", ".AllowExternalTraffic"),
    Field("RESERVED CPU MILLICORES", ".ReservedCpuMillicores", ".ReservedCpuMillicores"),
    Field("RESERVED MEMORY PCT", ".ReservedMemoryPct", ".ReservedMemoryPct"),
}); }};

const TemplateText KGetHostsTemplate{[] { return LayoutTemplate({
    Raw("{{range .Hosts}}"),
    Field("SERVER IP", ".IP"),
    Field("DOMAIN NAMES", "stringSlices .DomainNames"),
    Field("DESCRIPTION", ".Description"),
    Raw("{{end}}"),
}); }};

const TemplateText KGoogleVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Google}}"),
    Field("GOOGLE PROJECT ID", ".ProjectId"),
    Field("GOOGLE CLIENT EMAIL", ".ClientEmailAddress"),
    Raw("{{end}}"),
    Field("GOOGLE BUCKET NAME", ".BucketName"),
    EmptyLine(),
}); }};

const TemplateText KHollinBandwidthLimitTemplate{[] { return LayoutTemplate({
    Field("BANDWIDTH IO RATE", ".IoRate", ".IoRate"),
    Field("BANDWIDTH LIMIT TIMEZONE", ".Timezone", ".Timezone"),
    Raw("{{if .BandwidthLimitOverrides}}"),
    Heading("BANDWIDTH LIMIT OVERRIDE WINDOWS"),
    Raw("{{range .BandwidthLimitOverrides}}"),
    Field("BANDWIDTH IO RATE", ".IoRate", ".IoRate", 1),
    Raw("{{with .TimePeriods}}"),
    Field("DAYS OF WEEK", "daysOfWeek .Days", "", 1),
    Field("START TIME", "timeOfDay .StartTime", "", 1),
    Field("END TIME", "timeOfDay .EndTime", "", 1),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KIOPrefTierTemplate{[] { return LayoutTemplate({
    Field("RANDOM IO PREF TIERS", "storageTierSlices .RandomIOPreferentialTier"),
    Field("SEQUENTIAL IO PREF TIER", "storageTierSlices .SequentialIOPreferentialTier"),
    Field("HOLLIN IO PREF TIER", "storageTierSlices .HollinIOPreferentialTier"),
    Field("HOLLIN WAL IO PREF TIER", "storageTierSlices .HollinWalIOPreferentialTier"),
    Field("ZORREL IO PREF TIERS", "storageTierSlices .ZorrelIOPreferentialTier"),
    Field("WENDLE IO PREF TIERS", "storageTierSlices .WendleIOPreferentialTier"),
    Field("CALVEX IO PREF TIER", "storageTierSlices .CalvexIOPreferentialTier"),
    Field("KELVO IO PREF TIERS", "storageTierSlices .KelvoIOPreferentialTier"),
    Field("OSPRYN IO PREF TIERS", "storageTierSlices .OsprynIOPreferentialTier"),
    Field("RINDLE IO PREF TIERS", "storageTierSlices .RindleIOPreferentialTier"),
    Field("DOWNTIER THRESHOLD PERCENTS", "slicesInt32 .DownTierUsagePercentThresholds"),
}); }};

// The private key of the answer is never printed.
const TemplateText KImportClientcsrTemplate{
    [] { return LayoutTemplate({Field("AGENT CERT FILE PATH", ".FileServerCert")}); }};

const TemplateText KInterfaceGroupsTemplate{[] { return LayoutTemplate({
    Field("INTERFACE GROUP NAME", ".Name"),
    Field("INTERFACE GROUP ID", ".Id"),
    Field("INTERFACE GROUP TYPE", "\"Vlan\"", "eq (int32Val .GroupType) 1"),
    Field("INTERFACE GROUP TYPE", "\"Loopback\"", "eq (int32Val .GroupType) 2"),
    Raw("{{range .NodeInterfacePairs}}"),
    Field("NODE ID", ".NodeId", "", 1),
    Field("INTERFACE NAME", ".IfaceName", "", 1),
    Raw("{{end}}"),
    Field("INTERFACE GROUP MTU", ".NetworkParams.Mtu"),
    Field("INTERFACE GROUP BONDING MODE", ".NetworkParams.BondingOpts.Mode", ".NetworkParams.BondingOpts.Mode"),
    Field("BONDING XMIT HASH POLICY", ".NetworkParams.BondingOpts.XmitHashPolicy",
          ".NetworkParams.BondingOpts.XmitHashPolicy"),
    Field("BONDING LACP RATE", ".NetworkParams.BondingOpts.LacpRate", ".NetworkParams.BondingOpts.LacpRate"),
    EmptyLine(),
}); }};

const TemplateText KIpmiTextTemplate = "{{.Text}}";

const TemplateText KKerberosSettingTemplate{[] { return LayoutTemplate({
    Field("KERBEROS PLUGIN ENABLED", ".IsKrbPluginEnabled"),
}); }};

// Secret keys are never printed.
const TemplateText KKmsDetailsTemplate{[] { return LayoutTemplate({
    Field("KMS SERVER ID", ".Id"),
    Field("KMS TYPE", ".ServerType"),
    Field("KMS NAME", ".KeyName"),
    Field("KMS CONNECTION STATUS", ".ConnectionStatus"),
    Field("STORAGE DOMAIN ID LIST", "slices .ViewBoxIdList", ".ViewBoxIdList"),
    Field("VAULT ID LIST", "slices .VaultIdList", ".VaultIdList"),
    Raw("{{with .CryptsoftKms}}"),
    Field("KMS IP", ".ServerIp", ".ServerIp"),
    Field("KMS Additional Address", "stringSlices .AdditionalServerAddress", ".AdditionalServerAddress"),
    Field("KMS PORT", ".ServerPort", ".ServerPort"),
    Field("KMIP PROTOCOL VERSION", ".KmipProtocolVersion", ".KmipProtocolVersion"),
    Field(" CLIENT CERTIFICATE EXPIRY DATE", "humanReadableTimeStamp .ClientCertificateExpiryDate",
          ".ClientCertificateExpiryDate"),
    Raw("{{end}}{{with .AwsKms}}"),
    Field("AWS KMS AUTH METHOD", "int32Val .AuthMethod", ".AuthMethod"),
    Field("CMK KEY ID", ".CmkKeyId", ".CmkKeyId"),
    Field("AWS KMS REGION", ".Region", ".Region"),
    Field("CMK ARN", ".CmkArn", ".CmkArn"),
    Field("CMK ACCESS KEY ID", ".AccessKeyId", ".AccessKeyId"),
    Field("AWS KMS IAMROLE ARN", ".IamRoleArn", ".IamRoleArn"),
    Field("AWS VERIFY SSL", ".VerifySSL"),
    Raw("{{end}}{{with .AzureKms}}"),
    Field("AZURE VAULT OWNER", "int32Val .VaultOwner", ".VaultOwner"),
    Raw("{{with .TarvexKeyVault}}"),
    Field("AZURE KEYVAULT URL", ".KeyvaultUrl", ".KeyvaultUrl"),
    Field("AZURE KEYVAULT NAME", ".KeyName", ".KeyName"),
    Raw("{{with .AzureCredentials}}"),
    Field("AZURE CLIENT ID", ".ClientId", ".ClientId"),
    Field("AZURE AUTH METHOD", "int32Val .MicrosoftAuthMethod", ".MicrosoftAuthMethod"),
    Raw("{{end}}"),
    Raw("{{end}}{{with .CustomerKeyVault}}"),
    Field("AZURE KEYVAULT URL", ".KeyvaultUrl", ".KeyvaultUrl"),
    Field("AZURE KEYVAULT NAME", ".KeyName", ".KeyName"),
    Raw("{{with .AzureCredentials}}"),
    Field("AZURE CLIENT ID", ".ClientId", ".ClientId"),
    Field("AZURE AUTH METHOD", "int32Val .MicrosoftAuthMethod", ".MicrosoftAuthMethod"),
    Raw("{{end}}"),
    Raw("{{end}}{{end}}"),
}); }};

// The bind password is never printed; every attribute line is followed by a
// line break of its own, present or not.
const TemplateText KLdapProviderDetailsTemplate{[] { return LayoutTemplate({
    Field("LDAP PROVIDER NAME", ".Name", ".Name"),
    Field("LDAP PROVIDER ID", ".Id", ".Id"),
    Field("DOMAIN NAME", ".DomainName", ".DomainName"),
    Field("ACTIVE DIRECTORY DOMAIN NAME", ".AdDomainName", ".AdDomainName"),
    Field("LDAP PREFERRED SERVERS", "stringSlices .PreferredLdapServerList", ".PreferredLdapServerList"),
    Field("PORT", ".Port", ".Port"),
    Field("AUTH TYPE", "authType .AuthType", ".AuthType"),
    Field("USER DISTINGUISHED NAME", ".UserDistinguishedName", ".UserDistinguishedName"),
    Field("BASE DISTINGUISHED NAME", ".BaseDistinguishedName", ".BaseDistinguishedName"),
    Field("TENANT ID", ".TenantId", ".TenantId"),
    Field("USE SSL", ".UseSsl", ".UseSsl"),
    EmptyLine(),
    Field("ATTRIBUTE COMMON NAME", ".AttributeCommonName", ".AttributeCommonName"),
    EmptyLine(),
    Field("ATTRIBUTE GID", ".AttributeGid", ".AttributeGid"),
    EmptyLine(),
    Field("ATTRIBUTE UID", ".AttributeUid", ".AttributeUid"),
    EmptyLine(),
    Field("ATTRIBUTE MEMBER OF", ".AttributeMemberOf", ".AttributeMemberOf"),
    EmptyLine(),
    Field("ATTRIBUTE USER NAME", ".AttributeUserName", ".AttributeUserName"),
    EmptyLine(),
    Field("OBJECT CLASS GROUP", ".ObjectClassGroup", ".ObjectClassGroup"),
    EmptyLine(),
    Field("OBJECT CLASS USER", ".ObjectClassUser", ".ObjectClassUser"),
    EmptyLine(),
}); }};

const TemplateText KLinuxCommandListResponseTemplate;

const TemplateText KLinuxCommandResponseTemplate;

const TemplateText KListAttachmentsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Entry}}{{range .Attachments}}"),
    Field("PROFILE NAME", ".Profile"),
    Field("INTERFACE GROUP NAME", "stringSlices .IfaceGroups"),
    Field("IPSET NAME", "stringSlices .IpsetNames"),
    Field("IPSET ENTRIES", "stringSlices .Subnets"),
    Field("ACTION", ".Action"),
    Field("DESCRIPTION", ".Description"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KListCipherTemplate{[] { return LayoutTemplate({
    Field("ENABLED CIPHERS", ".EnabledCiphers"),
    Field("DISABLED CIPHERS", ".DisabledCiphers"),
}); }};

const TemplateText KListCsrTemplate{[] { return LayoutTemplate({
    Field("SERVICE NAME", ".ServiceName"),
    Field("ID", ".ID"),
    Field("COMMON NAME", ".CommonName", ".CommonName"),
    Field("KEY TYPE", ".KeyType", ".KeyType"),
    Field("KEY SIZE", ".KeySizeBits", ".KeySizeBits"),
    Field("ORGANIZATION", ".Organization", ".Organization"),
    Field("ORGANIZATION UNIT", ".OrganizationUnit", ".OrganizationUnit"),
    Field("COUNTRY", ".CountryCode", ".CountryCode"),
    Field("STATE", ".State", ".State"),
    Field("CITY", ".City", ".City"),
    Field("DNS NAMES", ".DNSNames", ".DNSNames"),
    Field("HOST IP ADDRESSES", ".HostIps", ".HostIps"),
    Field("EMAIL ADDRESS", ".EmailAddress", ".EmailAddress"),
    Field("PUBLIC KEY", ".PublicKey", ".PublicKey"),
    Field("CSR", ".Csr", ".Csr"),
    EmptyLine(),
}); }};

const TemplateText KListNetworkInterfacesResponseTemplate{[] {
  // The eight counters of .Stats; under a bond slave four blanks further in.
  auto counters = [](int indent) {
    std::string out = "{{with .Stats}}";
    for (auto [label, key] : {std::pair{"Rx Packets", ".RxPkts"}, {"Rx Bytes", ".RxBytes"}, {"Rx Errors", ".RxErrors"},
                              {"Rx Dropped", ".RxDropped"}, {"Tx Packets", ".TxPkts"}, {"Tx Bytes", ".TxBytes"},
                              {"Tx Errors", ".TxErrors"}, {"Tx Dropped", ".TxDropped"}})
      out += LayoutTemplate({Field(std::string("        ") + label, key, "", indent)});
    return out + "{{end}}";
  };
  const std::string bond = "eq (int32Val .Type) 2";
  return LayoutTemplate({
      Field("NODE ID", ".NodeId"),
      Field("CHASSIS NAME", ".ChassisSerial"),
      Field("NODE SLOT NUMBER", ".Slot"),
      Raw("{{range .Interfaces}}\n"),
      Field("INTERFACE NAME", ".Name", "", 1),
      Field("INTERFACE GROUP", ".Group", ".Group", 1),
      Field("BONDING MODE", ".BondingMode", bond, 1),
      Field("BOND SLAVE", "stringPtrSlices .BondSlaves", bond, 1),
      Field("BOND SLAVE SLOT", "stringPtrSlices .BondSlaveSlotTypes", bond, 1),
      Raw("{{range .BondSlavesDetails}}{{printf \"%-30s:\" \"    BOND SLAVE\"}} {{.Name}}{{if .Stats}}\n"),
      Heading("    Statistics", "", 1),
      Raw(counters(1) + "{{end}}\n{{end}}"),
      Field("INTERFACE MAC ADDRESS", ".MacAddress", bond, 1),
      Field("INTERFACE VIRTUAL IP", ".VirtualIp", ".VirtualIp", 1),
      Field("INTERFACE V4 STATIC IP", ".StaticIp", ".StaticIp", 1),
      Field("INTERFACE V4 SUBNET", ".Subnet", ".Subnet", 1),
      Field("INTERFACE V4 GATEWAY", ".Gateway", ".Gateway", 1),
      Field("INTERFACE V6 STATIC IP", ".StaticIp6", ".StaticIp6", 1),
      Field("INTERFACE V6 SUBNET", ".Subnet6", ".Subnet6", 1),
      Field("INTERFACE V6 GATEWAY", ".Gateway6", ".Gateway6", 1),
      Field("INTERFACE MTU", ".Mtu", "", 1),
      Field("DEFAULT ROUTE", ".IsDefaultRoute", ".IsDefaultRoute", 1),
      Field("INTERFACE ROLE", ".Role", "", 1),
      Field("INTERFACE SPEED", ".Speed", bond, 1),
      Field("INTERFACE LINK UP", ".IsConnected", bond, 1),
      Field("INTERFACE SERVICES", "stringSlices .Services", ".Services", 1),
      Raw("{{if .Stats}}"),
      Heading("    Statistics"),
      Raw(counters(0) + "{{end}}{{end}}\n"),
  });
}};

const TemplateText KListProfilesTemplate{[] { return LayoutTemplate({
    Raw("{{with .Entry}}{{range .Profiles}}"),
    Field("PROFILE NAME", ".Name"),
    Field("PORTS", "stringSlices .Ports"),
    Field("DIRECTIONS", "stringSlices .Directions"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KListQosAttachmentsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Entry}}"),
    Field("FEATURE ENABLED", ".QosEnable"),
    EmptyLine(),
    Raw("{{range .Attachments}}"),
    Field("PROFILE NAME", ".Profile"),
    Field("IPSET NAME", "stringSlices .IpsetNames"),
    Field("ACTION", ".Action"),
    Field("ACTION VALUE", ".ActionValue"),
    Field("DESCRIPTION", ".Description"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KListQosProfilesTemplate{[] { return LayoutTemplate({
    Raw("{{with .Entry}}"),
    Field("FEATURE ENABLED", ".QosEnable"),
    EmptyLine(),
    Raw("{{range .Profiles}}"),
    Field("PROFILE NAME", ".Name"),
    Field("PRIORITY", ".Priority"),
    Field("DIRECTION", "stringVal .Direction"),
    Field("PORTS", "stringSlices .Ports"),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KModifyCipherTemplate{[] { return LayoutTemplate({
    Field("ENABLED CIPHERS", ".EnabledCiphers"),
    Field("DISABLED CIPHERS", ".DisabledCiphers"),
}); }};

const TemplateText KNASVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Nas}}"),
    Field("NAS SERVICE HOST", ".Host"),
    Field("NAS SERVICE MOUNT PATH", ".MountPath"),
    Field("NAS SERVICE SHARE TYPE", "shareType .ShareType"),
    Field("NAS SERVICE USERNAME", ".Username"),
    Field("NAS SERVICE NFS VERSION NUMBER", ".NfsVersionNumber"),
    Field("NAS SERVICE NFS SECURITY TYPE", ".NfsSecurityType"),
    Field("NAS SERVICE KERBEROS REALM NAME", ".KerberosRealmName"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KNetworkingResetStateTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeID"),
    Field("NODE IP", ".NodeIP"),
    Field("NETWORK RESET STATE", ".State"),
    EmptyLine(),
}); }};

const TemplateText KNfsConnectionsDetailsTemplate{[] { return LayoutTemplate({
    Field("VIEW NAME", ".ViewName"),
    Field("VIEW ID", ".ViewId"),
    Field("SERVER IP", ".ServerIp"),
    Field("NODE IP", ".NodeIp"),
    Field("CLIENT IP", ".ClientIp"),
    EmptyLine(),
}); }};

const TemplateText KNfsShareConfigureTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message", ".Message")}); }};

const TemplateText KNfsShareListTemplate{[] { return LayoutTemplate({
    Raw("{{range .NfsShares}}"),
    Field("FILE SYSTEM NAME", ".FileSystemName", ".FileSystemName"),
    Field("FILE SYSTEM SIZE", "readableStorageUnits .FileSystemSize", ".FileSystemSize"),
    Field("FILE SYSTEM USED", "readableStorageUnits .FileSystemUsed", ".FileSystemUsed"),
    Field("DATA VIP", ".DataVip", ".DataVip"),
    Field("EXPORT PATH", ".ExportPath", ".ExportPath"),
    Field("MOUNT PATH", ".MountPath", ".MountPath"),
    Field("STORAGE TIER", ".Tier", ".Tier"),
    Field("MAXIMUM PHYSICAL CAPACITY", "readableStorageUnits .SpaceTotal", ".SpaceTotal"),
    Field("DISK SPACE USED", "readableStorageUnits .SpaceUsed", ".SpaceUsed"),
    Field("DISK SPACE AVAILABLE", "readableStorageUnits .SpaceAvailable", ".SpaceAvailable"),
    Field("USAGE IN PERCENTAGE", ".UsageInPercentage", ".UsageInPercentage"),
    Field("DISK ID", ".DiskId", ".DiskId"),
    Field("CURRENT NODE ID", ".NodeId", ".NodeId"),
    Field("NODE IP", ".NodeIp", ".NodeIp"),
    Field("STATUS", ".Status", ".Status"),
    Field("REASON", ".Reason", ".Reason"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KNfsShareMigrateTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message", ".Message")}); }};

const TemplateText KNfsShareMountTemplate{[] { return LayoutTemplate({
    Raw("{{range .NodeRespList}}{{range .NfsShareMountAcks}}"),
    Field("MESSAGE", ".Message", ".Message", 1),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KNfsShareSnapshotCreateTemplate{[] { return LayoutTemplate({
    Field("MESSAGE", ".Message"),
    Raw("{{range .NfsShareSnapshotNames}}"),
    Field("FILE SYSTEM SNAPSHOT", ".", "", 1),
    Raw("{{end}}"),
}); }};

const TemplateText KNfsShareUpdateDataVipTemplate{[] { return LayoutTemplate({Field("MESSAGE", ".Message", ".Message")}); }};

// The file's id in parentheses, when the file has one.
const TemplateText kNlmFileIdLine =
    R"({{with .FileId}}{{printf "    %-26s:" "FILE ID"}} ({{.ViewId}}, {{.RootInodeId}}, {{.EntityId}})
{{end}})";

const TemplateText KNlmLocksDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{$files := len .FilesNlmLocks}}{{range $i, $f := .FilesNlmLocks}}"),
    Field("NLM LOCKED FILE", "indexOfTotal $i $files"),
    Raw(kNlmFileIdLine),
    Raw("{{$clients := len .NlmLocks}}{{range $j, $l := .NlmLocks}}"),
    Field("NLM LOCK CLIENT", "indexOfTotal $j $clients", "", 1),
    Field("CLIENT ID", ".ClientId", "", 1),
    Raw("{{$ranges := len .LockRanges}}{{range $k, $r := .LockRanges}}"),
    Field("NLM LOCK RANGE", "indexOfTotal $k $ranges", "", 2),
    Field("EXCLUSIVE LOCK", ".IsExclusive", "", 2),
    Field("LOCK OFFSET", ".Offset", "", 2),
    Field("LOCK LENGTH", ".Length", "", 2),
    Raw("{{end}}{{end}}{{end}}"),
    Field("COOKIE", "stringVal .Cookie"),
    EmptyLine(),
}); }};

const TemplateText KNlmLocksTemplate{[] { return LayoutTemplate({
    Raw("{{$files := len .FilesNlmLocks}}{{range $i, $f := .FilesNlmLocks}}"),
    Field("NLM LOCKED FILE", "indexOfTotal $i $files"),
    Raw(kNlmFileIdLine),
    Field("NO. OF CLIENTS", "len .NlmLocks", "", 1),
    Raw("{{range .NlmLocks}}"),
    Field("CLIENT ID", ".ClientId", "", 2),
    Raw("{{end}}{{end}}"),
    Field("COOKIE", "stringVal .Cookie"),
    EmptyLine(),
}); }};

const TemplateText KNodeAccessTemplate{[] { return LayoutTemplate({
    Field("NODE TSH ACCESS", ".EnableTshNodeAccess", ".EnableTshNodeAccess"),
    Field("NODE SSH ACCESS", ".EnableSshNodeAccess", "boolVal .EnableSshNodeAccess"),
    Raw("{{if .NodeAccessEndTimeMsecs}}{{if int64Val .NodeAccessEndTimeMsecs}}"),
    Field("NODE ACCESS VALID TILL", "humanReadableTimeStamp .NodeAccessEndTimeMsecs"),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KNodeAccessTokenTemplate{[] { return LayoutTemplate({
    Field("CHALLENGE TOKEN", ".NodeAccessToken", ".NodeAccessToken"),
    Raw("{{if .TokenValidityEndTimeMsecs}}{{if int64Val .TokenValidityEndTimeMsecs}}"),
    Field("SUPPORT TOKEN VALID TILL", "humanReadableTimeStamp .TokenValidityEndTimeMsecs"),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KNodeCreateCsrTemplate{[] { return LayoutTemplate({Field("CSR", ".CsrBytes")}); }};

const TemplateText KNodeDeletePackagesTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps"),
    Field("MESSAGE", ".Message"),
}); }};

const TemplateText KNodeDeleteResponseTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".Id"),
    Field("MARKED FOR REMOVAL", "boolVal .MarkNodeForRemoval"),
    Field("PRE-CHECKS EXECUTION TIMESTAMP", "humanReadableTimeStampSecs .TimestampSecs", ".TimestampSecs"),
    Heading("VALIDATION CHECKS"),
    Raw("{{range .ValidationChecks}}"),
    Field("VALIDATION TYPE", ".Validation", "", 1),
    Field("VALIDATION PASSED", ".IsPassed", "", 1),
    Field("MESSAGE", ".Message", ".Message", 1),
    Raw("{{end}}"),
}); }};

const TemplateText KNodeDetailsTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".Id"),
    Field("NODE IP", ".Ip"),
    Field("HOSTNAME", ".HostName"),
    Field("CLUSTER PARTITION ID", ".ClusterPartitionId", ".ClusterPartitionId"),
    Field("CLUSTER PARTITION NAME", ".ClusterPartitionName", ".ClusterPartitionName"),
    Raw("{{if isEntityInRemovalState .RemovalState}}"),
    Field("REMOVAL STATE", "removalState .RemovalState"),
    Field("REMOVAL REASON", "removalReason .RemovalReason"),
    Raw("{{end}}"),
    Field("SERVICES ACKED", "stringSlices .ServicesAckedList", ".ServicesAckedList"),
    Field("SERVICES NOT ACKED", ".ServicesNotAcked", ".ServicesNotAcked"),
    Raw("{{if .RemovalProgressList}}"),
    Heading("DATA HEALING STATUS"),
    Raw("{{range .RemovalProgressList}}"),
    Raw(R"({{printf "    %-26s:" .ServiceName}} {{.RemovalProgress}})" "\n"),
    Raw(R"({{printf "    %-26s:" "PROGRESS"}} {{.ProgressPercentage}}%)" "\n"),
    Field("ESTIMATED TIME REMAINING ", "humanReadableTimeSecs .TimeRemaining", "", 1),
    Field("IS REMOVAL STUCK ", ".IsRemovalStuck", "", 1),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    Raw(R"({{if .ProgressPercentage}}{{printf "%-30s:" "OVERALL PROGRESS"}} {{.ProgressPercentage}}%)" "\n{{end}}"),
    Field("OVERALL ESTIMATED TIME REMAINING ", "humanReadableTimeSecs .TimeRemaining", ".TimeRemaining"),
    Field("REMOVAL TIME ", "humanReadableTimeStampSecs .RemovalTimestampSecs", ".RemovalTimestampSecs"),
    Field("PRE-CHECKS EXECUTION TIMESTAMP", "humanReadableTimeStampSecs .PrecheckTimestampSecs",
          ".PrecheckTimestampSecs"),
    Raw("{{if .ValidationChecks}}"),
    Heading("VALIDATION CHECKS"),
    Raw("{{range .ValidationChecks}}"),
    Field("VALIDATION TYPE", ".Validation", "", 1),
    Field("VALIDATION PASSED", ".IsPassed", "", 1),
    Field("MESSAGE", ".Message", ".Message", 1),
    Raw("{{end}}{{end}}"),
    Field("SOFTWARE VERSION", ".NodeSoftwareVersion"),
    Field("DISK COUNT", ".DiskCount"),
    Raw("{{range .OfflineMountPathsOfDisks}}"),
    Field("OFFLINE MOUNT PATHS OF DISKS", "."),
    Raw("{{end}}"),
    Field("MAXIMUM PHYSICAL CAPACITY", "readableStorageUnits .MaxPhysicalCapacityBytes", ".MaxPhysicalCapacityBytes"),
    Field("MAINTENANCE MODE", ".InMaintenanceMode", ".InMaintenanceMode"),
    Field("APP NODE", ".IsAppNode", ".IsAppNode"),
    Raw("{{with .ChassisInfo}}"),
    Field("CHASSIS NAME", ".ChassisName", ".ChassisName"),
    Field("CHASSIS ID", ".ChassisId", ".ChassisId"),
    Field("CHASSIS LOCATION", ".Location", ".Location"),
    Field("CHASSIS RACK ID", ".RackId", ".RackId"),
    Raw("{{end}}{{if int64Val .DiskCount}}"),
    Heading("STORAGE TIER"),
    Raw("{{range .CapacityByTier}}"),
    Field("    TIER TYPE", "storageTier .StorageTier"),
    Field("    TIER SIZE", "readableStorageUnits .TierMaxPhysicalCapacityBytes"),
    Raw("{{end}}{{end}}{{if .SystemDisks}}"),
    Heading("SYSTEM  DISK"),
    Raw("{{range .SystemDisks}}"),
    Field("DISK ID", ".Id", "", 1),
    Field("DISK PATH", ".DevicePath", "", 1),
    Field("OFFLINE", ".Offline", "", 1),
    Raw("{{end}}{{end}}"),
    Raw("{{with .Stats}}{{with .UsagePerfStats}}"),
    Heading("STATISTICS"),
    OrDash("READ IOS", ".ReadIos"),
    OrDash("WRITE IOS", ".WriteIos"),
    OrDash("BYTES READ", ".NumBytesRead"),
    OrDash("BYTES WRITTEN", ".NumBytesWritten"),
    OrDash("READ LATENCY (ms)", ".ReadLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("WRITE LATENCY (ms)", ".WriteLatencyMsecs", "formattedFloatVal . 4"),
    OrDash("PHYSICAL SPACE USED", ".TotalPhysicalUsageBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW SPACE USED", ".SystemUsageBytes", "readableStorageUnits ."),
    OrDash("PHYSICAL CAPACITY", ".PhysicalCapacityBytes", "readableStorageUnits ."),
    OrDash("TOTAL RAW CAPACITY", ".SystemCapacityBytes", "readableStorageUnits ."),
    Raw(R"({{if and .TotalPhysicalUsageBytes .PhysicalCapacityBytes}}{{printf "    %-26s:" "PHYSICAL USED PERCENTAGE"}} )"
        "{{percentage .TotalPhysicalUsageBytes .PhysicalCapacityBytes}}{{else}} - {{end}}\n"),
    Raw("{{end}}{{end}}"),
    Raw("{{with .NodeHardwareInfo}}"),
    Field("CPU", ".Cpu"),
    Field("MEMORY", ".MemorySizeBytes"),
    Field("NETWORK", ".Network"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KNodeGroupsTemplate;

const TemplateText KNodeInfoDetailsTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeId"),
    Field("NODE MODEL", ".NodeModel"),
    Field("TARVEX NODE SERIAL", ".TarvexNodeSerial"),
    Field("NODE SERIAL", ".NodeSerial"),
    Field("NODE SLOT NUMBER", ".SlotNumber"),
    Field("TARVEX CHASSIS SERIAL", ".TarvexChassisSerial"),
    Field("CHASSIS SERIAL", ".ChassisSerial"),
    Field("CHASSIS MODEL", ".ChassisModel"),
    Field("CLUSTER ID", ".ClusterId", ".ClusterId"),
    Field("CLUSTER INCARNATION ID", ".IncarnationId", ".IncarnationId"),
    Field("IPMI IP", ".IpmiIp"),
    Field("HOSTNAME", ".Hostname"),
    Field("SOFTWARE VERSION", ".SwVersion"),
    Field("PRODUCT MODEL", ".ProductModel"),
    Raw("{{if .InterfaceList}}"),
    Heading("INTERFACES LIST"),
    Raw("{{range .InterfaceList}}"),
    Field("INTERFACE INDEX", ".Index", "", 1),
    Field("INTERFACE NAME", ".Name", "", 1),
    Field("NODE IP", "stringSlices .IpAddresses", "", 1),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KNodeListPackagesTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps"),
    // A name without its cloud mark (a shorter mark list) is no cloud package.
    Raw(R"({{range $i, $p := .PackageNames}}{{printf "%-30s:" "SOFTWARE PACKAGE"}} {{$p}})"
        R"({{range $j, $c := $.IsPlimbPackage}}{{if and (eq $i $j) $c}} (CLOUD PKG){{end}}{{end}})" "\n{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KNodeStatusDetailsTemplate{[] { return LayoutTemplate({
    Field("NODE ID", ".NodeId"),
    Field("NODE IPS", "stringSlices .NodeIps"),
    Field("NODE IN CLUSTER", ".PartOfCluster"),
    Field("CLUSTER ID", ".ClusterId"),
    Field("CLUSTER INCARNATION ID", ".IncarnationId"),
    Field("SOFTWARE VERSION", ".NodeSwVersion"),
    Field("LAST UPGRADED TIME", "humanReadableTimeStampSecs .LastUpgradeSecs", ".LastUpgradeSecs"),
    Field("NODE UPTIME", ".Uptime"),
    Field("ACTIVE OPERATION", ".ActiveOp"),
    Field("REMOVAL STATE", "removalStateString .RemovalStateString", ".RemovalStateString"),
    Field("REMOVAL REASON", "removalReasonString .RemovalReasonString", ".RemovalReasonString"),
    Field("SERVICES ACKED", "stringSlices .ServicesAckedList", ".ServicesAckedList"),
    Field("SERVICES NOT ACKED", ".ServicesNotAcked", ".ServicesNotAcked"),
    Raw("{{if .ComponentRemovalProgressList}}"),
    Heading("DATA HEALING STATUS"),
    Raw(R"({{range .ComponentRemovalProgressList}}{{printf "    %-26s:" .ServiceName}} {{.RemovalProgress}})"
        "\n{{end}}{{end}}"),
    Field("MAINTENANCE MODE", ".InMaintenanceMode", ".InMaintenanceMode"),
    Field("APP NODE", ".IsAppNode", ".IsAppNode"),
    Field("MESSAGE", ".Message", ".Message"),
    Raw("{{if .ServiceStatus}}"),
    Heading("SERVICE NAME"),
    Raw(R"({{range .ServiceStatus}}{{printf "    %-26s:" .Name}} {{slicesInt .ProcessIds}})" "\n{{end}}{{else}}"),
    Field("NODE STATUS", "\"DOWN\""),
    Raw("{{end}}"),
}); }};

const TemplateText KNtpServersTemplate{[] { return LayoutTemplate({
    Field("NTP SERVERS", "stringSlices .NtpServers"),
}); }};

const TemplateText KOracleVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Oracle}}"),
    Field("ORACLE ACCESS KEY ID", ".AccessKeyId"),
    Field("ORACLE REGION", ".Region"),
    Field("ORACLE TENANT", ".Tenant"),
    Raw("{{end}}"),
    Field("BUCKET NAME", ".BucketName"),
    EmptyLine(),
}); }};

const TemplateText KPasswordLifetimeDetails{[] { return LayoutTemplate({
    Field("MIN LIFETIME IN DAYS", ".MinLifetimeDays", "", 1),
    Field("MAX LIFETIME IN DAYS", ".MaxLifetimeDays", "", 1),
    EmptyLine(),
}); }};

const TemplateText KPasswordReuseDetails{[] { return LayoutTemplate({
    Field("NUM DISALLOWED OLD PWD", ".NumDisallowedOldPasswords", "", 1),
    Field("NUM DIFFERENT CHARS", ".NumDifferentChars", "", 1),
    EmptyLine(),
}); }};

const TemplateText KPasswordStrengthDetails{[] { return LayoutTemplate({
    Field("MINIMUM LENGTH", ".MinLength", "", 1),
    Field("INCLUDE UPPER LETTER", ".IncludeUpperLetter", "", 1),
    Field("INCLUDE LOWER LETTER", ".IncludeLowerLetter", "", 1),
    Field("INCLUDE NUMBER", ".IncludeNumber", "", 1),
    Field("INCLUDE SPECIAL CHAR", ".IncludeSpecialChar", "", 1),
    EmptyLine(),
}); }};

const TemplateText KPatchDetailsTemplate{[] { return LayoutTemplate({
    Field("NUMBER OF PATCHES FOUND", "len .PatchDetails", "", 0, 16),
    Raw("{{range .PatchDetails}}"),
    EmptyLine(),
    Field("SERVICE NAME", ".Service", ".Service", 0, 16),
    Field("SERVICE", ".Component", ".Component", 0, 16),
    Field("CURRENT VERSION", ".Version", ".Version", 0, 16),
    Field("IMPORT VERSION", ".ImportVersion", ".ImportVersion", 0, 16),
    Field("PATCH STATUS", ".Status", ".Status", 0, 16),
    Raw("{{end}}"),
}); }};

const TemplateText KPatchLevelsTemplate{[] { return LayoutTemplate({
    Raw("PATCH VERSIONS AFTER {{.Operation}}:\n\n{{range .PatchLevels}}"),
    Field("SERVICE NAME", ".Service", ".Service", 0, 14),
    Field("OLD VERSION", ".StartVersion", ".StartVersion", 0, 14),
    Field("NEW VERSION", ".PatchVersion", ".PatchVersion", 0, 14),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KPatchOperationStatusTemplate{[] { return LayoutTemplate({
    Field("PATCH OPERATION STATUS", "\"\"", "", 0, 14),
    EmptyLine(),
    Field("IN PROGRESS", ".InProgress", ".InProgress", 0, 14),
    Field("OPERATION", ".Operation", ".Operation", 0, 14),
    Field("PERCENTAGE", "appendPercent .Percentage", ".Percentage", 0, 14),
    Field("TIME REMAINING", "prettyDuration .TimeRemainingSeconds", ".TimeRemainingSeconds", 0, 14),
    Field("TIME TAKEN", "prettyDuration .TimeTakenSeconds", ".TimeTakenSeconds", 0, 14),
    Raw("{{if .OperationMessage}}"),
    Field("MESSAGE", ".OperationMessage", "", 0, 14),
    EmptyLine(),
    Raw("{{end}}"),
    Raw("{{range .ServicesProgress}}"),
    Field("SERVICE", ".Service", ".Service", 0, 14),
    Field("IN PROGRESS", ".InProgress", ".InProgress", 0, 14),
    Field("PERCENTAGE", "appendPercent .Percentage", ".Percentage", 0, 14),
    Field("TIME REMAINING", "prettyDuration .TimeRemainingSeconds", ".TimeRemainingSeconds", 0, 14),
    Field("TIME TAKEN", "prettyDuration .TimeTakenSeconds", ".TimeTakenSeconds", 0, 14),
    Field("MESSAGE", ".ServiceMessage", ".ServiceMessage", 0, 14),
    EmptyLine(),
    Raw("{{range .NodesProgress}}"),
    Field("NODE IP", ".NodeIP", ".NodeIP", 0, 14),
    Field("IN PROGRESS", ".InProgress", ".InProgress", 0, 14),
    Field("PERCENTAGE", "appendPercent .Percentage", ".Percentage", 0, 14),
    Field("TIME TAKEN", "prettyDuration .TimeTakenSeconds", ".TimeTakenSeconds", 0, 14),
    Field("MESSAGE", ".NodeMessage", ".NodeMessage", 0, 14),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
}); }};

const TemplateText KPatchesHistoryTemplate{[] { return LayoutTemplate({
    Field("NUMBER OF PATCH OPERATIONS", "len .PatchOperations", "", 0, 14),
    EmptyLine(),
    Raw("{{range .PatchOperations}}"),
    Field("SERVICE NAME", ".Service", ".Service", 0, 14),
    Field("SERVICE", ".Component", ".Component", 0, 14),
    Field("NEW VERSION", ".Version", ".Version", 0, 14),
    Field("OLD VERSION", ".VersionReplaced", ".VersionReplaced", 0, 14),
    Field("OPERATION", ".Operation", ".Operation", 0, 14),
    // The time's label always has its line, the time only when known.
    Raw(R"({{if eq .Operation $.ApplyOperation}}{{printf "%-14s:" "APPLIED TIME"}}{{else}})"
        R"({{printf "%-14s:" "REVERTED TIME"}}{{end}}{{if .OperationTimeMsecs}} )"
        "{{humanReadableTimeStamp .OperationTimeMsecs}}{{end}}\n"),
    Raw(R"({{if .User}}{{printf "%-14s:" "USER"}} {{.User}}@{{.Domain}})" "\n{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KPinConfigTemplate{[] { return LayoutTemplate({
    Raw("{{with .ViewPinningConfig}}"),
    Field("PIN CONFIG", "\"\""),
    Field("PINNING ENABLED", ".Enabled", ".Enabled", 1),
    Field("PIN TIME SECS", ".PinnedTimeSecs", ".PinnedTimeSecs", 1),
    Field("LAST UPDATE TIME SECS", ".LastUpdatedTimestampSecs", ".LastUpdatedTimestampSecs", 1),
    Raw("{{end}}"),
}); }};

const TemplateText KPreferredDomainControllerDetails{[] { return LayoutTemplate({
    Heading("PREFERRED DOMAIN CONTROLLER INFO"),
    Field("DOMAIN NAME", ".DomainName"),
    Field("DOMAIN CONTROLLERS", "stringSlices .DomainControllers", ".DomainControllers"),
}); }};

const TemplateText KQStarVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Qstar}}"),
    Field("QSTAR SERVICE HOST", ".Host"),
    Field("QSTAR WEB SERVICES PORT", ".Port"),
    Field("QSTAR SERVICE USERNAME", ".Username"),
    Field("QSTAR USE HTTPS", ".UseHttps"),
    Field("QSTAR IV SHARE TYPE", ".ShareType"),
    Field("QSTAR INTEGRAL VOLUMES (IV)", "stringSlices .IntegralVolumeNames"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KQuotaPolicyTemplate{[] { return LayoutTemplate({
    Field("HARD LIMIT", "readableStorageUnits .HardLimitBytes", ".HardLimitBytes"),
    Field("ALERT LIMIT", "readableStorageUnits .AlertLimitBytes", ".AlertLimitBytes"),
    Raw("{{if .AlertThresholdPercentage}}"),
    Raw(R"({{printf "%-30s:" "ALERT THRESHOLD PERCENT"}} {{.AlertThresholdPercentage}}%)" "\n"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KQoSPrincipalDetailsTemplate{[] { return LayoutTemplate({
    Field("QoS PRINCIPAL NAME", ".Name"),
    Field("QoS PRINCIPAL ID", ".Id"),
    Field("QoS PRINCIPAL WEIGHT", ".Weight"),
    Field("QoS PRINCIPAL PRIORITY", "humanReadableQoSPriority .Priority", ".Priority"),
    Field("PERCENT OF RANDOM WRITE TO SSD", ".RandomWriteSsdPct", ".RandomWriteSsdPct"),
    Field("PERCENT OF SEQUENTIAL WRITE TO SSD", ".SeqWriteSsdPct", ".SeqWriteSsdPct"),
    Field("READ AHEAD ENABLED", "boolVal .ReadAheadEnabled"),
    Field("TIERING ENABLED", "boolVal .TieringEnabled"),
    Field("MINIMUM REQUESTS EXECUTING", ".MinRequestsExecuting", ".MinRequestsExecuting"),
    Field("WORKLOAD TYPE", ".WorkloadType", ".WorkloadType"),
    EmptyLine(),
}); }};




const TemplateText KRackTemplate{[] { return LayoutTemplate({
    Field("RACK ID", ".ID"),
    Field("RACK NAME", ".Name"),
    Field("RACK LOCATION", ".Location"),
    Raw(R"({{printf "%-30s:" "CHASSIS ID"}} {{range $i, $c := .ChassisIds}}{{if $i}} ,{{end}}{{$c}}{{end}})" "\n"),
    EmptyLine(),
}); }};

// The encryption key has no line; the handlers clear it before printing.
const TemplateText KRemoteClusterDetailsTemplate{[] { return LayoutTemplate({
    Field("REMOTE CLUSTER ID", ".ClusterId"),
    Field("REMOTE CLUSTER INCARNATION ID", ".ClusterIncarnationId"),
    Field("REMOTE CLUSTER NAME", ".Name", ".Name"),
    Field("CLUSTER SETTINGS STALE", ".IsStale", ".IsStale"),
    Raw("{{with .BandwidthLimit}}"),
    Field("BANDWIDTH LIMIT (BYTES PER SEC)", "bandwidthVal .RateLimitBytesPerSec"),
    Field("BANDWIDTH LIMIT TIMEZONE", ".Timezone", ".Timezone"),
    Raw("{{if .BandwidthLimitOverrides}}"),
    Heading("BANDWIDTH LIMIT OVERRIDE WINDOWS"),
    Raw("{{range .BandwidthLimitOverrides}}"),
    Field("BANDWIDTH LIMIT (BYTES PER SEC)", "bandwidthVal .BytesPerSecond", "", 1),
    Raw("{{with .TimePeriods}}"),
    Field("DAYS OF WEEK", "daysOfWeek .Days", "", 1),
    Field("START TIME", "timeOfDay .StartTime", "", 1),
    Field("END TIME", "timeOfDay .EndTime", "", 1),
    EmptyLine(),
    Raw("{{end}}{{end}}{{end}}{{end}}"),
    Field("ALL REMOTE NODES REACHABLE", "boolVal .AllEndpointsReachable"),
    Field("REMOTE IPS", "stringSlices .RemoteIps"),
    Field("USER NAME", ".UserName"),
    Field("INTERFACE NAME", ".NetworkInterface", ".NetworkInterface"),
    Field("LOCAL IPS", "stringSlices .LocalIps"),
    Field("COMPRESSION ENABLED", "boolVal .CompressionEnabled"),
    Raw("{{if .ViewBoxPairInfo}}"),
    Heading("STORAGE DOMAIN MAPPING"),
    Raw("{{range .ViewBoxPairInfo}}"),
    Field("LOCAL STORAGE DOMAIN ID", ".LocalViewBoxId", "", 1),
    Field("LOCAL STORAGE DOMAIN NAME", ".LocalViewBoxName", "", 1),
    Field("REMOTE STORAGE DOMAIN ID", ".RemoteViewBoxId", "", 1),
    Field("REMOTE STORAGE DOMAIN NAME", ".RemoteViewBoxName", "", 1),
    EmptyLine(),
    Raw("{{end}}{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KRoleDetailsTemplate{[] { return LayoutTemplate({
    Field("ROLE NAME", ".Name"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("PRIVILEGES", "stringSlices .Privileges", ".Privileges"),
    EmptyLine(),
}); }};

const TemplateText KRoutesTemplate{[] { return LayoutTemplate({
    Field("DEST NETWORK", ".DestNetwork"),
    Field("NEXT HOP", ".NextHop"),
    Field("INTERFACE NAME", ".IfName", ".IfName"),
    Field("INTERFACE GROUP NAME", ".IfaceGroupName", ".IfaceGroupName"),
    Field("Route MTU", ".Mtu", ".Mtu"),
    Field("Route AdvMss", ".Advmss", ".Advmss"),
    Field("DESCRIPTION", ".Description", ".Description"),
    EmptyLine(),
}); }};

const TemplateText KS3CompVaultDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{with .Amazon}}"),
    Field("S3 COMPATIBLE ENDPOINT", ".ServiceUrl"),
    Field("S3 COMPATIBLE USE HTTPS", ".UseHttps"),
    Field("S3 SIGNATURE VERSION", ".SignatureVersion"),
    Raw("{{end}}"),
}); }};

const TemplateText KSessionConfigurationDetails{[] { return LayoutTemplate({
    Field("SESSION ABSOLUTE TIMEOUT", ".AbsoluteTimeout", "", 1),
    Field("SESSION INACTIVITY TIMEOUT", ".InactivityTimeout", "", 1),
    Field("LIMIT SESSIONS", ".LimitSessions", "", 1),
    Field("SESSION LIMIT PER USER", ".SessionLimitPerUser", "", 1),
    Field("SESSION LIMIT SYSTEM WIDE", ".SessionLimitSystemWide", "", 1),
    EmptyLine(),
}); }};

const TemplateText KSessionTimeoutDetails{[] { return LayoutTemplate({
    Field("WEB UI INACTIVITY TIMEOUT IN MINUTES", ".InactivityTimeoutMSecs", "", 1),
    Field("WEB UI MAX ABSOLUTE TIMEOUT IN HOURS", ".AuthTokenTimeoutMinutes", "", 1),
    EmptyLine(),
}); }};

const TemplateText KShellTimeoutDetails{[] { return LayoutTemplate({
    Field("SHELL INACTIVITY TIMEOUT IN MINUTES", ".SSHTimeoutInMins", "", 1),
    EmptyLine(),
}); }};

const TemplateText KSmbConnectionsDetailsTemplate{[] { return LayoutTemplate({
    Field("VIEW NAME", ".ViewName", ".ViewName"),
    Field("VIEW ID", ".ViewId", ".ViewId"),
    Field("SESSION ID", ".SessionId", ".SessionId"),
    Field("PATH", ".Path", ".Path"),
    Field("SERVER IP", ".ServerIp", ".ServerIp"),
    Field("NODE IP", ".NodeIp", ".NodeIp"),
    Field("CLIENT IP", ".ClientIp", ".ClientIp"),
    Field("USER NAME", ".UserName", ".UserName"),
    Field("DOMAIN NAME", ".DomainName", ".DomainName"),
    Raw("{{if .Sids}}"),
    Heading("SID LIST"),
    Raw("{{range .Sids}}"),
    Field("SID", ".", "", 1),
    Raw("{{end}}"),
    EmptyLine(),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KSmbFileOpensDetailsTemplate{[] { return LayoutTemplate({
    Raw("{{$paths := len .ActiveFilePaths}}{{range $i, $p := .ActiveFilePaths}}"),
    Field("SMB ACTIVE FILE PATH", "indexOfTotal $i $paths"),
    Field("FILE PATH", ".FilePath"),
    Field("VIEW NAME", ".ViewName"),
    Field("VIEW ID", ".ViewId"),
    Raw("{{$sessions := len .ActiveSessions}}{{range $j, $s := .ActiveSessions}}"),
    Field("SMB ACTIVE SESSION", "indexOfTotal $j $sessions", "", 1),
    Field("SESSION ID", ".SessionId", "", 1),
    Field("CLIENT IP", ".ClientIp", "", 1),
    Field("SERVER IP", ".ServerIp", "", 1),
    Field("USER NAME", ".Username", "", 1),
    Field("DOMAIN NAME", ".Domain", "", 1),
    EmptyLine(),
    Raw("{{$opens := len .ActiveOpens}}{{range $k, $o := .ActiveOpens}}"),
    Field("SMB ACTIVE FILE OPEN", "indexOfTotal $k $opens", "", 2),
    Field("OPEN ID", ".OpenId", "", 2),
    Field("ACCESS INFO LIST", "fileOpenAccessList .", "", 2),
    Raw("{{with .LeaseInfo}}"),
    Field("SMB LEASE INFO", "\"\""),
    Field("LEASE BREAKING", ".IsBreaking", ".IsBreaking", 2),
    Field("LEASE TYPE", "stringSlices .LeaseTye", "", 2),
    Field("LEASE BREAK TYPE", "stringSlices .LeaseBreakType", "", 2),
    Raw("{{end}}"),
    EmptyLine(),
    Field("OTHERS CAN", "fileOpenSharingModes .", "", 2),
    EmptyLine(),
    Raw("{{end}}{{end}}{{end}}"),
    EmptyLine(),
    Field("COOKIE", "stringVal .Cookie"),
    EmptyLine(),
}); }};

const TemplateText KSmbPrincipalDetails{[] { return LayoutTemplate({
    Heading("SMB PRINCIPAL"),
    Field("NAME", ".Name", ".Name"),
    Field("DOMAIN NAME", ".Domain", ".Domain"),
    Field("SID", ".Sid", ".Sid"),
    Field("TYPE", ".Type", ".Type"),
}); }};

const TemplateText KSubnetDetailsTemplate{[] { return LayoutTemplate({
    Field("SUBNET ID", ".Id", ".Id"),
    Field("SUBNET IP", ".Ip", ".Ip"),
    Raw("{{if .NetmaskBits}}"),
    Field("SUBNET MASK BITS", ".NetmaskBits"),
    Field("SUBNET MASK", "humanReadableNetmask .Ip .NetmaskBits"),
    Raw("{{end}}"),
    Field("SUBNET MASK IPV4", ".NetmaskIp4", ".NetmaskIp4"),
    Field("SERVICE NAME", ".Component", ".Component"),
    Field("DESCRIPTION", ".Description", ".Description"),
    EmptyLine(),
}); }};

const TemplateText KSubnetWhitelistDetailsTemplate{[] { return LayoutTemplate({
    Field("VIEW SUBNET WHITELIST ENTRIES", "len .SubnetWhitelist"),
    Raw("{{range .SubnetWhitelist}}"),
    Field("SUBNET IP", ".IP", ".IP", 1),
    Field("CIDR LENGTH", ".NetmaskBits", ".NetmaskBits", 1),
    Field("SUBNET MASK", ".NetmaskIp4", ".NetmaskIp4", 1),
    Field("DESCRIPTION", ".Description", ".Description", 1),
    Field("NFS SQUASH", ".NfsSquash", ".NfsSquash", 1),
    Field("NFS PERMISSION", ".NfsAccess", ".NfsAccess", 1),
    Field("SMB PERMISSION", ".SmbAccess", ".SmbAccess", 1),
    Field("S3 PERMISSION", ".S3Access", ".S3Access", 1),
    EmptyLine(),
    Raw("{{end}}"),
}); }};

const TemplateText KSudoAccessTextTemplate = "{{.Text}}";

const TemplateText KSummaryForUserTemplate{[] { return LayoutTemplate({
    Field("NUMBER OF VIEWS", ".TotalNumViews"),
    Field("NUMBER OF VIEWS ABOVE HARD LIMIT", ".NumViewsAboveHardLimit"),
    Field("NUMBER OF VIEWS ABOVE ALERT THRESHOLD", ".NumViewsAboveAlertThreshold"),
}); }};

const TemplateText KSupportServerTemplate{[] { return LayoutTemplate({
    Field("SUPPORT SERVER", ".ReverseTunnelHostname", ".ReverseTunnelUsername"),
    Field("SUPPORT CHANNEL USERNAME", ".ReverseTunnelUsername", ".ReverseTunnelUsername"),
    Field("SUPPORT CHANNEL ENABLED", "boolVal .ReverseTunnelEnabled"),
    Raw("{{if boolVal .ReverseTunnelEnabled}}"),
    Raw("{{if .ReverseTunnelEnableEndTimeMsecs}}{{if int64Val .ReverseTunnelEnableEndTimeMsecs}}"),
    Field("SUPPORT CHANNEL ENABLED TILL", "humanReadableTimeStamp .ReverseTunnelEnableEndTimeMsecs"),
    Raw("{{end}}{{end}}"),
    Raw("{{end}}"),
    Field("SUPPORT CHANNEL PORT", ".ReverseTunnelPort", ".ReverseTunnelPort"),
    EmptyLine(),
    Raw("AUTHORIZED USERS\n{{range .ReverseTunnelAuthUsers}}"),
    Field("USER NAME", ".Name"),
    Field("PUBLIC SSH KEY", ".PublicSshKey"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KSupportServerV2Template{[] { return LayoutTemplate({
    Raw("{{with .Version2}}"),
    Field("SUPPORT SERVER", ".ReverseTunnelHostname", ".ReverseTunnelHostname"),
    Field("SUPPORT CHANNEL USERNAME", ".ReverseTunnelUsername", ".ReverseTunnelUsername"),
    Field("SUPPORT CHANNEL ENABLED", "boolVal .ReverseTunnelEnabled"),
    Raw("{{if boolVal .ReverseTunnelEnabled}}"),
    Raw("{{if .ReverseTunnelEnableEndTimeMsecs}}{{if int64Val .ReverseTunnelEnableEndTimeMsecs}}"),
    Field("SUPPORT CHANNEL ENABLED TILL", "humanReadableTimeStamp .ReverseTunnelEnableEndTimeMsecs"),
    Raw("{{end}}{{end}}"),
    Raw("{{end}}"),
    Field("SUPPORT CHANNEL PORT", ".ReverseTunnelPort", ".ReverseTunnelPort"),
    Field("SUPPORT SESSION RECORDING", ".SessionRecordingEnabled", ".SessionRecordingEnabled"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KSyslogAuditTagsTemplate;

const TemplateText KSyslogProgramNamesTemplate;

const TemplateText KSyslogServerStatusTemplate;

const TemplateText KSyslogServerTemplate;

const TemplateText KTrevanVlansTemplate{[] { return LayoutTemplate({
    Field("VLAN NAME", ".VlanName", ".VlanName"),
    Field("VLAN ID", ".Id"),
    Field("VLAN INTERFACE GROUP", ".IfaceGroupName", ".IfaceGroupName"),
    Field("TENANT ID", ".TenantId", ".TenantId"),
    Field("TREVAN VLAN TYPE", ".Type", ".Type"),
    Field("STATE", ".State", ".State"),
    Field("VLAN MTU", ".Mtu", ".Mtu"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Raw("{{with .Subnet}}"),
    Field("IPv4 SUBNET", ".IpCidr", ".IpCidr"),
    Field("VLAN IPS", "stringSlices .Ips", ".Ips"),
    Field("IPv4 SUBNET MASK BITS", ".NetmaskBits", ".NetmaskBits"),
    Field("IPv4 SUBNET MASK", ".NetmaskIp4", ".NetmaskIp4"),
    Field("IPv4 SUBNET GATEWAY", ".Gateway", ".Gateway"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KTrustedCaTemplate{[] { return LayoutTemplate({
    Field("ID", ".ID", ".ID"),
    Field("NAME", ".Name", ".Name"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("ISSUED BY", ".IssuedBy", ".IssuedBy"),
    Field("ISSUED TO", ".IssuedTo", ".IssuedTo"),
    Field("ISSUE TIME", "humanReadableUsecsTimeStamp .IssuedTimeUsecs", ".IssuedTimeUsecs"),
    Field("EXPIRATION TIME", "humanReadableUsecsTimeStamp .ExpirationTimeUsecs", ".ExpirationTimeUsecs"),
    Field("REGISTERATION TIME", "humanReadableUsecsTimeStamp .RegistrationTimeUsecs", ".RegistrationTimeUsecs"),
    Field("LAST VALIDATED TIME", "humanReadableUsecsTimeStamp .LastValidatedTimeUsecs", ".LastValidatedTimeUsecs"),
    Field("VALIDATION STATUS", ".Status", ".Status"),
    EmptyLine(),
}); }};

const TemplateText KUserDetailsTemplate{[] { return LayoutTemplate({
    Field("USER NAME", ".Username"),
    Field("ROLES", "stringSlices .Roles"),
    Field("DOMAIN", ".Domain", ".Domain"),
    Field("USER SID", ".Sid", ".Sid"),
    Field("CREATION TIME", "humanReadableTimeStamp .CreatedTimeMsecs", ".CreatedTimeMsecs"),
    Field("LAST UPDATED TIME", "humanReadableTimeStamp .LastUpdatedTimeMsecs", ".LastUpdatedTimeMsecs"),
    Field("EFFECTIVE START TIME", "humanReadableTimeStamp .EffectiveTimeMsecs", ".EffectiveTimeMsecs"),
    Field("EXPIRED TIME", "humanReadableTimeStamp .ExpiredTimeMsecs", ".ExpiredTimeMsecs"),
    Field("EMAIL ADDRESS", ".EmailAddress", ".EmailAddress"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("PRIMARY GROUP NAME", ".PrimaryGroupName", ".PrimaryGroupName"),
    Field("ADDITIONAL GROUP NAME", "stringSlices .AdditionalGroupNames", ".AdditionalGroupNames"),
    Field("S3 ACCOUNT ID", ".S3AccountId", ".S3AccountId"),
    Field("S3 ACCESS KEY ID", ".S3AccessKeyId", ".S3AccessKeyId"),
    Field("S3 SECRET ACCESS KEY", ".S3SecretKey", ".S3SecretKey"),
    Field("IS ACCOUNT LOCKED", ".IsAccountLocked", ".IsAccountLocked"),
    Field("LOCKOUT REASON", "humanReadableLockoutReason .LockoutReason", ".LockoutReason"),
    Raw("{{with .MfaInfo}}"),
    Field("IS USER EXEMPT FROM MFA", ".IsUserExemptFromMfa", ".IsUserExemptFromMfa"),
    Raw("{{end}}"),
    EmptyLine(),
}); }};

const TemplateText KUserIdTemplate{[] { return LayoutTemplate({
    Field("USER UNIX UID", ".UnixUid", ".UnixUid"),
    Field("USER SID", ".Sid", ".Sid"),
}); }};

const TemplateText KV2FallbackMappingParams{[] { return LayoutTemplate({
    Heading("FALLBACK USER ID MAPPING INFO"),
    V2Line("MAPPING TYPE", ".Type"),
    Raw("{{with .FixedTypeParams}}"),
    V2Line("FIXED UNIX UID", ".UID"),
    V2Line("FIXED UNIX GID", ".Gid"),
    Raw("{{end}}"),
}); }};

const TemplateText KViewAliasTemplate{[] { return LayoutTemplate({
    Field("ALIASES", "len .Aliases"),
    Raw("{{range .Aliases}}"),
    Field("ALIAS", ".AliasName", ".AliasName"),
    Field("PATH", ".ViewPath", ".ViewPath"),
    Raw("{{end}}"),
}); }};

// ---- Fixed pieces of the composites ---------------------------------------------

std::string generateSnmpUserTemplate(const std::string& field) {
  const std::string f = "." + field;
  return "{{if " + f + "}}" +
         LayoutTemplate({
             Raw("{{if " + f + ".UserName}}"),
             Raw(R"({{printf "%-30s:" "USER"}} {{)" + f + ".UserName}} (" + field + ")\n{{end}}"),
             Raw(R"({{if eq $ver "kSnmpV3"}})"),
             Field("SECURITY", "checkSnmpSecurityLevel " + f + ".SecurityLevel", f + ".SecurityLevel"),
             Raw("{{if " + f + ".AuthProtocol}}{{if ne (checkSnmpSecurityLevel " + f +
                 R"(.SecurityLevel) "kNoAuthNoPriv"}})"),
             Field("AUTH PROTOCOL", "checkSnmpAuthProtocol " + f + ".AuthProtocol"),
             Raw("{{end}}{{end}}{{if " + f + ".PrivProtocol}}{{if eq (checkSnmpSecurityLevel " + f +
                 R"(.SecurityLevel) "kAuthPriv"}})"),
             Field("PRIV PROTOCOL", "checkSnmpPrivProtocol " + f + ".PrivProtocol"),
             Raw("{{end}}{{end}}{{end}}"),
         }) +
         "{{end}}";
}

namespace {

const TemplateText kZoneNameLine{[] { return LayoutTemplate({Field("ZONE NAME", ".ZoneName")}); }};

// The patch listings: the result carries the display options and the
// patches; each patch ends in its fixed issues.
std::string PatchListHead(const char* heading, bool applied) {
  std::vector<LayoutRow> rows = {
      Raw("{{$details := .Details}}{{$width := .Width}}{{$labelWidth := .LabelWidth}}"),
      Field(heading, "len .Patches", "", 0, 14),
      EmptyLine(),
      Raw("{{range .Patches}}"),
      Field("SERVICE NAME", ".Service", ".Service", 0, 14),
      Field("SERVICE", ".Component", ".Component", 0, 14),
      Field("VERSION", ".Version", ".Version", 0, 14),
  };
  if (applied) rows.push_back(Field("APPLIED TIME", "humanReadableTimeStamp .AppliedTimeMsecs", ".AppliedTimeMsecs", 0, 14));
  rows.push_back(Field("FIXED ISSUES", ".Count", ".Count", 0, 14));
  rows.push_back(Field("DEPENDENCIES", "stringSlices .Dependencies", ".Dependencies", 0, 14));
  return LayoutTemplate(rows);
}

const TemplateText kAvailablePatchesHead{[] { return PatchListHead("AVAILABLE PATCHES", false); }};

const TemplateText kAppliedPatchesHead{[] { return PatchListHead("APPLIED PATCHES", true); }};

const TemplateText kEndAction = "{{end}}";

// The user-quota composites.
const TemplateText kUsageBytesLine{[] { return LayoutTemplate({Field("TOTAL USAGE BYTES", ".UsageBytes", ".UsageBytes")}); }};

const TemplateText kWithQuotaPolicy = "{{with .QuotaPolicy}}";

const TemplateText kEndLineFeed = "{{end}}\n";

const TemplateText kViewQuotaHead{[] { return LayoutTemplate({
    Field("VIEW ID", ".ViewId"),
    Field("VIEW NAME", ".ViewName"),
    Raw("{{with .Quota}}"),
}); }};

const TemplateText kViewQuotaTail{[] { return "{{end}}" + LayoutTemplate({Field("TOTAL USAGE BYTES", ".UsageBytes")}); }};

const TemplateText kViewSummaryHead{[] { return LayoutTemplate({
    Field("NUMBER OF USERS", ".TotalNumUsers"),
    Field("NUMBER OF USERS ABOVE HARD LIMIT", ".NumUsersAboveHardLimit"),
    Field("NUMBER OF USERS ABOVE ALERT THRESHOLD", ".NumUsersAboveAlertThreshold"),
    Raw("{{with .DefaultUserQuotaPolicy}}"),
}); }};

const TemplateText kSettingsHead{[] { return LayoutTemplate({
    Field("USER QUOTA ENABLED", ".EnableUserQuota", ".EnableUserQuota"),
    Raw("{{with .DefaultUserQuotaPolicy}}"),
}); }};

const TemplateText kWithSettings = "{{with .UserQuotaSettings}}";

const TemplateText kWithViewSummary = "{{end}}{{with .SummaryForView}}";

const TemplateText kWithUserSummary = "{{end}}{{with .SummaryForUser}}";

const TemplateText kRangeViewQuotas = "{{end}}{{range .QuotaAndUsageInAllViews}}";

const TemplateText kRangeUserQuotas = "{{end}}{{range .UsersQuotaAndUsage}}";

const TemplateText kEndTwoLineFeeds = "{{end}}\n\n";

// The vault: its head, one block chosen by the old vault type and one by
// the external target type (each applied to the config), its settings.
std::string VaultKindTest(const char* var, std::initializer_list<const char*> kinds) {
  std::string t = "or";
  for (const char* k : kinds) t += std::string(" (eq ") + var + " \"" + k + "\")";
  return t;
}

const TemplateText kVaultHead{[] { return LayoutTemplate({
    Field("VAULT ID", ".Id"),
    Field("VAULT NAME", ".Name", ".Name"),
    Field("VAULT DESCRIPTION", ".Description", ".Description"),
    Field("VAULT TYPE", "vaultType .Type", ".Type"),
    Field("VAULT TYPE", "externalTargetType .ExternalTargetType", ".ExternalTargetType"),
    Raw("{{if .Type}}{{$t := vaultType .Type}}{{with .Config}}{{if " +
        VaultKindTest("$t", {"Glacier", "S3", "S3-standard-IA", "S3-compatible", "AWS-Gov-Cloud"}) + "}}"),
}); }};

const TemplateText kOldBucket{[] { return LayoutTemplate({
    Field("BUCKET NAME", ".BucketName", ".BucketName"),
    Raw(R"({{if eq $t "S3-compatible"}})"),
}); }};

const TemplateText kOldGoogle{[] {
  return "{{end}}{{else if " + VaultKindTest("$t", {"Nearline", "Coldline", "Google-standard", "Google-DRA"}) + "}}";
}};

const TemplateText kOldAzure{[] {
  return "{{else if " + VaultKindTest("$t", {"Azure", "Azure-Archive", "Azure-Gov-Cloud"}) + "}}";
}};

const TemplateText kOldOracle{[] {
  return "{{else if " + VaultKindTest("$t", {"Oracle-Standard-Tier", "Oracle-Archive-Tier"}) + "}}";
}};

const TemplateText kOldNas = R"({{else if eq $t "NAS"}})";

const TemplateText kOldQStar = R"({{else if eq $t "QStar-Tape"}})";

const TemplateText kExternalAmazon{[] {
  return "{{end}}{{end}}{{end}}{{if .ExternalTargetType}}{{$e := externalTargetType .ExternalTargetType}}"
         "{{with .Config}}{{if " + VaultKindTest("$e", {"Amazon", "AWS-Gov-Cloud", "S3-compatible"}) + "}}";
}};

const TemplateText kExternalBucket{[] { return LayoutTemplate({
    Field("BUCKET NAME", ".BucketName", ".BucketName"),
    Raw(R"({{if eq $e "S3-compatible"}})"),
}); }};

const TemplateText kExternalC2S = R"({{end}}{{else if eq $e "Amazon-C2S"}})";

const TemplateText kExternalGoogle = R"({{else if eq $e "Google"}})";

const TemplateText kExternalAzure = R"({{else if eq $e "Microsoft-Azure"}})";

const TemplateText kExternalOracle = R"({{else if eq $e "Oracle"}})";

const TemplateText kExternalNas = R"({{else if eq $e "NAS"}})";

const TemplateText kExternalQStar = R"({{else if eq $e "QStar-Tape"}})";

const TemplateText kVaultTail{[] { return "{{end}}{{end}}{{end}}" + LayoutTemplate({
    Field("ENCRYPTION ENABLED", "encryptionEnabled .EncryptionLevel", ".EncryptionLevel"),
    Field("KMS SERVER ID", ".KmsServerId", ".KmsServerId"),
    Field("COMPRESSION", "compression .Compression", ".Compression"),
    Field("DEDUPLICATION ENABLED", "boolVal .DedupEnabled", ".DedupEnabled"),
    Field("INCREMENTAL ARCHIVE", "boolVal .IncrementalArchivesEnabled", ".IncrementalArchivesEnabled"),
    Field("FOREVER INCREMENTAL ARCHIVE", "boolVal .IsForeverIncrementalArchiveEnabled",
          ".IsForeverIncrementalArchiveEnabled"),
    Field("FULL ARCHIVAL INTERVAL DAYS", ".FullArchiveIntervalDays", ".FullArchiveIntervalDays"),
    Field("STORAGE DOMAIN NAME", ".ViewBoxName", ".ViewBoxName"),
    Field("VAULT USAGE TYPE", "vaultUsageType .UsageType", ".UsageType"),
    EmptyLine(),
}); }};

const TemplateText kRemoteStorageHead{[] { return LayoutTemplate({
    Field("ID", ".ID", ".ID"),
    Field("PRODUCT", ".Product", ".Product"),
    Raw("{{with .FlashbladeParams}}"),
}); }};

const TemplateText kRemoteStorageTail{[] { return LayoutTemplate({Raw("{{end}}"), EmptyLine()}); }};

const TemplateText kSnmpHead{[] { return LayoutTemplate({
    Field("SNMP SERVER", ".Server"),
    Field("VERSION", ".Version"),
    Field("OPERATION", ".Operation"),
    Raw("{{with .SystemInfo}}"),
    Field("SYSTEM CONTACT", ".Contact", ".Contact"),
    Field("SYSTEM DESCRIPTION", ".Description", ".Description"),
    Field("SYSTEM LOCATION", ".Location", ".Location"),
    Field("SYSTEM NAME", ".Name", ".Name"),
    Field("SYSTEM OBJECT ID", ".ObjectId", ".ObjectId"),
    Field("SYSTEM ENGINE ID TYPE", ".EngineIdType", ".EngineIdType"),
    Raw("{{end}}{{$ver := checkSnmpVersion .Version}}"),
}); }};

const TemplateText kSnmpReadUser{[] { return generateSnmpUserTemplate("ReadUser"); }};

const TemplateText kSnmpWriteUser{[] { return generateSnmpUserTemplate("WriteUser"); }};

const TemplateText kSnmpTrapUser{[] { return generateSnmpUserTemplate("TrapUser"); }};

// The secret key is printed: the command exists to hand it out.
const TemplateText kTotpKeyBlock{[] { return LayoutTemplate({
    Raw("{{with .SupportTotpKeyInfo}}"),
    Field("TOTP SECRET KEY", ".TotpSecretKey", ".TotpSecretKey"),
    Field("TOTP URI", ".TotpURI", ".TotpURI"),
    Field("ACCOUNT NAME", ".AccountName", ".AccountName"),
    Raw("{{end}}"),
}); }};

// The group's own lines, then its SMB principals.
const TemplateText kGroupHead{[] { return LayoutTemplate({
    Field("GROUP NAME", ".Name"),
    Field("DOMAIN", ".Domain"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("SID", ".Sid"),
    Field("ROLES", "stringSlices .Roles", ".Roles"),
    Field("USERS", "stringSlices .Usernames", ".Usernames"),
    Field("SMB PRINCIPAL ENABLED", ".IsSmbPrincipalOnly", ".IsSmbPrincipalOnly"),
    Raw("{{range .SmbPrincipals}}"),
}); }};

const TemplateText kGroupTail{[] { return LayoutTemplate({Raw("{{end}}"), EmptyLine()}); }};

// The v1 domain record around its preferred domain controllers and its two
// mappings.
const TemplateText kDomainHead{[] { return LayoutTemplate({
    Heading("ACTIVE DIRECTORY"),
    Field("DOMAIN NAME", ".DomainName"),
    Field("MACHINE ACCOUNTS", "stringSlices .MachineAccounts"),
    Field("OU NAME", ".OuName", ".OuName"),
    Field("ORGANIZATION ID", ".TenantId", ".TenantId"),
    Field("WORKGROUP", ".Workgroup", ".Workgroup"),
    Field("DISCOVERED TRUSTED DOMAINS", "stringSlices .TrustedDomains", ".TrustedDomains"),
    Field("TRUSTED DOMAIN ENABLED", ".TrustedDomainsEnabled", ".TrustedDomainsEnabled"),
    Field("ALLOWED TRUSTED DOMAINS ENABLED", ".OnlyUseWhitelistedDomains", ".OnlyUseWhitelistedDomains"),
    Field("ALLOWED TRUSTED DOMAINS", "stringSlices .WhitelistedDomains", ".WhitelistedDomains"),
    Field("BLACKLISTED TRUSTED DOMAINS", "stringSlices .IgnoredTrustedDomains", ".IgnoredTrustedDomains"),
    Field("LDAP PROVIDER ID", ".LdapProviderId", ".LdapProviderId"),
    Field("TASK PATH", ".TaskPath", ".TaskPath"),
    Raw("{{range .PreferredDomainControllers}}"),
}); }};

const TemplateText kDomainMapping{[] { return LayoutTemplate({
    Raw("{{end}}{{with .UserIdMappingInfo}}"),
    Heading("USER ID MAPPING INFO"),
}); }};

const TemplateText kDomainFallback{[] { return LayoutTemplate({
    Raw("{{end}}{{with .FallbackUserIdMappingInfo}}"),
    Heading("FALLBACK USER ID MAPPING INFO"),
}); }};

const TemplateText kDomainTail{[] { return LayoutTemplate({
    Raw("{{end}}"),
    Field("UNIX ROOT SID", ".UnixRootSid", ".UnixRootSid"),
    EmptyLine(),
}); }};

// One v1 mapping: its type, then the part its type fills.
const TemplateText kMappingHead{[] {
  return LayoutTemplate({Field("MAPPING TYPE", ".Type"), Raw("{{with .CentrifyZoneMapping}}")});
}};

const TemplateText kMappingFixed = "{{end}}{{with .FixedMapping}}";

const TemplateText kMappingCustom = "{{end}}{{with .CustomAttributesMapping}}";

const TemplateText kEnd = "{{end}}";

// One v2 mapping, each type's part with its fallback.
const TemplateText kV2MappingHead{[] { return LayoutTemplate({
    V2Line("UNIX ROOT SID", ".SidMappedToUnixRootUser"),
    Raw("{{with .UserIDMappingParams}}"),
}); }};

const TemplateText kV2UserMappingCentrify{[] { return LayoutTemplate({
    V2Line("MAPPING TYPE", ".Type"),
    Raw("{{with .CentrifyTypeParams}}"),
    V2Line("DESCRIPTION", ".Description"),
    V2Line("DISTINGUISHED NAME", ".DistinguishedName"),
    V2Line("CENTRIFY SCHEMA", ".Schema"),
    Raw("{{with .FallbackOption}}"),
}); }};

const TemplateText kV2UserMappingCustom{[] { return LayoutTemplate({
    Raw("{{end}}{{end}}{{with .CustomAttributesTypeParams}}"),
    V2Line("CUSTOM UID ATTRIBUTE NAME", ".UIDAttrName"),
    V2Line("CUSTOM GID ATTRIBUTE NAME", ".GidAttrName"),
    Raw("{{with .FallbackOption}}"),
}); }};

const TemplateText kV2UserMappingFixedAndLdap{[] { return LayoutTemplate({
    Raw("{{end}}{{end}}{{with .FixedTypeParams}}"),
    V2Line("FIXED UNIX UID", ".UID"),
    V2Line("FIXED UNIX GID", ".Gid"),
    Raw("{{end}}{{with .LdapProviderTypeParams}}{{with .FallbackOption}}"),
}); }};

const TemplateText kV2UserMappingNis = "{{end}}{{end}}{{with .NisProviderTypeParams}}{{with .FallbackOption}}";

const TemplateText kV2UserMappingRfc2307 = "{{end}}{{end}}{{with .Rfc2307TypeParams}}{{with .FallbackOption}}";

const TemplateText kV2UserMappingSfu30 = "{{end}}{{end}}{{with .Sfu30TypeParams}}{{with .FallbackOption}}";

const TemplateText kEndEnd = "{{end}}{{end}}";

// The disk listing with the reservations summed: each disk, then the totals
// by component name.
const TemplateText kDiskListHead = "{{range .Disks}}";

const TemplateText kDiskReservationTotals{[] { return LayoutTemplate({
    Raw("{{end}}{{if .TotalDiskReservations}}"),
    Heading("TOTAL DISK RESERVATIONS"),
    Raw("{{range $name, $bytes := .TotalDiskReservations}}{{printf \"    %-26s:\" $name}} "
        "{{readableStorageUnits $bytes}}\n{{end}}{{end}}"),
}); }};

// The view lines before the blocks of KViewDetailsTemplate, and the line
// after them.
const TemplateText kViewHead{[] { return LayoutTemplate({
    Field("VIEW NAME", ".Name"),
    Field("VIEW ID", ".ViewID"),
    Field("STORAGE DOMAIN NAME", ".StorageDomainName"),
    Field("CATEGORY", ".Category"),
    Field("TENANT ID", ".TenantID", ".TenantID"),
    Field("CREATION TIME", "humanReadableTimeStamp .CreateTimeMsecs", ".CreateTimeMsecs"),
    Field("VIEW PROTOCOLS", "len .ProtocolAccess"),
    Raw("{{range .ProtocolAccess}}"),
    Field("TYPE", R"x(printf "%s (%s)" .Type .Mode)x", "", 1),
    Raw("{{end}}"),
    Field("S3 ONLY MOUNT PATH", ".S3AccessPath", R"(and .S3AccessPath (eq .Category "ObjectServices"))"),
    Field("NFS MOUNT PATH", "nfsMountPath .NfsMountPath .Name", ".NfsMountPath"),
    Field("SMB MOUNT PATH", ".SmbMountPaths", ".SmbMountPaths"),
    Field("ACCESS BASED ENUMERATION", ".EnableSmbAccessBasedEnumeration", ".EnableSmbAccessBasedEnumeration"),
    Field("CASE INSENSITIVE NAMES ENABLED", ".CaseInsensitiveNamesEnabled", ".CaseInsensitiveNamesEnabled"),
    Field("S3 FOLDER SUPPORT ENABLED", ".S3FolderSupportEnabled", ".S3FolderSupportEnabled"),
    Field("KEPSAFE EXPIRY USECS", ".KepSafeExpiryUsecs", ".KepSafeExpiryUsecs"),
    Field("DESCRIPTION", ".Description", ".Description"),
    Field("S3 KEY MAPPING TYPE", ".ObjectServicesMappingConfig", ".ObjectServicesMappingConfig"),
    Raw(R"({{printf "%-30s:" "DEDUPLICATION"}} {{if .StoragePolicyOverride}}{{if boolVal )"
        R"(.StoragePolicyOverride.DisableInlineDedupAndCompression}}INLINE OFF{{else}}INHERITED FROM STORAGE )"
        R"(DOMAIN{{end}}{{else}}INHERITED FROM STORAGE DOMAIN{{end}})"
        "\n"),
    Raw(R"({{printf "%-30s:" "QUOTA"}} {{if .LogicalQuota}}{{readableStorageUnits .LogicalQuota.HardLimitBytes}})"
        R"({{else}}INHERITED FROM STORAGE DOMAIN{{end}})"
        "\n"),
    Field("ALERT LIMIT", "readableStorageUnits .LogicalQuota.AlertLimitBytes", ".LogicalQuota"),
    Field("QOS POLICY", ".Qos.PrincipalName", ".Qos"),
    Field("ENABLE MINION", ".EnableMinion", ".EnableMinion"),
    Field("ENABLE LIVE INDEXING", ".EnableLiveIndexing", ".EnableLiveIndexing"),
    Field("FILER AUDIT ENABLED", ".EnableFilerAuditLogging", ".EnableFilerAuditLogging"),
    Field("SECURITY STYLE", ".SecurityMode", ".SecurityMode"),
    Field("ENABLE VIEW DISCOVERY IN SMB", ".EnableSmbViewDiscovery", ".EnableSmbViewDiscovery"),
    Field("ENABLE VIEW DISCOVERY IN NFS", ".EnableNfsViewDiscovery", ".EnableNfsViewDiscovery"),
    Field("ENABLE SMB ENCRYPTION", ".EnableSmbEncryption", ".EnableSmbEncryption"),
    Field("ENABLE OFFLINE CACHING", ".EnableOfflineCaching", ".EnableOfflineCaching"),
    Field("ENABLE SMB OPLOCK", ".EnableSmbOplock", ".EnableSmbOplock"),
    Field("ENABLE FAST DURABLE HANDLE", ".EnableFastDurableHandle", ".EnableFastDurableHandle"),
    Field("PROJECT NAME", ".SwiftProjectName", ".SwiftProjectName"),
    Field("PROJECT DOMAIN", ".SwiftProjectDomain", ".SwiftProjectDomain"),
    Field("USER NAME", ".SwiftUsername", ".SwiftUsername"),
    Field("USER DOMAIN", ".SwiftUserDomain", ".SwiftUserDomain"),
    Field("VIEW LOCKED", ".ViewLockEnabled", ".ViewLockEnabled"),
    Raw("{{with .Intent}}"),
    Field("INTENT", ".TemplateName", ".TemplateName"),
    Raw("{{end}}{{with .FileExtensionFilter}}"),
    Field("FILE EXTENSION FILTER ENABLED", ".IsEnabled"),
    Field("FILE EXTENSION FILTER MODE", ".Mode", ".Mode"),
    Field("FILE EXTENSIONS FILTER LIST", "stringSlices .FileExtensionsList", ".Mode"),
    Raw("{{end}}"),
}); }};

const TemplateText kViewTail{[] { return LayoutTemplate({
    Field("METADATA ACCELERATOR ENABLED", ".EnableMetadataAccelerator", ".EnableMetadataAccelerator"),
    EmptyLine(),
}); }};

// The failover lines before its replications.
const TemplateText kViewFailoverHead{[] { return LayoutTemplate({
    Field("FAILOVER ID", ".ID", ".ID"),
    Field("FAILOVER TYPE", ".Type", ".Type"),
    Field("FAILOVER STATUS", ".Status", ".Status"),
    Field("FAILOVER ERROR", ".ErrorMessage", ".ErrorMessage"),
    Field("FAILOVER START TIME", ".StartTimeUsecs", ".StartTimeUsecs"),
    Field("FAILOVER END TIME", ".EndTimeUsecs", ".EndTimeUsecs"),
}); }};

// The headings of the security settings, each opening its block.
const TemplateText kSecurityPasswordStrengthHead{[] { return LayoutTemplate({Heading("PASSWORD STRENGTH"), Raw("{{with .PasswordStrength}}")}); }};

const TemplateText kSecurityPasswordReuseHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("PASSWORD REUSE"), Raw("{{with .PasswordReuse}}")}); }};

const TemplateText kSecurityPasswordLifetimeHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("PASSWORD LIFETIME"), Raw("{{with .PasswordLifetime}}")}); }};

const TemplateText kSecurityAccountLockoutHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("ACCOUNT LOCKOUT"), Raw("{{with .AccountLockout}}")}); }};

const TemplateText kSecurityDataClassificationHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("DATA CLASSIFICATION"), Raw("{{with .DataClassification}}")}); }};

const TemplateText kSecuritySessionConfigurationHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("SESSION CONFIGURATION"), Raw("{{with .SessionConfiguration}}")}); }};

const TemplateText kSecurityCertificateBasedAuthHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("CERTIFICATE BASED AUTH"), Raw("{{with .CertificateBasedAuth}}")}); }};

const TemplateText kSecuritySSHConfigurationHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("SHELL TIMEOUT DETAILS"), Raw("{{with .SSHConfiguration}}")}); }};

const TemplateText kSecuritySessionTimeoutHead{[] { return LayoutTemplate({Raw("{{end}}"), Heading("SESSION TIMEOUT DETAILS")}); }};

const TemplateText kSecurityConfigTail = "";

// A fixed piece: its text. A fragment: the template's text and name. A
// pending piece (neither): a fixed text its commands bring; until then the
// composite has no text.
struct Piece {
  const TemplateText* text;
  const char* fragment;
};
#define FRAG(n) \
  Piece { &n, #n }
#define FIXED(t) \
  Piece { &t, nullptr }
constexpr Piece P{nullptr, nullptr};

struct Row {
  const char* name;
  const TemplateText* text;
  std::vector<Piece> pieces;
};

std::string Join(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) {
    if (!p.text) return "";
    out += p.text->get();
  }
  return out;
}

// In joining order: each composite after the composites it copies.
const std::vector<Row>& Rows();

std::string JoinRow(const char* name) {
  for (const Row& r : Rows())
    if (std::string_view(r.name) == name) return Join(r.pieces);
  return "";
}

}  // namespace

// ---- Composites ---------------------------------------------------------------------

#define COMPOSITE(n) \
  const TemplateText n { [] { return JoinRow(#n); } }
COMPOSITE(KUserIdMappingDetails);
COMPOSITE(KActiveDirectoryDetailsTemplate);
COMPOSITE(KListCentrifyZoneDetailsTemplate);
COMPOSITE(KV2UserIdMappingParams);
COMPOSITE(KV2IdMappingParams);
COMPOSITE(KDiskDetailsWithReservationTemplate);
COMPOSITE(KGroupDetailsTemplate);
COMPOSITE(KAvailablePatchesTemplate);
COMPOSITE(KAppliedPatchesTemplate);
COMPOSITE(KRemoteStorageTemplate);
COMPOSITE(KSecurityConfigTemplate);
COMPOSITE(KSnmpConfigTemplate);
COMPOSITE(KSupportMfaUpdateConfigTemplate);
COMPOSITE(KUserQuotaAndUsageTemplate);
COMPOSITE(KQuotaAndUsageInViewTemplate);
COMPOSITE(KSummaryForViewTemplate);
COMPOSITE(KViewUserQuotaSettingsTemplate);
COMPOSITE(KViewUserQuotasTemplate);
COMPOSITE(KVaultDetailsTemplate);
COMPOSITE(KViewFailoverTemplate);
COMPOSITE(KViewDetailsTemplate);
#undef COMPOSITE

namespace {

const std::vector<Row>& Rows() {
  // Built on the first composite's use; the fragments' objects are only
  // pointed at here.
  static const std::vector<Row> rows = {
      {"KUserIdMappingDetails", &KUserIdMappingDetails,
       {FIXED(kMappingHead), FRAG(KCentrifyZoneDetailsTemplate), FIXED(kMappingFixed), FRAG(KFixedMappingDetailsTemplate),
        FIXED(kMappingCustom), FRAG(KCustomAttributesDetailsTemplate), FIXED(kEnd)}},
      {"KActiveDirectoryDetailsTemplate", &KActiveDirectoryDetailsTemplate,
       {FIXED(kDomainHead), FRAG(KPreferredDomainControllerDetails), FIXED(kDomainMapping), FRAG(KUserIdMappingDetails),
        FIXED(kDomainFallback), FRAG(KUserIdMappingDetails), FIXED(kDomainTail)}},
      {"KListCentrifyZoneDetailsTemplate", &KListCentrifyZoneDetailsTemplate,
       {FIXED(kZoneNameLine), FRAG(KCentrifyZoneDetailsTemplate)}},
      {"KV2UserIdMappingParams", &KV2UserIdMappingParams,
       {FIXED(kV2UserMappingCentrify), FRAG(KV2FallbackMappingParams), FIXED(kV2UserMappingCustom),
        FRAG(KV2FallbackMappingParams), FIXED(kV2UserMappingFixedAndLdap), FRAG(KV2FallbackMappingParams),
        FIXED(kV2UserMappingNis), FRAG(KV2FallbackMappingParams), FIXED(kV2UserMappingRfc2307),
        FRAG(KV2FallbackMappingParams), FIXED(kV2UserMappingSfu30), FRAG(KV2FallbackMappingParams), FIXED(kEndEnd)}},
      {"KV2IdMappingParams", &KV2IdMappingParams, {FIXED(kV2MappingHead), FRAG(KV2UserIdMappingParams), FIXED(kEnd)}},
      {"KDiskDetailsWithReservationTemplate", &KDiskDetailsWithReservationTemplate,
       {FIXED(kDiskListHead), FRAG(KDiskDetailsTemplate), FIXED(kDiskReservationTotals)}},
      {"KGroupDetailsTemplate", &KGroupDetailsTemplate, {FIXED(kGroupHead), FRAG(KSmbPrincipalDetails), FIXED(kGroupTail)}},
      {"KAvailablePatchesTemplate", &KAvailablePatchesTemplate,
       {FIXED(kAvailablePatchesHead), FRAG(KFixedIssuesTemplate), FIXED(kEndAction)}},
      {"KAppliedPatchesTemplate", &KAppliedPatchesTemplate,
       {FIXED(kAppliedPatchesHead), FRAG(KFixedIssuesTemplate), FIXED(kEndAction)}},
      {"KRemoteStorageTemplate", &KRemoteStorageTemplate,
       {FIXED(kRemoteStorageHead), FRAG(KFlashbladeParamsTemplate), FIXED(kRemoteStorageTail)}},
      {"KSecurityConfigTemplate", &KSecurityConfigTemplate,
       {FIXED(kSecurityPasswordStrengthHead), FRAG(KPasswordStrengthDetails), FIXED(kSecurityPasswordReuseHead),
        FRAG(KPasswordReuseDetails), FIXED(kSecurityPasswordLifetimeHead), FRAG(KPasswordLifetimeDetails),
        FIXED(kSecurityAccountLockoutHead), FRAG(KAccountLockoutDetails), FIXED(kSecurityDataClassificationHead),
        FRAG(KDataClassificationDetails), FIXED(kSecuritySessionConfigurationHead), FRAG(KSessionConfigurationDetails),
        FIXED(kSecurityCertificateBasedAuthHead), FRAG(KCertificateBasedAuthDetails),
        FIXED(kSecuritySSHConfigurationHead), FRAG(KShellTimeoutDetails), FIXED(kSecuritySessionTimeoutHead),
        FRAG(KSessionTimeoutDetails), FIXED(kSecurityConfigTail)}},
      {"KSnmpConfigTemplate", &KSnmpConfigTemplate,
       {FIXED(kSnmpHead), FIXED(kSnmpReadUser), FIXED(kSnmpWriteUser), FIXED(kSnmpTrapUser)}},
      {"KSupportMfaUpdateConfigTemplate", &KSupportMfaUpdateConfigTemplate,
       {FIXED(kTotpKeyBlock), FRAG(KSupportMfaConfigTemplate)}},
      {"KUserQuotaAndUsageTemplate", &KUserQuotaAndUsageTemplate,
       {FIXED(kUsageBytesLine), FRAG(KUserIdTemplate), FIXED(kWithQuotaPolicy), FRAG(KQuotaPolicyTemplate),
        FIXED(kEndLineFeed)}},
      {"KQuotaAndUsageInViewTemplate", &KQuotaAndUsageInViewTemplate,
       {FIXED(kViewQuotaHead), FRAG(KQuotaPolicyTemplate), FIXED(kViewQuotaTail)}},
      {"KSummaryForViewTemplate", &KSummaryForViewTemplate,
       {FIXED(kViewSummaryHead), FRAG(KDefaultUserQuotaPolicyTemplate), FIXED(kEndAction)}},
      {"KViewUserQuotaSettingsTemplate", &KViewUserQuotaSettingsTemplate,
       {FIXED(kSettingsHead), FRAG(KDefaultUserQuotaPolicyTemplate), FIXED(kEndLineFeed)}},
      {"KViewUserQuotasTemplate", &KViewUserQuotasTemplate,
       {FIXED(kWithSettings), FRAG(KViewUserQuotaSettingsTemplate), FIXED(kWithViewSummary),
        FRAG(KSummaryForViewTemplate), FIXED(kWithUserSummary), FRAG(KSummaryForUserTemplate), FIXED(kRangeViewQuotas),
        FRAG(KQuotaAndUsageInViewTemplate), FIXED(kRangeUserQuotas), FRAG(KUserQuotaAndUsageTemplate),
        FIXED(kEndTwoLineFeeds)}},
      {"KVaultDetailsTemplate", &KVaultDetailsTemplate,
       {FIXED(kVaultHead), FRAG(KAmazonVaultDetailsTemplate), FIXED(kOldBucket), FRAG(KS3CompVaultDetailsTemplate),
        FIXED(kOldGoogle), FRAG(KGoogleVaultDetailsTemplate), FIXED(kOldAzure), FRAG(KAzureVaultDetailsTemplate),
        FIXED(kOldOracle), FRAG(KOracleVaultDetailsTemplate), FIXED(kOldNas), FRAG(KNASVaultDetailsTemplate),
        FIXED(kOldQStar), FRAG(KQStarVaultDetailsTemplate), FIXED(kExternalAmazon), FRAG(KAmazonVaultDetailsTemplate),
        FIXED(kExternalBucket), FRAG(KS3CompVaultDetailsTemplate), FIXED(kExternalC2S),
        FRAG(KAWSC2SVaultDetailsTemplate), FIXED(kExternalGoogle), FRAG(KGoogleVaultDetailsTemplate),
        FIXED(kExternalAzure), FRAG(KAzureVaultDetailsTemplate), FIXED(kExternalOracle),
        FRAG(KOracleVaultDetailsTemplate), FIXED(kExternalNas), FRAG(KNASVaultDetailsTemplate), FIXED(kExternalQStar),
        FRAG(KQStarVaultDetailsTemplate), FIXED(kVaultTail)}},
      {"KViewFailoverTemplate", &KViewFailoverTemplate,
       {FIXED(kViewFailoverHead), FRAG(KFailoverReplicationTemplate)}},
      {"KViewDetailsTemplate", &KViewDetailsTemplate,
       {FIXED(kViewHead), FRAG(KSubnetWhitelistDetailsTemplate), FRAG(KViewAliasTemplate),
        FRAG(KFileLockConfigTemplate), FRAG(KAntivirusConfigTemplate), FRAG(KPinConfigTemplate), FIXED(kViewTail)}},
  };
  return rows;
}

}  // namespace

const std::vector<CompositeTemplate>& CompositeTable() {
  static const std::vector<CompositeTemplate> table = [] {
    std::vector<CompositeTemplate> t;
    for (const Row& r : Rows()) {
      CompositeTemplate c{r.name, r.text, {}};
      for (const Piece& p : r.pieces) c.pieces.push_back({p.text, p.fragment});
      t.push_back(std::move(c));
    }
    return t;
  }();
  return table;
}

}  // namespace quelby::cli::commands
