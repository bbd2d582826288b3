// The texts of the output templates, from their rows (template_rows.inc),
// and the helpers the rows build them with. Every text is made on its first
// use, so the program's start builds none. A composite is its pieces joined.
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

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
      Field("SERVICE NAME", "serviceName .ServiceName", ".ServiceName"),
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

namespace {

// A statistics line: the value after the colon, or " - " when unset.
LayoutRow OrDash(const std::string& label, const std::string& field, const std::string& format = "") {
  std::string value = format.empty() ? "{{.}}" : "{{" + format + "}}";
  return Raw(R"({{printf "    %-26s:" ")" + label + R"("}}{{with )" + field + "}} " + value + "{{else}} - {{end}}\n");
}

}  // namespace

// A line of the v2 mapping layouts: the label and value only when the value
// is present, the line end in any case.
namespace {
LayoutRow V2Line(const std::string& label, const std::string& field) {
  return Raw("{{if " + field + "}}{{printf \"%-30s:\" \"" + label + "\"}} {{" + field + "}}{{end}}\n");
}
}  // namespace

// A statistics line of a disk: the value, or " - " when it is absent.
static std::string DiskStatLine(const std::string& label, const std::string& present, const std::string& value) {
  return "{{printf \"    %-26s:\" \"" + label + "\"}}{{if " + present + "}} {{" + value + "}}{{else}} - {{end}}\n";
}

// The file's id in parentheses, when the file has one.
const TemplateText kNlmFileIdLine =
    R"({{with .FileId}}{{printf "    %-26s:" "FILE ID"}} ({{.ViewId}}, {{.RootInodeId}}, {{.EntityId}})
{{end}})";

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

// The cookie of the next page when there is one: the listing takes it back.
const TemplateText kEndTwoLineFeeds{[] {
  return "{{end}}" + LayoutTemplate({Field("COOKIE", "stringVal .Cookie", ".Cookie")}) + "\n\n";
}};

// The vault: its head, one block chosen by the old vault type and one by
// the external target type (each applied to the config), its settings.
std::string VaultKindTest(const char* var, std::initializer_list<const char*> kinds) {
  std::string t = "or";
  for (const char* k : kinds) t += std::string(" (eq ") + var + " \"" + k + "\")";
  return t;
}

// An external target type of 0 (kNearline, an old vault type only) is the
// default of one never set: no line and no block, as for an absent one.
constexpr char kHasExternalTargetType[] = "and .ExternalTargetType (int32Val .ExternalTargetType)";

const TemplateText kVaultHead{[] { return LayoutTemplate({
    Field("VAULT ID", ".Id"),
    Field("VAULT NAME", ".Name", ".Name"),
    Field("VAULT DESCRIPTION", ".Description", ".Description"),
    Field("VAULT TYPE", "vaultType .Type", ".Type"),
    Field("VAULT TYPE", "externalTargetType .ExternalTargetType", kHasExternalTargetType),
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
  return std::string("{{end}}{{end}}{{end}}{{if ") + kHasExternalTargetType +
         "}}{{$e := externalTargetType .ExternalTargetType}}"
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
    Field("SNMP SERVER", ".Server", ".Server"),
    Field("VERSION", "int32Val .Version", ".Version"),
    Field("OPERATION", ".Operation", ".Operation"),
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
    Field("S3 ONLY MOUNT PATH", ".S3AccessPath", R"(and .S3AccessPath .Category (eq .Category "ObjectServices"))"),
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
// pending piece (neither): a fixed text its commands bring; until then
// the composite has no text.
#define FRAG(n) \
  CompositePiece { &n, #n }
#define FIXED(t) \
  CompositePiece { &t, nullptr }

// The composite's pieces joined; empty while a piece is pending.
std::string Join(const std::vector<CompositeTemplate>& table, std::string_view name) {
  for (const CompositeTemplate& c : table) {
    if (name != c.name) continue;
    std::string out;
    for (const CompositePiece& p : c.pieces) {
      if (!p.text) return "";
      out += p.text->get();
    }
    return out;
  }
  return "";
}

}  // namespace

// ---- The rows -------------------------------------------------------------------------

// Each handle has the type its declaration in template_names.h gives it.
// The record arguments are not expanded: PRINTS and NO_RECORD stay undefined.
#define RECORD_NAMESPACE(alias, ns)
#define TEMPLATE(name, record, ...) const decltype(name) name{__VA_ARGS__};
#define FRAGMENT(name, record, ...) const decltype(name) name{__VA_ARGS__};
#define COMPOSITE(name, record, ...) \
  const decltype(name) name{[] { return Join(CompositeTable(), #name); }};
#include "quelby/cli/commands/template_rows.inc"

const std::vector<CompositeTemplate>& CompositeTable() {
  // Built on the first composite's use; the fragments' objects are only
  // pointed at here.
  static const std::vector<CompositeTemplate> table = {
#define RECORD_NAMESPACE(alias, ns)
#define TEMPLATE(name, record, ...)
#define FRAGMENT(name, record, ...)
#define COMPOSITE(name, record, ...) {#name, &name, {__VA_ARGS__}},
#include "quelby/cli/commands/template_rows.inc"
  };
  return table;
}
#undef FRAG
#undef FIXED

}  // namespace quelby::cli::commands
