// The airgap-config entity: the air gap's status and its exception profiles.
#include "quelby/cli/commands/airgap_config.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr char kProfileHelp[] = "Traffic matching these profiles are allowed when cluster is in Airgap mode.";

constexpr ParamRow kUpdateParams[] = {
    {"airgap-status", T::KString, kRequired, "", "Airgap status as Enable or Disable."},
    {"exception-profile", T::KStringSlice, kAllowEmpty, "", kProfileHelp},
};
constexpr ParamRow kOneProfileParams[] = {
    {"exception-profile", T::KString, kRequired, "", kProfileHelp},
};

constexpr OpRow kOps[] = {
    {"", "update", "", false, "To update an existing configuration for Airgap.", UpdateAirgapConfig, kUpdateParams,
     {}},
    {"", "add-exception", "", false, "To add exception firewall-profile for Airgap config.", AddAirgapExceptionProfile,
     kOneProfileParams, {}},
    {"", "remove-exception", "", false, "To remove exception firewall-profile for Airgap config.",
     RemoveAirgapExceptionProfile, kOneProfileParams, {}},
    {"", "list", "ls", false, "To list the Airgap configuration.", GetAirgapConfig, {}, {}},
};

constexpr EntityTable kAirgap = {"airgap-config", "", "To run any Airgap config related operations.", false, kOps};

}  // namespace

context::Entity RegisterAirgapCommands() { return BuildEntity(kAirgap); }

}  // namespace quelby::cli::commands
