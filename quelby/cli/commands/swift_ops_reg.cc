#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/swift.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

#define SWIFT_PARAMS(TENANT_HELP)                                                                             \
  {"tenant-id", T::KString, kRequired | kAllowEmpty, "", TENANT_HELP},                                        \
      {"user-domain", T::KString, 0, "", "Specifies the domain of Keystone user."},                           \
      {"username", T::KString, 0, "", "Specifies the Keystone username."},                                    \
      {"password", T::KString, kSecure, "", "Specifies the password of Keystone user."},                      \
      {"scope-type", T::KString, 0, "", "Specifies the scope type. It can be 'Project' or 'Domain'."},        \
      {"project-name", T::KString, 0, "",                                                                     \
       "Specifies the project name for 'Project' scope. It only applys when 'scope-type' is 'Project'."},     \
      {"project-domain-name", T::KString, 0, "",                                                              \
       "Spcifies the domain name for 'Project' scope. It only applys when 'scope-type' is 'Project'."},       \
      {"domain-name", T::KString, 0, "",                                                                      \
       "Specifies the domain name for 'Domain' scope. It only applys when 'scope-type' is 'Domain'."},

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
