/*
 * Derives thread counts from a node's disks and CPU and writes them into the process's flags, and
 * keeps a marker file in step with a flag. The two update functions share one path: skip nodes
 * that are not tuned, collect the disks, compute a count, then hand it to SetCommandlineFlag,
 * which yields to a value set earlier. Missing hardware figures end an update before a flag is
 * touched. The eligibility check is separate: the update functions do not call it, so a caller
 * that wants it must ask first.
 */
#include "ostrel/base/flag_tuning.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "configs/cluster_config.h"
#include "ostrel/base/flags.h"
#include "ostrel/base/utils.h"

DEFINE_string(ostrel_cronjob_enabler_file_path, tarvex::ostrel::kCronJobEnablerFilePath,
              "The file whose presence enables the storage service's hourly cron job script.");

namespace tarvex::ostrel {

namespace {

using CCP = configs::ClusterConfigProto;

bool IsTunedNode(const configs::ClusterConfig& config, int64_t node_id) {
  return !config.IsVirtualNode(node_id) &&
         config.GetNodeType(node_id) == configs::ClusterConfig::kStorageNode;
}

// The node's disks by the configuration's node-to-disks index, whose
// entries are never empty: false when the node has none.
bool NodeDisks(const configs::ClusterConfig& config, int64_t node_id,
               std::vector<CCP::Disk>* disks) {
  *disks = config.GetMatchingDisksForNode(node_id, [](const CCP::Disk&) { return true; });
  return !disks->empty();
}

}  // namespace

// Goes through the flags registry by name and parses the value's text, so one function serves both
// integer widths. A missing name, or a type such as bool, string or uint64, stops the process
// before the parse.
int64_t GetCommandlineFlag(const std::string& flag) {
  google::CommandLineFlagInfo flag_info;
  CHECK(google::GetCommandLineFlagInfo(flag.c_str(), &flag_info));
  CHECK((flag_info.type == "int64") || (flag_info.type == "int32"))
      << flag << " has type " << flag_info.type;
  CHECK(!flag_info.current_value.empty()) << flag;
  return std::stoll(flag_info.current_value);
}

// SET_FLAG_IF_DEFAULT leaves an already modified flag alone, so the value is read back instead of
// assumed: with 77 set by the user and 5 asked for here, 77 is logged and returned. The read also
// stops the process for an unregistered name.
int64_t SetCommandlineFlag(const std::string& flag, int64_t value) {
  google::SetCommandLineOptionWithMode(flag.c_str(), std::to_string(value).c_str(),
                                       google::SET_FLAG_IF_DEFAULT);
  const int64_t in_force = GetCommandlineFlag(flag);
  LOG(INFO) << "Command line flag  --" << flag << " set to " << in_force;
  return in_force;
}

bool IsPlatformEligibleForAutomaticGflagUpdates(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id) {
  CHECK(cluster_config);
  const auto* node = FindConfigNode(*cluster_config, node_id);
  if (!node) {
    LOG(ERROR) << "Node id = " << node_id << " not found in cluster_config. Skipping "
               << "IsPlatformEligibleForAutomaticGflagUpdates";
    return false;
  }
  const int model = node->product_model();
  // These placeholders must be caught before the ranges below, which would let them through as
  // eligible.
  if (model == CCP::kProductModelUnknown || model == CCP::kProductModelFake ||
      model == CCP::kProductModelAll) {
    LOG(ERROR) << "Unexpected product model: " << model;
    return false;
  }
  // Both ranges include their ends: 124 and 300 are refused, 125 and 299 accepted. A number
  // outside them, even one without a known model, counts as eligible.
  return !((model >= 1 && model <= 124) || (model >= 300 && model <= 311));
}

void UpdateOstrelEdThreadGFlagsBasedOnConfig(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id) {
  static constexpr char kFunction[] = "UpdateOstrelEdThreadGFlagsBasedOnConfig";
  CHECK(cluster_config);
  // Comes before the checks that log, so a node that is not tuned leaves no error lines.
  if (!IsTunedNode(*cluster_config, node_id)) return;
  const auto* node = FindConfigNode(*cluster_config, node_id);
  if (!node) {
    LOG(ERROR) << "Node id = " << node_id << " not found in cluster_config. Skipping " << kFunction;
    return;
  }
  const int32_t millicores = node->total_cpu_millicores();
  // Below one full core the figure is taken as unusable, and the flag keeps its value.
  if (millicores < 1000) {
    LOG(ERROR) << "Number of CPU Millicores available is not as expected on node id = " << node_id
               << ". Total CPU Millicores : " << millicores
               << ", expected minimum cpu millicores = 1000. Skipping " << kFunction;
    return;
  }
  std::vector<CCP::Disk> disks;
  if (!NodeDisks(*cluster_config, node_id, &disks)) {
    LOG(ERROR) << "No disks found on node id = " << node_id << ". Skipping " << kFunction;
    return;
  }
  const int64_t ssds = std::count_if(disks.begin(), disks.end(), [&](const CCP::Disk& disk) {
    return cluster_config->GetDiskType(disk.id()) == configs::ClusterConfig::kSSD;
  });
  if (ssds == 0) {
    LOG(ERROR) << "Number of SSDs is not as expected on node id = " << node_id
               << ". Number of SSDs : " << 0 << ", expected minimum count of SSDs = 1. Skipping "
               << kFunction;
    return;
  }
  // The product is a double and the cast drops the fraction: 1999 millicores give 2.9985 and so 2
  // threads, 16000 give 24. With 4 SSDs the latter makes 4 * 8 + 24 = 56.
  const auto per_cores = static_cast<int64_t>(millicores * 1.5 / 1000);
  SetCommandlineFlag("ostrel_eventdriver_threads", ssds * 8 + per_cores);
}

void UpdateOstrelDiskThreadGFlagsBasedOnConfig(
    const std::shared_ptr<const configs::ClusterConfig>& cluster_config, int64_t node_id) {
  CHECK(cluster_config);
  if (!IsTunedNode(*cluster_config, node_id)) return;
  std::vector<CCP::Disk> disks;
  if (!NodeDisks(*cluster_config, node_id, &disks)) {
    LOG(ERROR) << "No disks found on node id = " << node_id << ". Skipping "
               << "UpdateOstrelDiskThreadGFlagsBasedOnConfig";
    return;
  }
  const int64_t served = std::count_if(disks.begin(), disks.end(), [&](const CCP::Disk& disk) {
    return cluster_config->GetDiskType(disk.id()) == configs::ClusterConfig::kHDD;
  });
  // A node with disks but no HDD still gets one disk's worth, 13 threads. The factor lies just
  // above 40/3, so multiples of three do not fall short when truncated: 3 disks give 40, 12 give
  // 160.
  const auto threads = static_cast<int64_t>(std::max<int64_t>(served, 1) * 13.333333333333334);
  SetCommandlineFlag("ostrel_high_priority_disk_threads", threads);
  // Each flag is decided on its own: one set by the user stays while the other is still tuned.
  SetCommandlineFlag("ostrel_low_priority_disk_threads", threads);
}

void MaybeEnableOstrelCronJobScript(const ComponentContext::PtrConst& /*context*/) {
  const std::string path = FLAGS_ostrel_cronjob_enabler_file_path;
  if (FLAGS_ostrel_enable_cronjob_script) {
    {
      // Truncation replaces older content, and the inner scope closes the stream, flushing it,
      // before the path is checked.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << kCronJobEnablerFileContent;
    }
    if (!PathExists(path)) {
      LOG(WARNING) << kCronJobLogPrefix << "Failed to add CronJob enabler file.";
    }
    return;
  }
  // An absent file is the wanted state, so repeated calls with the flag off do nothing and log
  // nothing.
  if (PathExists(path) && !RemovePath(path)) {
    LOG(ERROR) << kCronJobLogPrefix << "Failed to remove cronjob enabler file. Please remove "
               << "manually using the command 'rm " << path << "'";
  }
}

}  // namespace tarvex::ostrel
