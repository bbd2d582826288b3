// The baseos-patch entity's operations and parameters.
#include "quelby/cli/commands/apps.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

// Lays out the baseos-patch entity as constant tables for BuildEntity. Fills ties a parameter to a
// field of the request record, so that the executor's single FillRecord call can set it: the value
// of name goes to PatchName, that of url to PatchURL. The executors name no parameter themselves,
// which makes these rows the one place in the entity where the two names meet.
constexpr char kNameHelp[] = "Name of base OS patch.";
// Shared by get-logs and apply, whose executors fill different records, so a field named here has
// to suit both.
constexpr ParamRow kNameParams[] = {Fills("PatchName", {"name", T::KString, kRequired, "", kNameHelp})};
constexpr ParamRow kDownloadParams[] = {
    Fills("PatchURL", {"url", T::KString, kRequired, "", "Download URL of base OS patch."})};
constexpr ParamRow kRemoveParams[] = {
    Fills("PatchName", {"name", T::KString, kRequired, "", kNameHelp}),
    Fills("ForceRemove", {"force-remove", T::KBool, 0, "", "Remove base OS patch files even for inprogress patch."}),
};

constexpr OpRow kBaseosPatchOps[] = {
    {"", "get-logs", "", false, "To get the status and logs of the given patch operations.", GetBaseosPatchLog,
     kNameParams, {}},
    {"", "get-list", "", false, "To get the list of base OS patches.", GetBaseosPatchList, {}, {}},
    {"", "download", "", false, "To download base OS patch on cluster.", DownloadBaseosPatch, kDownloadParams, {}},
    {"", "apply", "", false, "To apply base OS patch on cluster.", ApplyBaseosPatch, kNameParams, {}},
    {"", "remove", "", false, "To cleanup base OS patch files on cluster.", RemoveBaseosPatch, kRemoveParams, {}},
};

constexpr EntityTable kBaseosPatch = {"baseos-patch", "", "To run any base OS patch related operations.", false,
                                      kBaseosPatchOps};

}  // namespace

context::Entity RegisterBaseosPatchCommands() { return BuildEntity(kBaseosPatch); }

}  // namespace quelby::cli::commands
