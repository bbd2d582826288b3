// The system-app entity: the state of the cluster's system application
// services.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

constexpr OpRow kOps[] = {
    {"", "status", "", false, "To get the status of the System apps.", GetSystemAppStatus, {}, {}},
};

constexpr EntityTable kSystemApp = {"system-app", "", "To run any System app related operations.", false, kOps};

}  // namespace

context::Entity RegisterSystemAppCommands() { return BuildEntity(kSystemApp); }

}  // namespace quelby::cli::commands
