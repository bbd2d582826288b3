// The support-bundle entity: a support bundle collected on every node.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;

constexpr ParamRow kGenerateParams[] = {
    Fills("CollectorParams.SkipSolarVaneSizeCheck",
          {"skip-solarvane-size-check", T::KBool, kHidden, "",
           "Flag to skip the solarvane size check. If set to true, solarvane data will generated no matter the size "
           "is. If set to false, generate solarvane data only if the size is less than 45M."}),
    Fills("CollectorParams.CriticalLogsOnly",
          {"critical-logs-only", T::KBool, kHidden, "",
           "If set to true, only critical data will be collected like FATALS, gFlags, Stats. Heap files, physical "
           "agent logs, additional system information such as  lsblk, lscpi, netstat, df, lsscsi, lsof, ip, list of "
           "fans, dimms, ipmitool information, network information, iptable information will be skipped."}),
};

constexpr OpRow kOps[] = {
    {"", "generate", "", false, "To generate support bundle.", CreateSupportBundleOnAllNodes, kGenerateParams, {}},
};

constexpr EntityTable kSupportBundle = {"support-bundle", "bundle", "To generate support bundle.", false, kOps};

}  // namespace

context::Entity RegisterSupportBundleCommands() { return BuildEntity(kSupportBundle); }

}  // namespace quelby::cli::commands
