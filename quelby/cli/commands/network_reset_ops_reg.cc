// The network-reset entity: listed in help, its operations shown only with
// the hidden ones.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/network_reset.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kConfirm[] = {
    {"confirm", T::KBool, kRequired, "", "Confirm the current operations."},
};

constexpr ParamRow kStatusParams[] = {
    {"node-ids", T::KInt64Slice, 0, "", "Comma separated list of Node IDs."},
};

constexpr OpRow kOps[] = {
    {"", "restore", "", true, "Restore backuped networking related configuration.", RestoreNetworkingResetState,
     kConfirm, {}},
    {"", "set-to-factory-state", "", true, "Start to reset networking related configuration to factory state.",
     SetNetworkingResetState, kConfirm, {}},
    {"", "status", "", true, "List the nodes reset status in cluster.", ListNetworkingResetStatesStatus, kStatusParams,
     {}},
};

constexpr EntityTable kNetworkReset = {
    "network-reset", "",
    "This command will empower user to set nodes networking to factory state, when user need to re-configure their "
    "network or move tarvex cluster to a new location. When users completed \"set-to-factory-state\" operation, "
    "after reboot, users could re-create the cluster via UI. The process is same as the cluster create process. "
    "Also, users can restore the  network configurations after doing a \"set-to-factory-state\" operation. These "
    "operations would not affect the data in the cluster.",
    false, kOps};

}  // namespace

context::Entity RegisterNetworkResetCommands() { return BuildEntity(kNetworkReset); }

}  // namespace quelby::cli::commands
