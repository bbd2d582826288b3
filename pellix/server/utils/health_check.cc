#include "pellix/server/utils/health_check.h"

#include <memory>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/panic.h"

namespace pellix::server::utils {

namespace {
constexpr goflag::FlagDef kHealthCheckFlags[] = {
    {"upgrade_checks_skip_tests", goflag::FlagType::kString, "",
     "Comma separated list of upgrade check tests to be skipped."},
    {"upgrade_checks_use_portable_option", goflag::FlagType::kBool, "false",
     "If true use the portable version of hc_cli instead of installed version of hc_cli"},
    {"upgrade_checks_max_timeout_secs", goflag::FlagType::kUint64, "180",
     "Max wait time for upgrade checks on node before deeming timeout error."},
    {"upgrade_checks_poll_interval", goflag::FlagType::kUint64, "30",
     "Polling interval to check status of upgrade checks completion."},
};

// A text setting kept in a node path, so tests and other layouts may set
// either.
class PathFlag : public goflag::Value {
 public:
  explicit PathFlag(std::string* path) : path_(path) {}
  std::string String() const override { return *path_; }
  bool Set(const std::string& v, std::string*) override {
    *path_ = v;
    return true;
  }

 private:
  std::string* path_;
};

}  // namespace

const HealthCheckFlags& RegisterHealthCheckFlags() {
  static const HealthCheckFlags flags = [] {
    goflag::RegisterFlagTable(kHealthCheckFlags);
    auto& paths = util::utils::Paths();
    goflag::CommandLine().Var(std::make_unique<PathFlag>(&paths.hc_cli), "upgrade_checks_script_path",
                              "Path of the node's installed health check script (hc_cli.sh).");
    goflag::CommandLine().Var(std::make_unique<PathFlag>(&paths.hc_cli_portable),
                              "upgrade_checks_portable_script_path",
                              "Path of the node's portable health check script, used with "
                              "upgrade_checks_use_portable_option.");
    HealthCheckFlags f;
    f.UpgradeChecksSkipOptionFlag = &goflag::MustVar<std::string>("upgrade_checks_skip_tests");
    f.UpgradeChecksUsePortableOption = &goflag::MustVar<bool>("upgrade_checks_use_portable_option");
    f.UpgradeChecksMaxTimeoutSecs = &goflag::MustVar<uint64_t>("upgrade_checks_max_timeout_secs");
    f.UpgradeChecksPollInterval = &goflag::MustVar<uint64_t>("upgrade_checks_poll_interval");
    return f;
  }();
  return flags;
}

namespace {

// The options record as Go prints a pointer to it with %v.
std::string OptionsText(const HcCmdOptions& o) {
  return "&{" + o.SkipTestIds + " " + o.TargetSwVersion + " " + std::to_string(o.ShowTestResultsOption) + " " +
         (o.UseStagedToolboxPath ? "true" : "false") + "}";
}

// Runs op; timeoutSecs 0 means no limit.
Result<std::string> RunOp(HealthCheckExecOp op, const HcCmdOptions& options, uint64_t timeoutSecs) {
  std::string script = HcScriptPath(options);
  if (!util::utils::RegularFileExists(script)) {
    return {"", Error::New("health check binary " + script + " does not exist")};
  }
  util::utils::Args args;
  bool extra = false;
  switch (op) {
    case KHealthCheckRunPreupgrade:
      args = {"run", "--category=kPreUpgrade"};
      extra = true;
      break;
    case KHealthCheckRunPostupgrade:
      args = {"run", "--category=kPostUpgrade"};
      extra = true;
      break;
    case KHealthCheckStatus:
      args = {"status"};
      break;
    case KHealthCheckShow:
      args = {"show"};
      extra = true;
      break;
    case KHealthCheckListTestsPreupgrade:
      args = {"ls-tests --category=kPreUpgrade"};
      break;
    case KHealthCheckListTestsPostupgrade:
      args = {"ls-tests --category=kPostUpgrade"};
      break;
    default:
      util::utils::Panic("unknown health check exec op : " + std::to_string(static_cast<uint32_t>(op)));
  }
  if (extra) {
    std::string more = getCmdLineAdditionalOptions(op, &options);
    if (!more.empty()) args.emplace_back(more);
  }
  std::string shown = "[" + script;
  for (const auto& a : args) shown += " " + a.value();
  glog::Info("Running : ", shown + "]");
  if (timeoutSecs > 0) return util::utils::ExUtils().TimedExecute(static_cast<int64_t>(timeoutSecs), script, args);
  return util::utils::ExUtils().Execute(script, args);
}

Result<std::string> RunLogged(HealthCheckExecOp op, const HcCmdOptions& options, uint64_t timeoutSecs) {
  glog::Info("Running hc_cli cmd : ", std::to_string(static_cast<uint32_t>(op)) + "options : " + OptionsText(options));
  auto [out, err] = RunOp(op, options, timeoutSecs);
  if (err) {
    glog::Error("Error running command : ", err.Message());
  } else {
    glog::Info("Success running command : ", out);
  }
  return {out, err};
}
}  // namespace

std::string HcScriptPath(const HcCmdOptions& options) {
  const auto& p = util::utils::Paths();
  if (*RegisterHealthCheckFlags().UpgradeChecksUsePortableOption) return p.hc_cli_portable;
  if (options.UseStagedToolboxPath) return p.hc_cli_staged;
  return p.hc_cli;
}

std::string getCmdLineAdditionalOptions(HealthCheckExecOp op, const HcCmdOptions* options) {
  if (options == nullptr) return "";
  switch (op) {
    case KHealthCheckRunPreupgrade:
    case KHealthCheckRunPostupgrade: {
      std::string text;
      const std::string& setting = *RegisterHealthCheckFlags().UpgradeChecksSkipOptionFlag;
      if (!options->SkipTestIds.empty()) {
        text = "--skip-tests=" + options->SkipTestIds;
      } else if (!setting.empty()) {
        text = "--skip-tests=" + setting;
      }
      if (op == KHealthCheckRunPreupgrade && !options->TargetSwVersion.empty()) {
        if (!text.empty()) text += " ";
        text += "--custom-test-args='target_sw_version=" + options->TargetSwVersion + "'";
      }
      return text;
    }
    case KHealthCheckShow:
      return options->ShowTestResultsOption == KHcShowFailed ? " --fail" : "";
    default:
      return "";
  }
}

Result<std::string> runHealthCheckOnNode(HealthCheckExecOp op, const HcCmdOptions& options) {
  return RunOp(op, options, 0);
}

Result<std::string> RunHcCommand(HealthCheckExecOp op, const HcCmdOptions& options) {
  return RunLogged(op, options, 0);
}

std::pair<std::unique_ptr<ClusterUpgradeChecksListResp>, Error> GetHcTestListing(
    const ClusterUpgradeChecksListReq& req) {
  HcCmdOptions options;
  auto resp = std::make_unique<ClusterUpgradeChecksListResp>();
  HealthCheckExecOp op;
  if (req.request_type == 0) {
    op = KHealthCheckListTestsPreupgrade;
  } else if (req.request_type == 1) {
    op = KHealthCheckListTestsPostupgrade;
  } else {
    return {std::move(resp), Error()};
  }
  // The listing is bounded, unlike the other operations.
  auto [out, err] = RunLogged(op, options, *RegisterHealthCheckFlags().UpgradeChecksMaxTimeoutSecs);
  if (err) return {nullptr, err};
  resp->tests_listing = out;
  return {std::move(resp), Error()};
}

}  // namespace pellix::server::utils
