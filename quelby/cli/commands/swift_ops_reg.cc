#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/swift.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// The Keystone credentials fill KeystoneCredentials; a scope's part only
// when scope-type made it.
#define SWIFT_PARAMS(TENANT_HELP)                                                                             \
  {"tenant-id", T::KString, kRequired | kAllowEmpty, "", TENANT_HELP},                                        \
      Fills("AdminCreds.Domain", {"user-domain", T::KString, 0, "", "Specifies the domain of Keystone user."}),  \
      Fills("AdminCreds.Username", {"username", T::KString, 0, "", "Specifies the Keystone username."}),        \
      Fills("AdminCreds.Password",                                                                            \
            {"password", T::KString, kSecure, "", "Specifies the password of Keystone user."}),                \
      Fills("Scope.Type",                                                                                     \
            {"scope-type", T::KString, 0, "", "Specifies the scope type. It can be 'Project' or 'Domain'."}),  \
      Fills("Scope.ProjectScopeParams.ProjectName",                                                           \
            {"project-name", T::KString, kIntoExisting, "",                                                   \
             "Specifies the project name for 'Project' scope. It only applys when 'scope-type' is 'Project'."}), \
      Fills("Scope.ProjectScopeParams.DomainName",                                                            \
            {"project-domain-name", T::KString, kIntoExisting, "",                                            \
             "Spcifies the domain name for 'Project' scope. It only applys when 'scope-type' is 'Project'."}), \
      Fills("Scope.DomainScopeParams.DomainName",                                                             \
            {"domain-name", T::KString, kIntoExisting, "",                                                    \
             "Specifies the domain name for 'Domain' scope. It only applys when 'scope-type' is 'Domain'."}),

constexpr ParamRow kRegisterParams[] = {
    SWIFT_PARAMS("Specifies the id of tenant whose Swift service will be registered.")};
constexpr ParamRow kUnregisterParams[] = {
    SWIFT_PARAMS("Specifies the id of tenant whose Swift service will be unregistered.")};
#undef SWIFT_PARAMS

constexpr OpRow kSwiftOps[] = {
    {"", "register", "", false, "To register a Swift service on Keystone server.", RegisterSwift, kRegisterParams, {}},
    {"", "unregister", "", false, "To unregister a Swift service on Keystone server.", UnregisterSwift,
     kUnregisterParams, {}},
};

constexpr EntityTable kSwiftEntity = {"swift", "", "To run any Swift related operations.", false, kSwiftOps};

}  // namespace

context::Entity RegisterSwiftCommands() { return BuildEntity(kSwiftEntity); }

}  // namespace quelby::cli::commands
