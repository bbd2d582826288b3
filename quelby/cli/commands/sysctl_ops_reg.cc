// The sysctl entity: kernel parameter settings the cluster applies on its
// nodes.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kUpdateParams[] = {
    {"sysctl-conf-names", T::KStringSlice, kRequired, "", "Comma separated list of sysctl config names."},
    {"value", T::KStringSlice, kRequired, "", "Comma separated list of sysctl config values."},
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "List sysctl configuration in nodes.", ListSysctlConfs, {}, {}},
    {"", "update", "edit", false, "Update sysctl configuration to nodes or cluster", UpdateSysctlConf, kUpdateParams,
     {}},
    {"", "reset", "", false, "Reset sysctl to default configuration.", ResetSysctlConf, {}, {}},
};

constexpr EntityTable kSysctl = {"sysctl", "", "Command to update sysctl configuration for nodes.", false, kOps};

}  // namespace

context::Entity RegisterSysctlCommands() { return BuildEntity(kSysctl); }

}  // namespace quelby::cli::commands
