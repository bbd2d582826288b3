// The output templates of the commands, the catalogue of who prints with
// which, the line conventions as one function, and the tables the handlers
// and the dispatcher consult.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quelby/cli/context/context.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// ---- Line conventions ---------------------------------------------------------

// One line of a template given line by line. A field line is the label
// padded to its width (never cut) and a colon, one blank, the value and a
// line end; an indent of one or two levels puts four or eight blanks in
// front and takes them off the width, so the colon stays in its column.
struct LayoutRow {
  enum Kind {
    kField,    // label and value
    kHeading,  // label and colon, nothing after it
    kEmpty,    // an empty line
    kRaw,      // template text as it is (label holds it)
  };
  Kind kind = kField;
  std::string label;
  std::string value;  // the action's pipeline (".Key", "stringSlices .Subnets")
  std::string when;   // the pipeline that must be true for the line; empty: always
  int indent = 0;
  int width = 30;
};

LayoutRow Field(std::string label, std::string value, std::string when = "", int indent = 0, int width = 30);
LayoutRow Heading(std::string label, std::string when = "", int indent = 0, int width = 30);
LayoutRow EmptyLine();
LayoutRow Raw(std::string text);

// The template text of the rows, in order.
std::string LayoutTemplate(const std::vector<LayoutRow>& rows);
std::string LayoutTemplate(std::initializer_list<LayoutRow> rows);

// ---- The catalogue ------------------------------------------------------------

enum class TemplateKind {
  kFixed,      // its own text
  kComposite,  // joined at start from fragments and fixed pieces
  kFragment,   // printed by no operation, only inside others
};

struct TemplateUse {
  std::string entity;
  std::vector<std::string> operations;
};

struct TemplateEntry {
  std::string name;
  TemplateKind kind;
  std::vector<TemplateUse> uses;
  const std::string* text;
  // The record it prints (each element of a list result), when known here;
  // null for those whose record their command issue brings.
  const record::TypeInfo* (*type)() = nullptr;
};

// Every template, built on first use.
const std::vector<TemplateEntry>& TemplateCatalogue();
const TemplateEntry* FindTemplate(std::string_view name);

// One piece of a composite: a fixed text (fragment null) or another
// template's text and name. A null text is a fixed piece that the
// composite's commands bring; until then the composite has no text.
struct CompositePiece {
  const std::string* text = nullptr;
  const char* fragment = nullptr;
};
struct CompositeTemplate {
  const char* name;
  const std::string* text;
  std::vector<CompositePiece> pieces;
};
// The composites in the order they are joined.
const std::vector<CompositeTemplate>& CompositeTable();

// The SNMP user block of KSnmpConfigTemplate for one of its user fields
// ("ReadUser", "WriteUser", "TrapUser"); it needs $ver bound to the version.
std::string generateSnmpUserTemplate(const std::string& field);

// ---- Tables -------------------------------------------------------------------

// The output formats set-option accepts (compared in lower case).
const std::set<std::string>& kOutputFormatMap();
extern const char* const kGlogFlagsErrorMessage;
// Service flags that only a service start argument may set, each to the
// message refusing an update.
const std::map<std::string, std::string>& kImmutableGFlags();
// The parameters of active-directory add-ca-path and remove-ca-path.
const std::map<std::string, context::Param>& caPathParams();
// The longest support channel, in hours.
constexpr int32_t K30DaysInHours = 720;

// ---- Start-up checks ----------------------------------------------------------

// Parses the templates the program checks at start (the disk templates only
// in a "qa" build); the first that does not parse ends the program.
void CheckTemplatesAtStart();
// The names of the templates CheckTemplatesAtStart parses.
std::vector<std::string> TemplatesCheckedAtStart(bool qaBuild);
// Parses the text with the print function map; a failure ends the program.
void ParseTemplateOrDie(const std::string& name, const std::string& text);
// Parses the texts, in order, into one template named "test" with the print
// function map (the disk templates of a "qa" build); the first that fails
// ends the program.
void ParseIntoTestTemplateOrDie(const std::vector<const std::string*>& texts);

// ---- The templates ------------------------------------------------------------

extern const std::string KAWSC2SVaultDetailsTemplate;
extern const std::string KAccountLockoutDetails;
extern const std::string KActiveDirectoryDetailsTemplate;
extern const std::string KAddNodesToClusterDetailsTemplate;
extern const std::string KAirgapConfigTemplate;
extern const std::string KAlertTemplate;
extern const std::string KAmazonVaultDetailsTemplate;
extern const std::string KAntivirusConfigTemplate;
extern const std::string KAppliedPatchesTemplate;
extern const std::string KAvailablePatchesTemplate;
extern const std::string KAzureVaultDetailsTemplate;
extern const std::string KBaseosPatchListTemplate;
extern const std::string KBaseosPatchLogTemplate;
extern const std::string KBashAccessTextTemplate;
extern const std::string KCaPathsDetailsTemplate;
extern const std::string KCentrifyZoneDetailsTemplate;
extern const std::string KCertificateBasedAuthDetails;
extern const std::string KChassisTemplate;
extern const std::string KClientSubnetWhitelistDetailsTemplate;
extern const std::string KClientSubnetWhitelistViewBoxDetailsTemplate;
extern const std::string KClusterCertificateListTemplate;
extern const std::string KClusterDNSServerTemplate;
extern const std::string KClusterDeletePackagesTemplate;
extern const std::string KClusterDetailsTemplate;
extern const std::string KClusterGorskConfigEnableAgentTemplate;
extern const std::string KClusterListFruTemplate;
extern const std::string KClusterListLocateFruTemplate;
extern const std::string KClusterListMastersTemplate;
extern const std::string KClusterListPackagesTemplate;
extern const std::string KClusterPlimbServerEnabledTemplate;
extern const std::string KClusterProxyServersTemplate;
extern const std::string KClusterQueryReplacementProcedureTemplate;
extern const std::string KClusterSshKeysTemplate;
extern const std::string KClusterStatusDetailsTemplate;
extern const std::string KClusterUpgradeCheckListTestsTemplate;
extern const std::string KClusterUpgradeCheckRunStatusTemplate;
extern const std::string KClusterUpgradeCheckShowResultsTemplate;
extern const std::string KClusterUpgradeStatusTemplate;
extern const std::string KClusterVlanDnsZoneTemplate;
extern const std::string KClusterVlansTemplate;
extern const std::string KCreateClientcsrTemplate;
extern const std::string KCreateClusterDetailsTemplate;
extern const std::string KCreateCsrTemplate;
extern const std::string KCreateSnapshotMessageTemplate;
extern const std::string KCreateSnapshotStatusMessageTemplate;
extern const std::string KCustomAttributesDetailsTemplate;
extern const std::string KCustomBaseOSMessageTemplate;
extern const std::string KCustomBaseOSStatusTemplate;
extern const std::string KCustomPackageMessageTemplate;
extern const std::string KCustomerManagedBaseOSTemplate;
extern const std::string KDataClassificationDetails;
extern const std::string KDatabaseDetailsTemplate;
extern const std::string KDefaultUserQuotaPolicyTemplate;
extern const std::string KDeleteClusterDetailsTemplate;
extern const std::string KDiscoverFreeNodesTemplate;
extern const std::string KDiskAssimilateTemplate;
extern const std::string KDiskDeleteResponseTemplate;
extern const std::string KDiskDetailsTemplate;
extern const std::string KDiskDetailsWithReservationTemplate;
extern const std::string KDiskDiscoverTemplate;
extern const std::string KDiskExtendTemplate;
extern const std::string KDiskForgetTemplate;
extern const std::string KDiskInventoryTemplate;
extern const std::string KDiskMarkOfflineTemplate;
extern const std::string KDomainNamesTemplate;
extern const std::string KFailoverReplicationTemplate;
extern const std::string KFileLockConfigTemplate;
extern const std::string KFileLockStatusTemplate;
extern const std::string KFixedIssuesTemplate;
extern const std::string KFixedMappingDetailsTemplate;
extern const std::string KFlashbladeParamsTemplate;
extern const std::string KGetAppsSettingsTemplate;
extern const std::string KGetCustomPackageListTemplate;
extern const std::string KGetHostsTemplate;
extern const std::string KGetPackageUpdateListTemplate;
extern const std::string KGetYumReposListTemplate;
extern const std::string KGoogleVaultDetailsTemplate;
extern const std::string KGroupDetailsTemplate;
extern const std::string KHollinBandwidthLimitTemplate;
extern const std::string KIOPrefTierTemplate;
extern const std::string KImportClientcsrTemplate;
extern const std::string KInterfaceGroupsTemplate;
extern const std::string KIpmiTextTemplate;
extern const std::string KKerberosSettingTemplate;
extern const std::string KKmsDetailsTemplate;
extern const std::string KLdapProviderDetailsTemplate;
extern const std::string KLinuxCommandListResponseTemplate;
extern const std::string KLinuxCommandResponseTemplate;
extern const std::string KListAttachmentsTemplate;
extern const std::string KListAuditLogsTemplate;
extern const std::string KListCentrifyZoneDetailsTemplate;
extern const std::string KListCipherTemplate;
extern const std::string KListCsrTemplate;
extern const std::string KListFeatureflagsResponseTemplate;
extern const std::string KListGflagsResponseTemplate;
extern const std::string KListIpsetsTemplate;
extern const std::string KListNetworkInterfacesResponseTemplate;
extern const std::string KListPlatfromGflagsResponseTemplate;
extern const std::string KListProfilesTemplate;
extern const std::string KListQosAttachmentsTemplate;
extern const std::string KListQosProfilesTemplate;
extern const std::string KMarkBaseOSUpgradeTemplate;
extern const std::string KMfaConfigTemplate;
extern const std::string KModifyCipherTemplate;
extern const std::string KNASVaultDetailsTemplate;
extern const std::string KNFSExportPathsTemplate;
extern const std::string KNetworkingResetStateTemplate;
extern const std::string KNfsConnectionsDetailsTemplate;
extern const std::string KNfsShareConfigureTemplate;
extern const std::string KNfsShareListTemplate;
extern const std::string KNfsShareMigrateTemplate;
extern const std::string KNfsShareMountTemplate;
extern const std::string KNfsShareSnapshotCreateTemplate;
extern const std::string KNfsShareUpdateDataVipTemplate;
extern const std::string KNlmLocksDetailsTemplate;
extern const std::string KNlmLocksTemplate;
extern const std::string KNodeAccessTemplate;
extern const std::string KNodeAccessTokenTemplate;
extern const std::string KNodeCreateCsrTemplate;
extern const std::string KNodeDeletePackagesTemplate;
extern const std::string KNodeDeleteResponseTemplate;
extern const std::string KNodeDetailsTemplate;
extern const std::string KNodeGroupsTemplate;
extern const std::string KNodeInfoDetailsTemplate;
extern const std::string KNodeListPackagesTemplate;
extern const std::string KNodeStatusDetailsTemplate;
extern const std::string KNtpServersTemplate;
extern const std::string KOracleVaultDetailsTemplate;
extern const std::string KPackageUpdateMessageTemplate;
extern const std::string KPasswordLifetimeDetails;
extern const std::string KPasswordReuseDetails;
extern const std::string KPasswordStrengthDetails;
extern const std::string KPatchDetailsTemplate;
extern const std::string KPatchLevelsTemplate;
extern const std::string KPatchOperationStatusTemplate;
extern const std::string KPatchesHistoryTemplate;
extern const std::string KPinConfigTemplate;
extern const std::string KPreferredDomainControllerDetails;
extern const std::string KPrivilegeDetailsTemplate;
extern const std::string KQStarVaultDetailsTemplate;
extern const std::string KQoSPrincipalDetailsTemplate;
extern const std::string KQuotaAndUsageInViewTemplate;
extern const std::string KQuotaPolicyTemplate;
extern const std::string KRackTemplate;
extern const std::string KRemoteClusterDetailsTemplate;
extern const std::string KRemoteStorageTemplate;
extern const std::string KRestoreSnapshotMessageTemplate;
extern const std::string KRestoreSnapshotStatusMessageTemplate;
extern const std::string KRoleDetailsTemplate;
extern const std::string KRoutesTemplate;
extern const std::string KS3CompVaultDetailsTemplate;
extern const std::string KSSLCertTemplate;
extern const std::string KSecurityConfigTemplate;
extern const std::string KServiceIdentityReqStatusTemplate;
extern const std::string KServiceIdentityStatusTemplate;
extern const std::string KSessionConfigurationDetails;
extern const std::string KSessionTimeoutDetails;
extern const std::string KShellTimeoutDetails;
extern const std::string KSmbConnectionsDetailsTemplate;
extern const std::string KSmbFileOpensDetailsTemplate;
extern const std::string KSmbPrincipalDetails;
extern const std::string KSnmpConfigTemplate;
extern const std::string KStorageDomainDetailsTemplate;
extern const std::string KSubnetDetailsTemplate;
extern const std::string KSubnetWhitelistDetailsTemplate;
extern const std::string KSudoAccessTextTemplate;
extern const std::string KSummaryForUserTemplate;
extern const std::string KSummaryForViewTemplate;
extern const std::string KSupportMfaConfigTemplate;
extern const std::string KSupportMfaUpdateConfigTemplate;
extern const std::string KSupportServerTemplate;
extern const std::string KSupportServerV2Template;
extern const std::string KSysctlConfTemplate;
extern const std::string KSyslogAuditTagsTemplate;
extern const std::string KSyslogProgramNamesTemplate;
extern const std::string KSyslogServerStatusTemplate;
extern const std::string KSyslogServerTemplate;
extern const std::string KSystemAppStatusTemplate;
extern const std::string KTrevanVlansTemplate;
extern const std::string KTrustedCaTemplate;
extern const std::string KUpdateHardwareEncryptionMessageTemplate;
extern const std::string KUserDetailsTemplate;
extern const std::string KUserIdMappingDetails;
extern const std::string KUserIdTemplate;
extern const std::string KUserQuotaAndUsageTemplate;
extern const std::string KV2FallbackMappingParams;
extern const std::string KV2IdMappingParams;
extern const std::string KV2UserIdMappingParams;
extern const std::string KVaultDetailsTemplate;
extern const std::string KViewAliasTemplate;
extern const std::string KViewBoxDetailsTemplate;
extern const std::string KViewDetailsTemplate;
extern const std::string KViewFailoverTemplate;
extern const std::string KViewUserQuotaSettingsTemplate;
extern const std::string KViewUserQuotasTemplate;
extern const std::string KYumRepoMessageTemplate;

}  // namespace quelby::cli::commands
