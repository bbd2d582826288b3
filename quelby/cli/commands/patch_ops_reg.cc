// The patch entity's table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/patch_executors.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

constexpr ParamRow kListParams[] = {
    {"applied", T::KBool, 0, "false",
     "If applied is given, or set to true, shows the applied patches. By default, shows the available patches."},
    Fills("Service", {"service-name", T::KString, 0, "",
                      "If a service name is given, only the patch for the service is shown. Otherwise, all patches "
                      "are shown."}),
    Fills("IncludeDetails", {"details", T::KBool, 0, "false",
                             "If details is given, or set to true, shows the fixed issues. By default, shows only the "
                             "number of fixed issues."}),
};
constexpr ParamRow kApplyParams[] = {
    Fills("Service", {"service-name", T::KString, 0, "", "Apply the patch for the service name."}),
    Fills("All", {"all", T::KBool, 0, "", "Apply all the available patches.", "true"}),
};
constexpr RuleRow kApplyRules[] = {
    {R::KExactlyOne, "service-name,all", ""},
};
constexpr ParamRow kRevertParams[] = {
    Fills("Service",
          {"service-name", T::KString, kRequired, "", "Name of the service whose patch should be reverted."}),
};
constexpr ParamRow kImportParams[] = {
    {"file-path", T::KString, kRequired, "", "Local path to the patch or the hotfix file."},
};
constexpr ParamRow kHistoryParams[] = {
    Fills("Service", {"service-name", T::KString, 0, "",
                      "If a service name is given, the patch operations for the service are shown. Otherwise, all "
                      "operations are shown."}),
};
constexpr ParamRow kStatusParams[] = {
    Fills("IncludeDetails", {"details", T::KBool, 0, "false",
                             "If details is given, or set to true, shows the progress of operation for each service "
                             "on each node."}),
};

constexpr OpRow kOps[] = {
    {"", "list", "ls", false, "To list Patch details.", ListPatches, kListParams, {}},
    {"", "apply", "", false, "To apply dependent patches.", ApplyPatches, kApplyParams, kApplyRules},
    {"", "revert", "", false, "To revert dependent patches.", RevertPatches, kRevertParams, {}},
    {"", "import", "", false, "To import a patch or a hotfix.", ImportPatches, kImportParams, {}},
    {"", "history", "", false, "To list patch operations.", GetPatchesHistory, kHistoryParams, {}},
    {"", "status", "", false, "To get the status of the current or the last patch operations.",
     GetPatchOperationStatus, kStatusParams, {}},
};

constexpr EntityTable kPatch{"patch", "", "To run any Patch related operations.", false, kOps};

}  // namespace

context::Entity RegisterPatchCommands() { return BuildEntity(kPatch); }

}  // namespace quelby::cli::commands
