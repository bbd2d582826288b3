// The ldap entity: LDAP providers of the cluster.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/ldap.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kNameHelp[] = "User defined name of the LDAP provider.";
constexpr char kDomainHelp[] = "Domain name of the LDAP provider.";
constexpr char kServersHelp[] =
    "Preferred LDAP servers in fully qualified domain name (FQDN) format or IP address format.";
constexpr char kPortHelp[] = "Port on which LDAP server is listening on.";
constexpr char kAuthHelp[] =
    "Authentication type used while connecting to LDAP servers. This can be Simple or Anonymous.";
constexpr char kUserDnHelp[] = "User distinguished name that is used for LDAP authentication.";
constexpr char kPasswordHelp[] = "User password that is used for LDAP authentication.";
constexpr char kBaseDnHelp[] = "Base distinguished name used as the base for LDAP search requests.";
constexpr char kSslHelp[] = "Specifies whether to use SSL for LDAP connections.";
constexpr char kAdHelp[] = "The active directory domain that should be mapped to this LDAP.";
constexpr char kIdHelp[] = "Id of the LDAP provider.";

constexpr ParamRow kCreateParams[] = {
    Fills("Name", {"ldap-name", T::KString, kRequired, "", kNameHelp}),
    Fills("DomainName", {"domain-name", T::KString, 0, "", kDomainHelp}),
    Fills("PreferredLdapServerList", {"preferred-ldap-servers", T::KStringSlice, 0, "", kServersHelp}),
    Fills("Port", {"port", T::KInt32, 0, "", kPortHelp}),
    {"auth-type", T::KString, kRequired, "", kAuthHelp},
    Fills("UserDistinguishedName", {"user-distinguished-name", T::KString, kRequired, "", kUserDnHelp}),
    Fills("UserPassword", {"user-password", T::KString, kRequired | kSecure, "", kPasswordHelp}),
    Fills("BaseDistinguishedName", {"base-distinguished-name", T::KString, kRequired, "", kBaseDnHelp}),
    Fills("UseSsl", {"use-ssl", T::KBool, 0, "", kSslHelp}),
    Fills("AdDomainName", {"active-directory-domain-name", T::KString, 0, "", kAdHelp}),
    Fills("AttributeCommonName",
          {"attribute-common-name", T::KString, 0, "",
           "Name of the LDAP attribute used for common name of an object."}),
    Fills("AttributeGid",
          {"attribute-gid", T::KString, 0, "", "Name of the attribute used to lookup unix GID of an LDAP user."}),
    Fills("AttributeUid",
          {"attribute-uid", T::KString, 0, "", "Name of the attribute used to lookup unix UID of an LDAP user."}),
    Fills("AttributeMemberOf",
          {"attribute-member-of", T::KString, 0, "", "Name of the LDAP attribute used to lookup members of a group."}),
    Fills("AttributeUserName",
          {"attribute-user-name", T::KString, 0, "", "Name of the LDAP attribute used to lookup a user by user ID."}),
    Fills("ObjectClassGroup",
          {"object-class-group", T::KString, 0, "", "Name of the LDAP group object class for user accounts."}),
    Fills("ObjectClassUser",
          {"object-class-user", T::KString, 0, "", "Name of the LDAP user object class for user accounts."}),
};
constexpr RuleRow kCreateRules[] = {{R::KAtLeastOne, "domain-name,preferred-ldap-servers", ""}};

constexpr ParamRow kUpdateParams[] = {
    Fills("Name", {"ldap-name", T::KString, 0, "", kNameHelp}),
    {"ldap-id", T::KInt64, kRequired, "", kIdHelp},
    Fills("DomainName", {"domain-name", T::KString, 0, "", kDomainHelp}),
    Fills("PreferredLdapServerList", {"preferred-ldap-servers", T::KStringSlice, 0, "", kServersHelp}),
    Fills("Port", {"port", T::KInt32, 0, "", kPortHelp}),
    {"auth-type", T::KString, 0, "", kAuthHelp},
    Fills("UserDistinguishedName", {"user-distinguished-name", T::KString, 0, "", kUserDnHelp}),
    Fills("UserPassword", {"user-password", T::KString, kSecure, "", kPasswordHelp}),
    Fills("BaseDistinguishedName", {"base-distinguished-name", T::KString, 0, "", kBaseDnHelp}),
    Fills("UseSsl", {"use-ssl", T::KBool, 0, "", kSslHelp}),
    Fills("AdDomainName", {"active-directory-domain-name", T::KString, 0, "", kAdHelp}),
};

constexpr ParamRow kDeleteParams[] = {{"ldap-id", T::KInt64, kRequired, "", kIdHelp}};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To add an LDAP provider to the cluster.", CreateLdapProvider, kCreateParams,
     kCreateRules},
    {"", "list", "ls", false, "To list the LDAP provider information.", ListLdapProvider, {}, {}},
    {"", "update", "edit", false, "To update an LDAP provider to the cluster.", EditLdapProvider, kUpdateParams, {}},
    {"", "delete", "rm", false, "To delete an LDAP provider from the cluster.", DeleteLdapProvider, kDeleteParams, {}},
};

constexpr EntityTable kLdap = {"ldap", "", "To run any LDAP related operations.", false, kOps};

}  // namespace

context::Entity RegisterLdapProviderCommands() { return BuildEntity(kLdap); }

}  // namespace quelby::cli::commands
