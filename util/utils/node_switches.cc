/*
 * Answers node questions from small files and keeps the free-node alert list, a JSON array on
 * disk. The flag table is registered during static initialization, so no caller has to do it
 * first. An alert update reads the whole list, changes it in memory, writes it all back and then
 * hands the file to the service user. File locations are taken from Paths() on each call, so a
 * changed setting takes effect at the next one.
 */
#include "util/utils/node_switches.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::utils {
namespace {

// Runs the registration as a side effect of initializing this constant. The table may stand below
// it because constexpr data is ready before any dynamic initializer runs.
const bool kRegistered = (RegisterNodeSwitchFlags(), true);

constexpr goflag::FlagDef kNodeSwitchFlags[] = {
    {"run_service_identity_full_zt_mode", goflag::FlagType::kBool, "true",
     "Indicates whether the service identity is running in full zt mode."},
    {"self_monitoring_ping_interval_secs", goflag::FlagType::kUint64, "60",
     "Time in seconds to wait before pinging the process."},
    {"self_monitoring_restart_delay_msecs", goflag::FlagType::kUint64, "300",
     "Time in milliseconds to wait before restarting a failed process."},
    {"self_monitoring_http_retries", goflag::FlagType::kUint64, "1",
     "Number of pings that are allowed to fail before restarting the process."},
    {"self_monitoring_http_timeout_secs", goflag::FlagType::kUint64, "2",
     "Timeout in seconds for the HTTPrequest that is sent to the child."},
    {"self_monitoring_child", goflag::FlagType::kBool, "false", "Whether to start the child process."},
    {"process_restart_alerting_duration_secs", goflag::FlagType::kUint64, "3600",
     "If a process restarted more than certain number of times in this duration in seconds, an alert "
     "will be raised."},
    {"process_restart_alerting_threshold", goflag::FlagType::kUint64, "20",
     "If a process restarted more than this number of times in the duration specified by "
     "process_restart_alerting_duration_secs, then an alert will be raised. A value of zero will "
     "disable this alert."},
    {"process_restart_alerting_stop_on_multiple_thresholds", goflag::FlagType::kUint64, "0",
     "Stop to raise the alert when process restarts more than this number of the alerting threshold. "
     "By default, no drop."},
    {"process_restart_alerting_dedup_level", goflag::FlagType::kString, "cluster",
     "If customer want to be notified by which unit: cluster/node/pid"},
    {"alerts_cli_tool_path", goflag::FlagType::kString, "/home/tarvex/bin/alerts_cli",
     "Absolute path for the alerts_cli tool."},
};

// Created on first use and never destroyed, so it can be used during static initialization and
// shutdown alike. An empty optional means the real build type applies.
std::optional<std::string>& BuildTypeOverride() {
  static auto* t = new std::optional<std::string>();
  return *t;
}

}  // namespace

void RegisterNodeSwitchFlags() { goflag::RegisterFlagTable(kNodeSwitchFlags); }

bool IsDodinModeEnabled() {
  const std::string& path = Paths().fips_file;
  auto [data, err] = ReadFile(path);
  if (err) {
    glog::V(3).Infof("Error reading %s: %s", path, err);
    return false;
  }
  // The expected content is one digit and a newline: "1\n" gives true, "0\n" false, and a bare "1"
  // is rejected by its length.
  if (data.size() == 2) {
    glog::V(3).Infof("%s = '%c'", path, static_cast<int>(data[0]));
    return data[0] == '1';
  }
  glog::V(3).Infof("Unexpected file length: %s: %d", path, data.size());
  return false;
}

void QaFlagInt::SetBuildTypeForTest(std::optional<std::string> type) { BuildTypeOverride() = std::move(type); }

bool QaFlagInt::Set(const std::string& v, std::string* err) {
  // A value stored by SetValue counts as set too. This check comes before the build type, so a
  // second Set reports "already set" in any build.
  if (value_) {
    if (err) *err = "flag already set";
    return false;
  }
  std::string type = BuildTypeOverride() ? *BuildTypeOverride() : std::get<1>(BuildInfo());
  if (type != "qa") {
    if (err) *err = "Flag can only be set for QA builds.";
    return false;
  }
  int64_t n;
  std::string perr;
  // value_ is stored only after a full parse, so a rejected text leaves the flag unset and a later
  // Set can still succeed.
  if (!goflag::ParseInt(v, 64, &n, &perr)) {
    if (err) *err = "strconv.Atoi: parsing \"" + v + "\": invalid syntax";
    return false;
  }
  value_ = n;
  return true;
}

// A file that does not exist is an empty list without an error, which lets the first
// AddFreeNodeAlertInfo start from nothing.
Result<std::vector<AlertInfo>> GetFreeNodeAlertInfo() {
  const std::string& path = Paths().free_node_alert_file;
  std::vector<AlertInfo> out;
  if (!RegularFileExists(path)) {
    glog::V(2).Info(path + " does not exist.");
    return {out, Error()};
  }
  auto [data, err] = ReadFile(path);
  if (err) {
    glog::Errorln("Read", path, "failed with error", err.Message());
    return {out, err};
  }
  // With exceptions turned off, malformed text gives a discarded value, tested below. Valid JSON
  // other than an array, such as an object, is refused as well.
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  Error derr;
  if (j.is_discarded() || !j.is_array()) derr = Error::New("invalid character in free node alert file");
  if (!derr) {
    for (const auto& e : j) {
      if (!e.is_object()) {
        derr = Error::New("json: cannot unmarshal into Go value of type AlertInfo");
        break;
      }
      // A missing key or one of the wrong type keeps the AlertInfo default: {"id": 2} becomes id
      // 2, empty description, action false. An element that is not an object fails the whole list
      // instead.
      AlertInfo a;
      if (e.contains("id") && e["id"].is_number_integer()) a.id = e["id"].get<int64_t>();
      if (e.contains("description") && e["description"].is_string()) a.description = e["description"].get<std::string>();
      if (e.contains("action") && e["action"].is_boolean()) a.action = e["action"].get<bool>();
      out.push_back(a);
    }
  }
  if (derr) {
    glog::Errorln("Fetch free node alert info failed with error", derr.Message());
    return {{}, derr};
  }
  if (out.empty()) glog::V(2).Info("Expect one or more free node alert info entries");
  return {out, Error()};
}

// The owner changes only after a successful write; a failed write returns first.
Error WriteJsonDataToFile(const std::string& filePath, const std::string& json) {
  if (Error err = WriteContentToFile(filePath, json)) {
    std::string msg = "Failed to write " + filePath + " with error " + err.Message() + ".";
    glog::Info(msg);
    return Error::New(msg);
  }
  SudoExecuteOrPanic(Tools().chown, {"tarvex.tarvex", filePath});
  return Error();
}

// A read error ends the update before anything is written, so a file that cannot be parsed keeps
// its content.
Error AddFreeNodeAlertInfo(const AlertInfo& alert) {
  auto [list, err] = GetFreeNodeAlertInfo();
  if (err) {
    glog::Errorln("Get free node alert info failed with error", err.Message());
    return err;
  }
  bool found = false;
  // No early exit: each entry with this id is replaced. Ids 1, 1, 2 updated with id 1 stay three
  // entries, the first two now equal.
  for (auto& a : list) {
    if (a.id == alert.id) {
      a = alert;
      found = true;
    }
  }
  if (!found) list.push_back(alert);
  nlohmann::json j = nlohmann::json::array();
  // Only these keys survive a rewrite, so a new AlertInfo field has to be added both here and in
  // GetFreeNodeAlertInfo.
  for (const auto& a : list) j.push_back({{"id", a.id}, {"description", a.description}, {"action", a.action}});
  const std::string& path = Paths().free_node_alert_file;
  if (Error werr = WriteJsonDataToFile(path, j.dump(1))) {
    glog::Errorln("Write free node alert info to", path, "failed with error", werr.Message());
    return werr;
  }
  return Error();
}

}  // namespace util::utils
