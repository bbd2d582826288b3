// The output templates of the commands (one row each: template_rows.inc),
// the catalogue read from the rows, the line conventions as one function,
// and the tables the handlers and the dispatcher consult.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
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

// ---- Template texts -----------------------------------------------------------

// A template's text, made on its first use: a literal, or what a function
// builds (layout rows, composites). Constant-initialised, so defining one
// costs the program's start nothing.
//   const TemplateText KFoo = R"(...)";
//   const TemplateText KBar{[] { return LayoutTemplate({Field("NAME", ".Name")}); }};
class TemplateText {
 public:
  constexpr TemplateText() = default;  // empty
  constexpr TemplateText(const char* literal) : literal_(literal) {}
  constexpr explicit TemplateText(std::string (*build)()) : build_(build) {}
  TemplateText(const TemplateText&) = delete;
  TemplateText& operator=(const TemplateText&) = delete;

  const std::string& get() const {
    const std::string* t = text_.load(std::memory_order_acquire);
    return t ? *t : Make();
  }
  operator const std::string&() const { return get(); }
  bool empty() const { return get().empty(); }

  // Hidden friends: found only where a TemplateText is an operand, so a
  // name compared with a view never becomes a template text of its own
  // (one made and never freed).
  friend bool operator==(const TemplateText& a, std::string_view b) { return a.get() == b; }
  friend std::ostream& operator<<(std::ostream& os, const TemplateText& t) { return os << t.get(); }
  friend std::string operator+(const TemplateText& a, const std::string& b) { return a.get() + b; }
  friend std::string operator+(const std::string& a, const TemplateText& b) { return a + b.get(); }

 private:
  const std::string& Make() const;

  const char* literal_ = nullptr;
  std::string (*build_)() = nullptr;
  mutable std::atomic<const std::string*> text_{nullptr};  // never freed
};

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
  const TemplateText* text;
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
  const TemplateText* text = nullptr;
  const char* fragment = nullptr;
};
struct CompositeTemplate {
  const char* name;
  const TemplateText* text;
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

// ---- The templates: the names of the rows of template_rows.inc ----------------

extern const TemplateText KAWSC2SVaultDetailsTemplate;
extern const TemplateText KAccountLockoutDetails;
extern const TemplateText KActiveDirectoryDetailsTemplate;
extern const TemplateText KAddNodesToClusterDetailsTemplate;
extern const TemplateText KAirgapConfigTemplate;
extern const TemplateText KAlertTemplate;
extern const TemplateText KAmazonVaultDetailsTemplate;
extern const TemplateText KAntivirusConfigTemplate;
extern const TemplateText KAppliedPatchesTemplate;
extern const TemplateText KAvailablePatchesTemplate;
extern const TemplateText KAzureVaultDetailsTemplate;
extern const TemplateText KBaseosPatchListTemplate;
extern const TemplateText KBaseosPatchLogTemplate;
extern const TemplateText KBashAccessTextTemplate;
extern const TemplateText KCaPathsDetailsTemplate;
extern const TemplateText KCentrifyZoneDetailsTemplate;
extern const TemplateText KCertificateBasedAuthDetails;
extern const TemplateText KChassisTemplate;
extern const TemplateText KClientSubnetWhitelistDetailsTemplate;
extern const TemplateText KClientSubnetWhitelistViewBoxDetailsTemplate;
extern const TemplateText KClusterCertificateListTemplate;
extern const TemplateText KClusterDNSServerTemplate;
extern const TemplateText KClusterDeletePackagesTemplate;
extern const TemplateText KClusterDetailsTemplate;
extern const TemplateText KClusterGorskConfigEnableAgentTemplate;
extern const TemplateText KClusterListFruTemplate;
extern const TemplateText KClusterListLocateFruTemplate;
extern const TemplateText KClusterListMastersTemplate;
extern const TemplateText KClusterListPackagesTemplate;
extern const TemplateText KClusterPlimbServerEnabledTemplate;
extern const TemplateText KClusterProxyServersTemplate;
extern const TemplateText KClusterQueryReplacementProcedureTemplate;
extern const TemplateText KClusterSshKeysTemplate;
extern const TemplateText KClusterStatusDetailsTemplate;
extern const TemplateText KClusterUpgradeCheckListTestsTemplate;
extern const TemplateText KClusterUpgradeCheckRunStatusTemplate;
extern const TemplateText KClusterUpgradeCheckShowResultsTemplate;
extern const TemplateText KClusterUpgradeStatusTemplate;
extern const TemplateText KClusterVlanDnsZoneTemplate;
extern const TemplateText KClusterVlansTemplate;
extern const TemplateText KCreateClientcsrTemplate;
extern const TemplateText KCreateClusterDetailsTemplate;
extern const TemplateText KCreateCsrTemplate;
extern const TemplateText KCreateSnapshotMessageTemplate;
extern const TemplateText KCreateSnapshotStatusMessageTemplate;
extern const TemplateText KCustomAttributesDetailsTemplate;
extern const TemplateText KCustomBaseOSMessageTemplate;
extern const TemplateText KCustomBaseOSStatusTemplate;
extern const TemplateText KCustomPackageMessageTemplate;
extern const TemplateText KCustomerManagedBaseOSTemplate;
extern const TemplateText KDataClassificationDetails;
extern const TemplateText KDatabaseDetailsTemplate;
extern const TemplateText KDefaultUserQuotaPolicyTemplate;
extern const TemplateText KDeleteClusterDetailsTemplate;
extern const TemplateText KDiscoverFreeNodesTemplate;
extern const TemplateText KDiskAssimilateTemplate;
extern const TemplateText KDiskDeleteResponseTemplate;
extern const TemplateText KDiskDetailsTemplate;
extern const TemplateText KDiskDetailsWithReservationTemplate;
extern const TemplateText KDiskDiscoverTemplate;
extern const TemplateText KDiskExtendTemplate;
extern const TemplateText KDiskForgetTemplate;
extern const TemplateText KDiskInventoryTemplate;
extern const TemplateText KDiskMarkOfflineTemplate;
extern const TemplateText KDomainNamesTemplate;
extern const TemplateText KFailoverReplicationTemplate;
extern const TemplateText KFileLockConfigTemplate;
extern const TemplateText KFileLockStatusTemplate;
extern const TemplateText KFixedIssuesTemplate;
extern const TemplateText KFixedMappingDetailsTemplate;
extern const TemplateText KFlashbladeParamsTemplate;
extern const TemplateText KGetAppsSettingsTemplate;
extern const TemplateText KGetCustomPackageListTemplate;
extern const TemplateText KGetHostsTemplate;
extern const TemplateText KGetPackageUpdateListTemplate;
extern const TemplateText KGetYumReposListTemplate;
extern const TemplateText KGoogleVaultDetailsTemplate;
extern const TemplateText KGroupDetailsTemplate;
extern const TemplateText KHollinBandwidthLimitTemplate;
extern const TemplateText KIOPrefTierTemplate;
extern const TemplateText KImportClientcsrTemplate;
extern const TemplateText KInterfaceGroupsTemplate;
extern const TemplateText KIpmiTextTemplate;
extern const TemplateText KKerberosSettingTemplate;
extern const TemplateText KKmsDetailsTemplate;
extern const TemplateText KLdapProviderDetailsTemplate;
extern const TemplateText KLinuxCommandListResponseTemplate;
extern const TemplateText KLinuxCommandResponseTemplate;
extern const TemplateText KListAttachmentsTemplate;
extern const TemplateText KListAuditLogsTemplate;
extern const TemplateText KListCentrifyZoneDetailsTemplate;
extern const TemplateText KListCipherTemplate;
extern const TemplateText KListCsrTemplate;
extern const TemplateText KListFeatureflagsResponseTemplate;
extern const TemplateText KListGflagsResponseTemplate;
extern const TemplateText KListIpsetsTemplate;
extern const TemplateText KListNetworkInterfacesResponseTemplate;
extern const TemplateText KListPlatfromGflagsResponseTemplate;
extern const TemplateText KListProfilesTemplate;
extern const TemplateText KListQosAttachmentsTemplate;
extern const TemplateText KListQosProfilesTemplate;
extern const TemplateText KMarkBaseOSUpgradeTemplate;
extern const TemplateText KMfaConfigTemplate;
extern const TemplateText KModifyCipherTemplate;
extern const TemplateText KNASVaultDetailsTemplate;
extern const TemplateText KNFSExportPathsTemplate;
extern const TemplateText KNetworkingResetStateTemplate;
extern const TemplateText KNfsConnectionsDetailsTemplate;
extern const TemplateText KNfsShareConfigureTemplate;
extern const TemplateText KNfsShareListTemplate;
extern const TemplateText KNfsShareMigrateTemplate;
extern const TemplateText KNfsShareMountTemplate;
extern const TemplateText KNfsShareSnapshotCreateTemplate;
extern const TemplateText KNfsShareUpdateDataVipTemplate;
extern const TemplateText KNlmLocksDetailsTemplate;
extern const TemplateText KNlmLocksTemplate;
extern const TemplateText KNodeAccessTemplate;
extern const TemplateText KNodeAccessTokenTemplate;
extern const TemplateText KNodeCreateCsrTemplate;
extern const TemplateText KNodeDeletePackagesTemplate;
extern const TemplateText KNodeDeleteResponseTemplate;
extern const TemplateText KNodeDetailsTemplate;
extern const TemplateText KNodeGroupsTemplate;
extern const TemplateText KNodeInfoDetailsTemplate;
extern const TemplateText KNodeListPackagesTemplate;
extern const TemplateText KNodeStatusDetailsTemplate;
extern const TemplateText KNtpServersTemplate;
extern const TemplateText KOracleVaultDetailsTemplate;
extern const TemplateText KPackageUpdateMessageTemplate;
extern const TemplateText KPasswordLifetimeDetails;
extern const TemplateText KPasswordReuseDetails;
extern const TemplateText KPasswordStrengthDetails;
extern const TemplateText KPatchDetailsTemplate;
extern const TemplateText KPatchLevelsTemplate;
extern const TemplateText KPatchOperationStatusTemplate;
extern const TemplateText KPatchesHistoryTemplate;
extern const TemplateText KPinConfigTemplate;
extern const TemplateText KPreferredDomainControllerDetails;
extern const TemplateText KPrivilegeDetailsTemplate;
extern const TemplateText KQStarVaultDetailsTemplate;
extern const TemplateText KQoSPrincipalDetailsTemplate;
extern const TemplateText KQuotaAndUsageInViewTemplate;
extern const TemplateText KQuotaPolicyTemplate;
extern const TemplateText KRackTemplate;
extern const TemplateText KRemoteClusterDetailsTemplate;
extern const TemplateText KRemoteStorageTemplate;
extern const TemplateText KRestoreSnapshotMessageTemplate;
extern const TemplateText KRestoreSnapshotStatusMessageTemplate;
extern const TemplateText KRoleDetailsTemplate;
extern const TemplateText KRoutesTemplate;
extern const TemplateText KS3CompVaultDetailsTemplate;
extern const TemplateText KSSLCertTemplate;
extern const TemplateText KSecurityConfigTemplate;
extern const TemplateText KServiceIdentityReqStatusTemplate;
extern const TemplateText KServiceIdentityStatusTemplate;
extern const TemplateText KSessionConfigurationDetails;
extern const TemplateText KSessionTimeoutDetails;
extern const TemplateText KShellTimeoutDetails;
extern const TemplateText KSmbConnectionsDetailsTemplate;
extern const TemplateText KSmbFileOpensDetailsTemplate;
extern const TemplateText KSmbPrincipalDetails;
extern const TemplateText KSnmpConfigTemplate;
extern const TemplateText KStorageDomainDetailsTemplate;
extern const TemplateText KSubnetDetailsTemplate;
extern const TemplateText KSubnetWhitelistDetailsTemplate;
extern const TemplateText KSudoAccessTextTemplate;
extern const TemplateText KSummaryForUserTemplate;
extern const TemplateText KSummaryForViewTemplate;
extern const TemplateText KSupportMfaConfigTemplate;
extern const TemplateText KSupportMfaUpdateConfigTemplate;
extern const TemplateText KSupportServerTemplate;
extern const TemplateText KSupportServerV2Template;
extern const TemplateText KSysctlConfTemplate;
extern const TemplateText KSyslogAuditTagsTemplate;
extern const TemplateText KSyslogProgramNamesTemplate;
extern const TemplateText KSyslogServerStatusTemplate;
extern const TemplateText KSyslogServerTemplate;
extern const TemplateText KSystemAppStatusTemplate;
extern const TemplateText KTrevanVlansTemplate;
extern const TemplateText KTrustedCaTemplate;
extern const TemplateText KUpdateHardwareEncryptionMessageTemplate;
extern const TemplateText KUserDetailsTemplate;
extern const TemplateText KUserIdMappingDetails;
extern const TemplateText KUserIdTemplate;
extern const TemplateText KUserQuotaAndUsageTemplate;
extern const TemplateText KV2FallbackMappingParams;
extern const TemplateText KV2IdMappingParams;
extern const TemplateText KV2UserIdMappingParams;
extern const TemplateText KVaultDetailsTemplate;
extern const TemplateText KViewAliasTemplate;
extern const TemplateText KViewBoxDetailsTemplate;
extern const TemplateText KViewDetailsTemplate;
extern const TemplateText KViewFailoverTemplate;
extern const TemplateText KViewUserQuotaSettingsTemplate;
extern const TemplateText KViewUserQuotasTemplate;
extern const TemplateText KYumRepoMessageTemplate;

}  // namespace quelby::cli::commands
