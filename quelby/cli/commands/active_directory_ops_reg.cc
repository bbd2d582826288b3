// The active-directory entity as a table.
#include "quelby/cli/commands/active_directory.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// Help texts used by more than one operation are kept here once, so a change of wording reaches
// each of them. This one also describes active-directory-domain-name, the longer flag name used by
// set-preferred-domain-controllers.
constexpr char kDomainName[] = "Domain name of the Active Directory.";
constexpr char kUserName[] = "Username of the User.";
constexpr char kPassword[] = "Password of the User.";
// Shared by create and update-machine-accounts, both of which require the flag.
constexpr char kMachineAccounts[] = "Comma separated values for Machine accounts to use with Active Directory.";
// Shared by create and update-machine-accounts, where the flag is optional.
constexpr char kOverwrite[] = "Overwrites existing machine accounts in this active directory domain.";
// Optional when creating a domain, but required by enable-trusted-domains-discovery, whose whole
// purpose is this value.
constexpr char kEnableTrusted[] = "Enable Trusted Domain discovery.";

// list-centrify-zones fills ListCentrifyZonesParams.
constexpr ParamRow kDomainOnly[] = {Fills("DomainName", {"domain-name", T::KString, kRequired, "", kDomainName})};

// A row wrapped in Fills names the record field that FillRecord sets from the flag, as a dotted
// path from the record the handler passes. Here that is CreateActiveDirectoryEntryParams, so
// domain-name lands in ActiveDirectoryEntry.DomainName while OverwriteExistingAccounts sits on the
// outer record. The domain-controllers row fills nothing: CreateActiveDirectory reads it by its
// name, so renaming the flag means changing the handler too.
constexpr ParamRow kCreateParams[] = {
    Fills("ActiveDirectoryEntry.DomainName", {"domain-name", T::KString, kRequired, "", kDomainName}),
    Fills("ActiveDirectoryEntry.AdminInfo.UserName", {"user-name", T::KString, kRequired, "", kUserName}),
    Fills("ActiveDirectoryEntry.AdminInfo.Password", {"password", T::KString, kRequired | kSecure, "", kPassword}),
    Fills("ActiveDirectoryEntry.OuName", {"ou", T::KString, 0, "", "Org Unit for Active Directory"}),
    Fills("ActiveDirectoryEntry.Workgroup",
          {"workgroup", T::KString, 0, "", "Workgroup supported in Active Directory"}),
    Fills("ActiveDirectoryEntry.MachineAccounts",
          {"machine-accounts", T::KStringSlice, kRequired, "", kMachineAccounts}),
    Fills("OverwriteExistingAccounts", {"overwrite-existing-accounts", T::KBool, 0, "", kOverwrite}),
    {"domain-controllers", T::KStringSlice, 0, "",
     "Comma separated values for the domain controllers of an Active Directory domain, these domain controllers "
     "will be mapped to Active Directory's domain name."},
    Fills("ActiveDirectoryEntry.TrustedDomainsEnabled", {"enable-trusted-domain", T::KBool, 0, "", kEnableTrusted}),
};

// The handler fills an ActiveDirectoryEntry directly, so these paths lack the ActiveDirectoryEntry
// prefix that the create rows carry. Copying a row between the two tables means adjusting its
// path.
constexpr ParamRow kDeleteParams[] = {
    Fills("DomainName", {"domain-name", T::KString, kRequired, "", kDomainName}),
    Fills("AdminInfo.UserName", {"user-name", T::KString, kRequired, "", kUserName}),
    Fills("AdminInfo.Password", {"password", T::KString, kRequired | kSecure, "", kPassword}),
    Fills("ForceRemove",
          {"force", T::KBool, kHidden, "",
           "To force delete the Active directory from cluster. This will skip all the checks that prevents cluster "
           "from leaving an AD domain."}),
};

// The domain-name row fills no field because UpdateMachineAccountsForAD reads it itself and passes
// it as a separate argument. The machine accounts given here are also what the handler prints
// after the update.
constexpr ParamRow kMachineAccountsParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("OverwriteExistingAccounts", {"overwrite-existing-accounts", T::KBool, 0, "", kOverwrite}),
    Fills("AdminInfo.UserName", {"user-name", T::KString, kRequired, "", kUserName}),
    Fills("AdminInfo.Password", {"password", T::KString, kRequired | kSecure, "", kPassword}),
    Fills("MachineAccounts", {"machine-accounts", T::KStringSlice, kRequired, "", kMachineAccounts}),
};

// Unlike in the create, delete and machine account tables, user name and password are not
// required, so that clear-credentials can be given without them. The password keeps its kSecure
// mark all the same. As with the machine accounts, domain-name is read by the handler and not
// filled into the params.
constexpr ParamRow kBindParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("AdminInfo.UserName", {"user-name", T::KString, 0, "", kUserName}),
    Fills("AdminInfo.Password", {"password", T::KString, kSecure, "", kPassword}),
    Fills("ClearBindCredentials",
          {"clear-credentials", T::KBool, 0, "", "To clear the Ldap bind credentials of an Active Directory."}),
};

// Two records, the mapping and its fallback; each kind's part is filled
// only when the mapping type made it.
constexpr ParamRow kIdMappingParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("IDMappingParams:SidMappedToUnixRootUser",
          {"unix-root-user-sid", T::KString, 0, "",
           "The Sid of the Active Directory domain user mapped to Unix root user."}),
    {"mapping-type", T::KString, 0, "",
     "Specify the mapping type. Can be one of the following: kRid, kRfc2307, kSfu30, kCentrify, kFixed, "
     "kCustomAttributes, kLdapProvider, kNis."},
    Fills("IDMappingParams:UserIDMappingParams.CentrifyTypeParams.CentrifyZone.Description",
          {"zone-description", T::KString, kIntoExisting, "", "Specify a description for this centrify zone."}),
    Fills("IDMappingParams:UserIDMappingParams.CentrifyTypeParams.CentrifyZone.DistinguishedName",
          {"zone-distinguished-name", T::KString, kIntoExisting, "",
           "Specify a distinguished name for this centrify zone."}),
    Fills("IDMappingParams:UserIDMappingParams.CentrifyTypeParams.CentrifyZone.Schema",
          {"zone-centrify-schema", T::KString, kIntoExisting, "",
     "Specify the schema type of the centrify zone. Should be one of: kCentrifyDynamicSchema_1_0, "
     "kCentrifyDynamicSchema_2_0, kCentrifyDynamicSchema_3_0, kCentrifyDynamicSchema_5_0, kCentrifySfu_3_0, "
     "kCentrifySfu_3_0_V5, kCentrifySfu_4_0, kCentrifyCdcRfc2307, kCentrifyCdcRfc2307_2, kCentrifyCdcRfc2307_3."}),
    Fills("IDMappingParams:UserIDMappingParams.FixedTypeParams.UID",
          {"uid", T::KInt64, kIntoExisting, "", "Specify the fixed Unix User ID."}),
    Fills("IDMappingParams:UserIDMappingParams.FixedTypeParams.Gid",
          {"gid", T::KInt64, kIntoExisting, "", "Specify the fixed Unix Group ID."}),
    Fills("IDMappingParams:UserIDMappingParams.CustomAttributesTypeParams.UIDAttrName",
          {"uid-attr-name", T::KString, kIntoExisting, "", "Specify the custom Unix User ID attribute name."}),
    Fills("IDMappingParams:UserIDMappingParams.CustomAttributesTypeParams.GidAttrName",
          {"gid-attr-name", T::KString, kIntoExisting, "", "Specify the custom Group ID attribute name."}),
    {"fallback-mapping-type", T::KString, 0, "", "Specify the mapping type. Can be one of the following: kRid, kFixed."},
    {"fallback-zone-description", T::KString, 0, "", "Specify a description for this fallback centrify zone."},
    {"fallback-zone-distinguished-name", T::KString, 0, "",
     "Specify a distinguished name for this fallback centrify zone."},
    {"fallback-zone-centrify-schema", T::KString, 0, "",
     "Specify the schema type of the fallback centrify zone. Should be one of: kCentrifyDynamicSchema_1_0, "
     "kCentrifyDynamicSchema_2_0, kCentrifyDynamicSchema_3_0, kCentrifyDynamicSchema_5_0, kCentrifySfu_3_0, "
     "kCentrifySfu_3_0_V5, kCentrifySfu_4_0, kCentrifyCdcRfc2307, kCentrifyCdcRfc2307_2, kCentrifyCdcRfc2307_3."},
    Fills("FallbackUserIDMappingParams:FixedTypeParams.UID",
          {"fallback-uid", T::KInt64, kIntoExisting, "", "Specify the fallback fixed unix Uid."}),
    Fills("FallbackUserIDMappingParams:FixedTypeParams.Gid",
          {"fallback-gid", T::KInt64, kIntoExisting, "", "Specify the fallback fixed unix Gid."}),
    {"fallback-uid-attr-name", T::KString, 0, "", "Specify the fallback custom uid attribute name."},
    {"fallback-gid-attr-name", T::KString, 0, "", "Specify the fallback custom gid attribute name."},
    {"remove-unix-root-user-sid", T::KBool, kHidden, "",
     "This field is deprecated. Removes the current mapping between this Sid of the Active Directory domain user to "
     "the Unix root user it is currently mapped to."},
    {"remove-user-id-mapping-info", T::KBool, 0, "",
     "Removes the current mapping between this Active Directory domain user to the user Id mapping information it "
     "is currently mapped to."},
    {"remove-fallback-user-id-mapping-info", T::KBool, kHidden, "",
     "This field is deprecated. Removes the current mapping between this Active Directory domain user to the "
     "fallback user Id mapping information it is currently mapped to."},
};

// None of these rows fills a field, so the values reach the service only if the handler reads them
// by exactly these names.
constexpr ParamRow kIgnoredParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    {"ignored-trusted-domains", T::KStringSlice, 0, "",
     "Comma separated values for existing and new trusted domain to be ignored during trusted domain discovery."},
    {"clear-ignored-trusted-domains", T::KBool, 0, "",
     "Removes the current mapping between this Active Directory to blacklisted trusted domains it is currently "
     "mapped to."},
};
// The rule names its flags in one comma-separated text, and they must match the names in the
// parameter table. Giving both flags, or neither, breaks the rule: a new list and a request to
// clear the list cannot be combined. This is also why neither flag is marked required by itself.
constexpr RuleRow kIgnoredRules[] = {{R::KExactlyOne, "ignored-trusted-domains,clear-ignored-trusted-domains", ""}};

// Only the domain is required. There is no clearing flag as there is for ignored domains, hence no
// rule either.
constexpr ParamRow kAllowedParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    {"allowed-trusted-domains", T::KStringSlice, 0, "",
     "Comma separated values for existing and new trusted domain to be allowed."},
};

// The switch sits three levels deep in the record, and the whole path has to follow the record if
// its nesting changes. The flag is required so that turning the restriction off has to be asked
// for by value and does not result from leaving the flag out.
constexpr ParamRow kEnableAllowedParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("CommonActiveDirectoryParams.TrustedDomainParams.OnlyUseWhitelistedDomains",
          {"enable", T::KBool, kRequired, "", "Whether to enable allowed trusted domains."}),
};

// All four flags are read by name in UpdatePreferredDomainControllersForAD, so none fills a field.
// The first picks the Active Directory domain whose list is changed, and trusted-domain-name picks
// the entry within that list. With domain a.example alone, the controllers go to the entry for
// a.example; with trusted-domain-name b.example added, they go to the entry for b.example in the
// list of a.example.
constexpr ParamRow kPreferredParams[] = {
    {"active-directory-domain-name", T::KString, kRequired, "", kDomainName},
    {"trusted-domain-name", T::KString, 0, "",
     "Trusted domain name of an Active Directory to which preferred domain controllers are mapped to.If trusted "
     "domain name is not specified, then preferred domain controllers are mapped to Active Directory domain name."},
    {"domain-controllers", T::KStringSlice, 0, "",
     "Comma separated values for the domain controllers of an Active Directory domain."},
    {"clear-preferred-domain-controller", T::KBool, 0, "",
     "Removes the current mapping between this Active Directory to the Preferred domain controller it is currently "
     "mapped to."},
};
// The handler depends on this rule: it tests only whether the clearing flag was given, and
// otherwise takes domain-controllers as present. Without the rule, a call with neither flag would
// add an entry that has no controllers.
constexpr RuleRow kPreferredRules[] = {{R::KExactlyOne, "domain-controllers,clear-preferred-domain-controller", ""}};

// Only ldap-id fills a field. The domain name is passed to the service as its own argument, and
// clear-ldap-mapping takes effect through the absence of an id.
constexpr ParamRow kLdapProviderParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("LdapProviderId", {"ldap-id", T::KInt64, 0, "", "Id of the LDAP provider."}),
    {"clear-ldap-mapping", T::KBool, 0, "",
     "Removes the current mapping between this Active Directory to the LDAP provider it is currently mapped to."},
};
// Keeps an id from being sent along with a request to clear the mapping, and makes sure that a
// call naming neither is refused instead of passing for a clearing one.
constexpr RuleRow kLdapProviderRules[] = {{R::KExactlyOne, "ldap-id,clear-ldap-mapping", ""}};

// Required, so the plug-in is turned on or off only by an explicit value. The listing counterpart
// takes no flags, and both print the setting through the same template.
constexpr ParamRow kKerberosParams[] = {
    Fills("IsKrbPluginEnabled",
          {"enable-plugin", T::KBool, kRequired, "", "To set the Kerberos closest dc locator plugin on the cluster."}),
};

// The fourth column is the default as text. With no flags, the request has AllNodes and
// ClearAdCache true, while the LDAP and NIS caches are not asked for. Adding clear-ldap therefore
// clears the Active Directory cache as well; to clear LDAP alone, clear-ad has to be given as
// false. The help texts repeat the two defaults, so a change to one belongs in both places.
constexpr ParamRow kClearCacheParams[] = {
    Fills("AllNodes",
          {"all-nodes", T::KBool, 0, "true", "Whether to clear Ostrel cache on all node. By default it is true."}),
    Fills("ClearAdCache",
          {"clear-ad", T::KBool, 0, "true", "Whether to clear Ostrel Active Directory cache. By default it is true."}),
    Fills("ClearLdapCache", {"clear-ldap", T::KBool, 0, "", "Whether to clear Ostrel LDAP cache."}),
    Fills("ClearNisCache", {"clear-nis", T::KBool, 0, "", "Whether to clear Ostrel NIS cache."}),
};

// The same switch as in the create table, but with a path that starts at the record itself. The
// domain name has no field and has to be read by the handler.
constexpr ParamRow kTrustedDiscoveryParams[] = {
    {"domain-name", T::KString, kRequired, "", kDomainName},
    Fills("TrustedDomainsEnabled", {"enable-trusted-domain", T::KBool, kRequired, "", kEnableTrusted}),
};

// The one table of add-ca-path and remove-ca-path (caPathParams() as rows).
constexpr ParamRow kCaPathParams[] = {
    Fills("AuthDomain", {"auth-domain", T::KString, kRequired, "", "FQDN of the client Auth domain."}),
    Fills("ClusterDomain", {"cluster-domain", T::KString, kRequired, "", "FQDN of the cluster Active Directory domain."}),
    Fills("IntermediateDomain", {"intermediate-domain", T::KString, kRequired, "", "FQDN of the intermediate Active Directory domain."}),
};

// Each row ties an operation name to its help text, handler, flags and rules; an empty pair of
// braces means no flags or no rules. The handler decides which record the flags fill, so a row's
// parameter table must name fields of that record. Two tables serve two operations each:
// kDomainOnly for list-centrify-zones and rediscover-trusted-domains, kCaPathParams for adding and
// removing CA paths. A flag added to either appears in both operations. Only create, delete and
// list have a short form: add, rm and ls.
constexpr OpRow kAdOps[] = {
    {"", "create", "add", false, "To create an account for the cluster in Active Directory.", CreateActiveDirectory,
     kCreateParams, {}},
    {"", "delete", "rm", false, "To delete the cluster account from Active Directory.", DeleteActiveDirectory,
     kDeleteParams, {}},
    {"", "list", "ls", false, "To list the Active Directory information.", ListActiveDirectory, {}, {}},
    {"", "list-centrify-zones", "", false, "To list the centrify zones of an active directory.", ListCentrifyZones,
     kDomainOnly, {}},
    {"", "set-id-mapping-info", "", false, "Sets the user id mapping info for an active directory domain.",
     UpdateIdMappingInfo, kIdMappingParams, {}},
    {"", "update-machine-accounts", "", false, "To update the machine accounts of an active directory.",
     UpdateMachineAccountsForAD, kMachineAccountsParams, {}},
    {"", "update-ldap-bind-credentials", "", false, "To update the Ldap bind credentials of an Active Directory.",
     UpdateLdapBindCredentialsForAD, kBindParams, {}},
    {"", "add-ca-path", "", false, "To add Kerberos capath.", AddActiveDirectoryCaPaths, kCaPathParams, {}},
    {"", "remove-ca-path", "", false, "To remove Kerberos capath.", RemoveActiveDirectoryCaPaths, kCaPathParams, {}},
    {"", "list-ca-paths", "", false, "To list the existing Kerberos capaths.", ListCaPaths, {}, {}},
    {"", "set-ignored-trusted-domains", "", false,
     "Sets the trusted domains to be ignored during trusted domain discovery.", UpdateIgnoredTrustedDomainsForAD,
     kIgnoredParams, kIgnoredRules},
    {"", "set-allowed-trusted-domains", "", false, "Sets the allowed trusted domains for an active directory.",
     UpdateWhitelistedTrustedDomains, kAllowedParams, {}},
    {"", "enable-allowed-trusted-domains", "", false,
     "Enable allowed truested domains to only use them for authentication.", EnableWhitelistedTrustedDomains,
     kEnableAllowedParams, {}},
    {"", "rediscover-trusted-domains", "", false,
     "To re-discover trusted domains of a primary Active Directory domain.", ReDiscoverTrustedDomains, kDomainOnly,
     {}},
    {"", "set-preferred-domain-controllers", "", false, "Sets the preferred domain controllers to an Active Directory.",
     UpdatePreferredDomainControllersForAD, kPreferredParams, kPreferredRules},
    {"", "set-ldap-provider", "", false, "Sets the LDAP provider to Active Directory.", UpdateLdapProviderForAD,
     kLdapProviderParams, kLdapProviderRules},
    {"", "set-kerberos-closest-dc-locator-plugin", "", false,
     "Sets the Windbind based closest Kerberos server dc locator plugin setting. The change will be applied after "
     "ostrel service is restarted.",
     UpdateKerberosPluginSetting, kKerberosParams, {}},
    {"", "list-kerberos-closest-dc-locator-plugin", "", false,
     "Lists the Windbind based closest Kerberos server dc locator plugin setting.", ListKerberosPluginSetting, {}, {}},
    {"", "clear-ostrel-cache", "", true, "To clear Ostrel cache on this cluster.", ClearOstrelCache,
     kClearCacheParams, {}},
    {"", "enable-trusted-domains-discovery", "", false,
     "Enables or disables the discovery of Trusted Domains of an Active Directory.", UpdateTrustedDomainForAD,
     kTrustedDiscoveryParams, {}},
};

// Ties the entity's full name and its short form "ad" to the operations above. The full name is
// the same text as the key under which the handlers in active_directory.cc show most of their
// results.
constexpr EntityTable kAdTable = {"active-directory", "ad", "To run any Active Directory related operations.", false,
                                  kAdOps};

}  // namespace

context::Entity RegisterActiveDirectoryCommands() { return BuildEntity(kAdTable); }

}  // namespace quelby::cli::commands
