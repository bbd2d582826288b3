// The mfa-config entity: the cluster's multi-factor authentication setting.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kUpdateParams[] = {
    Fills("Enabled", {"is-cluster-mfa-enabled", T::KBool, 0, "", "Specifies if enable/disable cluster MFA."}),
    Fills("AuthenticationTypes",
          {"authentication-types", T::KStringSlice, 0, "", "Specifies cluster MFA authentication types: totp, email."}),
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list MFA config on the cluster.", ListMfaConfig, {}, {}},
    {"", "update", "edit", false, "To update MFA config on the cluster.", UpdateMfaConfig, kUpdateParams, {}},
};

constexpr EntityTable kMfaConfig = {"mfa-config", "", "To run any cluster MFA config related operations.", false,
                                    kOps};

}  // namespace

context::Entity RegisterMfaConfigCommands() { return BuildEntity(kMfaConfig); }

}  // namespace quelby::cli::commands
