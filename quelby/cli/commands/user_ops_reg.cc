// The user entity as a table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/user.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr char kUserName[] = "Username of the User.";
constexpr char kPassword[] = "Password of the User.";
constexpr char kDomain[] = "Domain identifies User's logging in domain.";
constexpr char kRoles[] = "Comma separated list of supported roles for users (valid roles are ADMIN, OPS, VIEW).";
constexpr char kEmail[] = "Email address of a User.";
constexpr char kEffective[] =
    "Effective time in \"YYYY-MM-DDTHH:mm\" format when User's credentials will be effective.";
constexpr char kExpiry[] = "Expire time of the User in \"YYYY-MM-DDTHH:mm\" format";
constexpr char kDescription[] = "Description of the User.";
constexpr char kPrimaryGroup[] = "Primary group name of the User.";
constexpr char kAdditionalGroups[] = "Comma separated list of additional group names of the User.";
constexpr char kUserNames[] = "Comma separated list of User names of the existing users.";
constexpr char kLinuxCurrentPassword[] = "Current linux password. Needed only when updating the password.";

constexpr ParamRow kCreateParams[] = {
    Fills("UserParameters.Username", {"user-name", T::KString, kRequired, "", kUserName}),
    Fills("UserParameters.Password", {"password", T::KString, kSecure, "", kPassword}),
    Fills("UserParameters.Domain", {"domain", T::KString, 0, "LOCAL", kDomain}),
    {"roles", T::KString, 0, "VIEW", kRoles},
    Fills("UserParameters.Email", {"email-address", T::KString, 0, "", kEmail}),
    {"effective-time", T::KTime, 0, "", kEffective},
    {"expiry-time", T::KTime, 0, "", kExpiry},
    Fills("UserParameters.Description", {"user-description", T::KString, 0, "", kDescription}),
    Fills("UserParameters.PrimaryGroupName", {"primary-group-name", T::KString, 0, "", kPrimaryGroup}),
    Fills("UserParameters.AdditionalGroupNames", {"additional-group-names", T::KStringSlice, 0, "", kAdditionalGroups}),
};

constexpr ParamRow kListParams[] = {
    Fills("Usernames", {"user-names", T::KStringSlice, 0, "", kUserNames}),
    Fills("Domain", {"domain", T::KString, 0, "", kDomain}),
    Fills("EmailAddresses",
          {"email-addresses", T::KStringSlice, 0, "", "Comma separated list of email addresses of the users."}),
};

constexpr ParamRow kUpdateParams[] = {
    {"user-name", T::KString, kRequired, "", kUserName},
    Fills("UserParameters.Password", {"password", T::KString, kSecure, "", kPassword}),
    Fills("CurrentPassword", {"current-password", T::KString, kSecure, "", "Current password of the User."}),
    Fills("UserParameters.AllowSmbAccessToken",
          {"allow-smb-access-token", T::KBool, kHidden, "", "Allows the use of smb access token for restores."}),
    // Also the lookup's domain.
    Fills("UserParameters.Domain UserQueryParameters:Domain", {"domain", T::KString, 0, "", kDomain}),
    {"roles", T::KString, 0, "", kRoles},
    Fills("UserParameters.Email", {"email-address", T::KString, 0, "", kEmail}),
    {"effective-time", T::KTime, 0, "", kEffective},
    {"expiry-time", T::KTime, 0, "", kExpiry},
    Fills("UserParameters.Description", {"user-description", T::KString, 0, "", kDescription}),
    Fills("UserParameters.Username",
          {"new-user-name", T::KString, 0, "", "Name to which the users name should be changed."}),
    Fills("UserParameters.PrimaryGroupName", {"primary-group-name", T::KString, 0, "", kPrimaryGroup}),
    Fills("UserParameters.AdditionalGroupNames", {"additional-group-names", T::KStringSlice, 0, "", kAdditionalGroups}),
    Fills("UserParameters.PrimaryGroupName",
          {"remove-primary-group", T::KBool, kClears, "", "To remove an existing primary group of the user."}),
    Fills("UserParameters.AdditionalGroupNames",
          {"remove-additional-groups", T::KBool, kClears, "", "To remove an existing additional groups of the user."}),
    Fills("IsAccountLocked", {"is-account-locked", T::KBool, 0, "", "Indicate whether to lock/unlock a user account."}),
    Fills("MfaInfo.IsUserExemptFromMfa",
          {"is-user-exempt-from-mfa", T::KBool, 0, "", "Indicate whether to disable MFA for a user."}),
};
constexpr RuleRow kUpdateRules[] = {
    {R::KAtLeastOne, "password,domain,roles,email-address,effective-time,user-description,new-user-name", ""},
};

constexpr ParamRow kResetS3Params[] = {
    Fills("Username", {"user-name", T::KString, kRequired, "", kUserName}),
    Fills("Domain", {"domain", T::KString, 0, "", kDomain}),
};

constexpr ParamRow kDeleteParams[] = {
    {"user-names", T::KStringSlice, kRequired, "", kUserNames},
    Fills("Domain", {"domain", T::KString, 0, "", kDomain}),
};

constexpr ParamRow kSudoParams[] = {
    {"enable", T::KBool, kRequired, "", "If set to true, sudo access will be enabled."},
};

constexpr ParamRow kLinuxUserParams[] = {
    {"linux-username", T::KString, kRequired, "", "Linux username"},
    {"linux-password", T::KRawString, kRequired | kSecure, "", "New linux password"},
    {"current-password", T::KRawString, kSecure, "", kLinuxCurrentPassword},
};

constexpr ParamRow kLinuxMfaParams[] = {
    {"current-password", T::KString, kRequired | kSecure, "", kLinuxCurrentPassword},
    {"authentication-type", T::KString, 0, "",
     "Specifies Linux support user mfa authentication type: either totp, email."},
    {"disable", T::KBool, 0, "", "Specifies whether MFA for linux support user should be disabled."},
};
constexpr RuleRow kLinuxMfaRules[] = {
    {R::KExactlyOne, "authentication-type,disable", ""},
};

constexpr ParamRow kDeleteSessionsParams[] = {
    {"user-sid", T::KString, 0, "", "The SID of the user."},
};

constexpr OpRow kUserOps[] = {
    {"", "create", "add", false, "To create a new User.", CreateUser, kCreateParams, {}},
    {"", "list", "ls", false, "To list User details.", ListUsers, kListParams, {}},
    {"", "update", "edit", false, "To update editable information of a User.", UpdateUser, kUpdateParams,
     kUpdateRules},
    {"", "reset-s3-secret-key", "", false, "To reset the S3 account secret access key for a User.",
     ResetS3SecretKey, kResetS3Params, {}, kHandsOutSecret},
    {"", "delete", "rm", false, "To delete the specified users.", DeleteUsers, kDeleteParams, {}},
    {"", "linux-bash-access", "", false, "To get bash access for the Linux 'support' User.",
     LinuxSupportUserBashAccess, {}, {}, kHandsOutSecret},
    {"", "linux-sudo-access", "", false, "To get sudo access for the Linux 'support' User.",
     LinuxSupportUserSudoAccess, kSudoParams, {}},
    {"", "linux-user", "linusr", false, "Updates password for linux user support", UpdateLinuxCredentials,
     kLinuxUserParams, {}},
    {"", "update-linux-user-mfa", "linupdmfa", false, "Updates MFA mode for linux support user",
     UpdateLinuxUserMfaConfig, kLinuxMfaParams, kLinuxMfaRules, kHandsOutSecret},
    {"", "get-linux-user-mfa", "lingetmfa", false, "Get MFA config for linux support user", GetLinuxUserMfaConfig,
     {}, {}},
    {"", "delete-sessions", "", false,
     "Deletes all active sessions for a user or all active system wide sessions", DeleteUserSessions,
     kDeleteSessionsParams, {}},
};

constexpr EntityTable kUserTable = {"user", "", "To run any User related operations.", false, kUserOps};

}  // namespace

context::Entity RegisterUserCommands() { return BuildEntity(kUserTable); }

}  // namespace quelby::cli::commands
