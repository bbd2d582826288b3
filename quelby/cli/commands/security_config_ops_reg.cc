// The security-config entity: the cluster's security settings and the hidden
// DOD security mode switch.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/security_config.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kUpdateParams[] = {
    Fills("PasswordStrength.MinLength", {"min-length", T::KInt32, 0, "", "Specifies the password minimum length."}),
    Fills("PasswordStrength.IncludeUpperLetter",
          {"include-upper-letter", T::KBool, 0, "",
           "Specifies if the password needs to have at least one uppercase letter."}),
    Fills("PasswordStrength.IncludeLowerLetter",
          {"include-lower-letter", T::KBool, 0, "",
           "Specifies if the password needs to have at least one lowercase letter."}),
    Fills("PasswordStrength.IncludeNumber",
          {"include-number", T::KBool, 0, "", "Specifies if the password needs to have at least one number."}),
    Fills("PasswordStrength.IncludeSpecialChar",
          {"include-special-char", T::KBool, 0, "",
           "Specifies if the password needs to have at least one special character."}),
    Fills("PasswordReuse.NumDisallowedOldPasswords",
          {"num-disallowed-old-pwd", T::KInt32, 0, "",
           "Specifies the minimum number of old passwords that are not allowed for changing the password."}),
    Fills("PasswordReuse.NumDifferentChars",
          {"num-diff-chars", T::KInt32, 0, "",
           "Specifies the number of characters in the new password that needs to be different from the old password "
           "(only applicable when changing the user's own password)."}),
    Fills("PasswordLifetime.MinLifetimeDays",
          {"min-lifetime-days", T::KInt32, 0, "", "Specifies the minimum password lifetime in days."}),
    Fills("PasswordLifetime.MaxLifetimeDays",
          {"max-lifetime-days", T::KInt32, 0, "", "Specifies the maximum password lifetime in days."}),
    Fills("AccountLockout.MaxFailedLoginAttempts",
          {"max-failed-login-attempts", T::KInt32, 0, "",
           "Specifies the maximum number of consecutive fail login attempts."}),
    Fills("AccountLockout.FailedLoginLockTimeDurationMins",
          {"failed-login-lock-duration-mins", T::KInt32, 0, "",
           "Specifies the time duration within which the consecutive failed login attempts causes a local user account "
           "to be locked."}),
    Fills("AccountLockout.InactivityTimeDays",
          {"inactivity-time-days", T::KInt32, 0, "", "Specifies the lockout inactivity time range in days."}),
    Fills("DataClassification.IsDataClassified",
          {"is-data-classified", T::KBool, 0, "",
           "Specifies whether to mark the web page data classified/unclassified."}),
    Fills("DataClassification.ClassifiedDataMessage",
          {"classified-data-msg", T::KString, 0, "", "Specifies the classified data message."}),
    Fills("SessionConfiguration.AbsoluteTimeout",
          {"session-absolute-timeout", T::KInt64, 0, "", "Specifies absolute session expiration time in seconds."}),
    Fills("SessionConfiguration.InactivityTimeout",
          {"session-inactivity-timeout", T::KInt64, 0, "", "Specifies inactivity session expiration time in seconds."}),
    {"webui-inactivity-timeout-minutes", T::KInt64, 0, "",
     "Web UI inactivity timeout duration in minutes. Should be between 1 and 720 (12 hours)."},
    Fills("SSHConfiguration.SSHTimeoutInMins",
          {"ssh-inactivity-timeout-minutes", T::KInt64, 0, "",
           "SSH inactivity timeout duration in minutes. Should be between 1 and 1440 (24 hours)."}),
    {"login-token-timeout-hours", T::KInt64, 0, "",
     "Specifies login token timeout in hours. Should be between 1 and 24 hours."},
    Fills("SessionConfiguration.LimitSessions",
          {"limit-sessions", T::KBool, 0, "",
           "Specifies if limitations on number of active sessions is enabled or not."}),
    Fills("SessionConfiguration.SessionLimitPerUser",
          {"session-limit-per-user", T::KInt64, 0, "",
           "Specifies maximum number of active sessions allowed per user. This applies only when limit sessions is "
           "enabled."}),
    Fills("SessionConfiguration.SessionLimitSystemWide",
          {"session-limit-system-wide", T::KInt64, 0, "",
           "Specifies maximum number of active sessions allowed system wide. This applies only when limit sessions is "
           "enabled."}),
    Fills("CertificateBasedAuth.EnableMappingBasedAuthentication",
          {"enable-mapping-based-auth", T::KBool, 0, "",
           "Specifies if mapping based certificate authentication is enabled or not"}),
    {"certificate-mapping", T::KString, 0, "",
     "Specifies which field to map in Certificates. It can be chosen from \"CommonName\", \"EmailAddress\", "
     "\"UserPrincipalName\"."},
    {"ad-mapping", T::KString, 0, "",
     "Specifies which field to map in AD user. It can be chosen from \"SamAccountName\", \"UserPrincipalName\"."},
};
constexpr ParamRow kSecurityModeParams[] = {
    {"security-mode-dod", T::KBool, kRequired, "", "Turn on/off DOD security mode"},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list the security config on the cluster.", ListSecurityConfig, {}, {}},
    {"", "update", "edit", false, "To update the security config on the cluster.", UpdateSecurityConfig,
     kUpdateParams, {}},
    {"", "update-security-mode", "", true, "To update security mode.", UpdateSecurityMode, kSecurityModeParams, {}},
};

constexpr EntityTable kSecurityConfig = {"security-config", "", "To run any security config related operations.",
                                         false, kOps};

}  // namespace

context::Entity RegisterSecurityConfigCommands() { return BuildEntity(kSecurityConfig); }

}  // namespace quelby::cli::commands
