/*
 * Declares the command-line side of the vyx-connector entity as constant tables: parameter rows
 * feed operation rows, which name the handlers, and BuildEntity turns the whole into an Entity. A
 * handler reads parameters by the names declared here, so a renamed row must be renamed in its
 * handler too.
 */
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/vyx_connector_config.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Create and update both take one package folder; the bulk operation instead takes packages-path,
// the folder above such folders.
constexpr ParamRow kPackageParams[] = {
    {"package-path", T::KString, kRequired, "",
     "Path of the folder containing all the json config files for a VYX connector"},
};
constexpr ParamRow kDeleteParams[] = {
    {"id", T::KInt64, kRequired, "", "Unique id of a VYX connector"},
};
// Both are optional with no default, so GetVYXConnectorConfig sees them as unset when left out.
constexpr ParamRow kGetParams[] = {
    {"id", T::KInt64, 0, "", "Unique id of a VYX connector"},
    {"filter-index-config", T::KBool, 0, "", "If true, only prints out the index config"},
};
constexpr ParamRow kAllParams[] = {
    {"packages-path", T::KString, kRequired, "", "Path of the folder containing VYX packages"},
};

constexpr OpRow kVyxOps[] = {
    {"", "create", "add", false, "To add a new VYX connector", CreateVYXConnectorConfig, kPackageParams, {}},
    {"", "update", "edit", false, "To update a VYX connector", UpdateVYXConnectorConfig, kPackageParams, {}},
    {"", "delete", "rm", false, "To delete a VYX connector", DeleteVYXConnectorConfig, kDeleteParams, {}},
    {"", "get", "", false, "To get a list of VYX connectors in the system", GetVYXConnectorConfig, kGetParams, {}},
    {"", "add-or-update-all", "", false, "Add/Update all VYX connector configs", CreateOrUpdateAllVYXConnectorConfigs,
     kAllParams, {}},
};

constexpr EntityTable kVyxEntity = {"vyx-connector", "", "To run any VYX connector related operations", false,
                                    kVyxOps};

}  // namespace

context::Entity RegisterVYXConnectorConfigCommands() { return BuildEntity(kVyxEntity); }

}  // namespace quelby::cli::commands
