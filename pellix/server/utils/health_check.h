// Runs the node's health-check script (upgrade checks) for one of a fixed
// set of operations and hands back what it printed.
#ifndef PELLIX_SERVER_UTILS_HEALTH_CHECK_H_
#define PELLIX_SERVER_UTILS_HEALTH_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "util/errors/error.h"

namespace pellix::server::utils {

using util::errors::Error;
using util::errors::Result;

enum HealthCheckExecOp : uint32_t {
  KHealthCheckRunPreupgrade = 0,
  KHealthCheckRunPostupgrade = 1,
  KHealthCheckStatus = 2,
  KHealthCheckResults = 3,
  KHealthCheckShow = 4,
  KHealthCheckListTestsPreupgrade = 5,
  KHealthCheckListTestsPostupgrade = 6,
};

enum HcResultOptions : uint32_t {
  KHcShowAll = 0,
  KHcShowFailed = 1,
};

struct HcCmdOptions {
  std::string SkipTestIds;
  std::string TargetSwVersion;
  HcResultOptions ShowTestResultsOption = KHcShowAll;
  bool UseStagedToolboxPath = false;
};

struct HcCmdStatus {
  std::string Output;
  Error Err;
};

// The runner's settings, registered in the program's flag registry.
struct HealthCheckFlags {
  std::string* UpgradeChecksSkipOptionFlag;
  bool* UpgradeChecksUsePortableOption;
  uint64_t* UpgradeChecksMaxTimeoutSecs;
  uint64_t* UpgradeChecksPollInterval;
};
// Registers the settings once and returns them.
const HealthCheckFlags& RegisterHealthCheckFlags();

// Least form of the node-agent bodies of the upgrade-check listing.
struct ClusterUpgradeChecksListReq {
  int32_t request_type = 0;  // 0 pre-upgrade, 1 post-upgrade
};
struct ClusterUpgradeChecksListResp {
  std::string message;
  std::string tests_listing;
};

// The script chosen by the settings and the options.
std::string HcScriptPath(const HcCmdOptions& options);
// The extra options text of op; empty for a null options record.
std::string getCmdLineAdditionalOptions(HealthCheckExecOp op, const HcCmdOptions* options);
// Chooses the script, builds the argument vector and runs it without a
// time limit.
Result<std::string> runHealthCheckOnNode(HealthCheckExecOp op, const HcCmdOptions& options);
// runHealthCheckOnNode with logging of the call and its outcome.
Result<std::string> RunHcCommand(HealthCheckExecOp op, const HcCmdOptions& options);
// Lists the pre-upgrade (0) or post-upgrade (1) tests; the script runs under
// upgrade_checks_max_timeout_secs. Another request type runs nothing.
std::pair<std::unique_ptr<ClusterUpgradeChecksListResp>, Error> GetHcTestListing(
    const ClusterUpgradeChecksListReq& req);

}  // namespace pellix::server::utils

#endif  // PELLIX_SERVER_UTILS_HEALTH_CHECK_H_
