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
    {"ldap-name", T::KString, kRequired, "", kNameHelp},
    {"domain-name", T::KString, 0, "", kDomainHelp},
    {"preferred-ldap-servers", T::KStringSlice, 0, "", kServersHelp},
    {"port", T::KInt32, 0, "", kPortHelp},
    {"auth-type", T::KString, kRequired, "", kAuthHelp},
    {"user-distinguished-name", T::KString, kRequired, "", kUserDnHelp},
    {"user-password", T::KString, kRequired | kSecure, "", kPasswordHelp},
    {"base-distinguished-name", T::KString, kRequired, "", kBaseDnHelp},
    {"use-ssl", T::KBool, 0, "", kSslHelp},
    {"active-directory-domain-name", T::KString, 0, "", kAdHelp},
    {"attribute-common-name", T::KString, 0, "", "Name of the LDAP attribute used for common name of an object."},
    {"attribute-gid", T::KString, 0, "", "Name of the attribute used to lookup unix GID of an LDAP user."},
    {"attribute-uid", T::KString, 0, "", "Name of the attribute used to lookup unix UID of an LDAP user."},
    {"attribute-member-of", T::KString, 0, "", "Name of the LDAP attribute used to lookup members of a group."},
    {"attribute-user-name", T::KString, 0, "", "Name of the LDAP attribute used to lookup a user by user ID."},
    {"object-class-group", T::KString, 0, "", "Name of the LDAP group object class for user accounts."},
    {"object-class-user", T::KString, 0, "", "Name of the LDAP user object class for user accounts."},
};
constexpr RuleRow kCreateRules[] = {{R::KAtLeastOne, "domain-name,preferred-ldap-servers", ""}};

constexpr ParamRow kUpdateParams[] = {
    {"ldap-name", T::KString, 0, "", kNameHelp},
    {"ldap-id", T::KInt64, kRequired, "", kIdHelp},
    {"domain-name", T::KString, 0, "", kDomainHelp},
    {"preferred-ldap-servers", T::KStringSlice, 0, "", kServersHelp},
    {"port", T::KInt32, 0, "", kPortHelp},
    {"auth-type", T::KString, 0, "", kAuthHelp},
    {"user-distinguished-name", T::KString, 0, "", kUserDnHelp},
    {"user-password", T::KString, kSecure, "", kPasswordHelp},
    {"base-distinguished-name", T::KString, 0, "", kBaseDnHelp},
    {"use-ssl", T::KBool, 0, "", kSslHelp},
    {"active-directory-domain-name", T::KString, 0, "", kAdHelp},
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
