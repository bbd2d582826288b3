// The service-identity entity: the ports exempt from service identity, and
// its status.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/service_identity.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kPortsParams[] = {
    {"ports", T::KString, kRequired, "", "Comma seperated list of disabled ports"},
};

constexpr OpRow kOps[] = {
    {"", "add-disabled-ports", "", false, "To add disabled ports  for service identity",
     ServiceIndentityAddDisabledPorts, kPortsParams, {}},
    {"", "rm-disable-ports", "", false, "To remove disable ports for service identity",
     ServiceIndentityRemoveDisabledPorts, kPortsParams, {}},
    {"", "status", "", false, "Show service identity status", ServiceIdentityStatus, {}, {}},
};

constexpr EntityTable kServiceIdentity = {"service-identity", "", "To run any Service Identity related operations.",
                                          false, kOps};

}  // namespace

context::Entity RegisterServiceIdentityCommands() { return BuildEntity(kServiceIdentity); }

}  // namespace quelby::cli::commands
