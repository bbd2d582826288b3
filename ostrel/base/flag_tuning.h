// Run-time tuning of the storage service's integer flags from a node's
// hardware as the cluster configuration records it, and the enabler file
// of the node's hourly maintenance cron job.
//
// Stateless; any thread (the flags library serializes its own updates).
// A name that is not a registered integer flag is a programming error and
// fatal. The thread-count flags are the server process's: a process that
// calls the update functions registers ostrel_eventdriver_threads,
// ostrel_high_priority_disk_threads and ostrel_low_priority_disk_threads.
#pragma once

#include <gflags/gflags_declare.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/base/component_context.h"

DECLARE_string(ostrel_cronjob_enabler_file_path);

namespace tarvex::configs {
class ClusterConfig;
}  // namespace tarvex::configs

namespace tarvex::ostrel {

// The enabler file's default path and exact content (no line end).
inline constexpr char kCronJobEnablerFilePath[] =
    "/home/tarvex/data/ostrel/ostrel_cronjob_enabler_file.txt";
inline constexpr char kCronJobEnablerFileContent[] =
    "This file exists for the sole purpose of enabling ostrel cronjob script in "
    "/etc/cron.hourly/. If this file is present in kCronJobEnablerFilePath, then the cronjob "
    "script is enabled.";
inline constexpr char kCronJobLogPrefix[] = "[OSTREL-CRONJOB]";

// The current value of an int32 or int64 flag.
int64_t GetCommandlineFlag(const std::string& flag);
// Sets the flag unless it was set before (on the command line, in a flag
// file or by an earlier call); returns the value in force.
int64_t SetCommandlineFlag(const std::string& flag, int64_t value);

// False for the appliance, virtual and cloud models (1..124, 300..311) and,
// with an error line, for an unknown, fake or "all" model or a missing node.
bool IsPlatformEligibleForAutomaticGflagUpdates(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id);

// On a physical storage node: ostrel_eventdriver_threads = 8 per SSD + 1.5
// per CPU core. Missing figures are logged and change nothing.
void UpdateOstrelEdThreadGFlagsBasedOnConfig(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id);
// On a physical storage node: both disk-thread pools = 40/3 per disk of
// type 2 (at least one disk's worth).
void UpdateOstrelDiskThreadGFlagsBasedOnConfig(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id);

// Writes the enabler file at ostrel_cronjob_enabler_file_path while
// ostrel_enable_cronjob_script is set, else removes it. Failures are logged.
void MaybeEnableOstrelCronJobScript(const ComponentContext::PtrConst& context);

}  // namespace tarvex::ostrel
