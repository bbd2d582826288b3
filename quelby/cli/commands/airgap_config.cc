// The cluster's air gap: the status is written through the v2 API, the
// current state read from the cluster status the node agent reports.
#include "quelby/cli/commands/airgap_config.h"

#include <cctype>

#include "glog/glog.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

constexpr char kOutputKey[] = "airgap-config";
constexpr char kEnabledName[] = "kEnable";
constexpr char kDisabledName[] = "kDisable";

// Trimmed, lower case, each word's first letter in upper case.
std::string NormalisedStatus(const std::string& text) {
  std::string s = util::utils::TrimSpace(text);
  bool wordStart = true;
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
    wordStart = std::isspace(u) != 0;
  }
  return s;
}

template <class T>
void PrintConfig(ExecutionContext* ec, const T& config) {
  output::Show(ec, kOutputKey, config, KAirgapConfigTemplate);
}

void Write(ExecutionContext* ec, const v2::AirgapConfig& config) {
  auto [reply, err] = output::Service(ec)->UpdateAirgapConfig(config);
  if (output::Failed(ec, err)) return;
  PrintConfig(ec, output::ValueOf(reply));
}

// The air-gap state the node agent reports; false after a reported failure.
bool Reported(ExecutionContext* ec, util::netutils::AirgapConfig* out) {
  glog::Info("Get Cluster Status Response");
  auto [status, err] = output::Service(ec)->GetClusterStatus();
  if (output::Failed(ec, err)) return false;
  if (status) *out = status->AirgapConfigStats;
  return true;
}

v2::AirgapConfig Request(const std::string& status, const std::vector<std::string>& profiles) {
  v2::AirgapConfig c;
  c.AirgapStatus = status;
  for (const std::string& p : profiles) c.ExceptionProfiles.push_back(p);
  return c;
}

}  // namespace

std::string ConvertAirgapStatus(const std::string& status) { return status == kEnabledName ? "Enable" : "Disable"; }

void UpdateAirgapConfig(ExecutionContext* ec) {
  glog::Info("Update Airgap Config CLI Request ");
  const std::vector<std::string> profiles = ec->GetStringSlice("exception-profile");
  const std::string status = NormalisedStatus(ec->GetString("airgap-status"));
  if (status != "Enable" && status != "Disable") {
    output::Error(ec, "Airgap status can be 'Enable' or 'Disable' only.");
    return;
  }
  Write(ec, Request(status, profiles));
}

void AddAirgapExceptionProfile(ExecutionContext* ec) {
  glog::Info("Add Airgap Exception Profile CLI Request");
  util::netutils::AirgapConfig current;
  if (!Reported(ec, &current)) return;
  if (current.AirgapStatus.empty()) {
    output::Error(ec,
                  "Airgap Config is not present. Please run airgap-config update command before adding exception "
                  "profiles.");
    return;
  }
  const std::string name = util::utils::TrimSpace(ec->GetString("exception-profile"));
  if (name.empty()) {
    output::Error(ec, "Firewall profile cannot be empty.");
    return;
  }
  std::vector<std::string> profiles(current.ExceptionProfiles.begin(), current.ExceptionProfiles.end());
  profiles.push_back(name);
  Write(ec, Request(ConvertAirgapStatus(current.AirgapStatus), profiles));
}

void RemoveAirgapExceptionProfile(ExecutionContext* ec) {
  glog::Info("Remove Airgap Exception Profile CLI Request");
  util::netutils::AirgapConfig current;
  if (!Reported(ec, &current)) return;
  if (current.AirgapStatus.empty()) {
    output::Error(ec,
                  "Airgap Config is not present. Please run airgap-config update command before removing exception "
                  "profiles.");
    return;
  }
  if (current.ExceptionProfiles.empty()) {
    output::Success(ec, "No exception firewall profiles present in Airgap config. Nothing to remove.");
    return;
  }
  const std::string name = util::utils::TrimSpace(ec->GetString("exception-profile"));
  if (name.empty()) {
    output::Error(ec, "Firewall profile cannot be empty.");
    return;
  }
  std::vector<std::string> kept;
  for (const std::string& p : current.ExceptionProfiles)
    if (p != name) kept.push_back(p);
  Write(ec, Request(ConvertAirgapStatus(current.AirgapStatus), kept));
}

void GetAirgapConfig(ExecutionContext* ec) {
  glog::Info("Get Airgap Config");
  util::netutils::AirgapConfig current;
  if (!Reported(ec, &current)) return;
  if (current.AirgapStatus.empty()) {
    glog::Info("Airgap config not present in cluster. Set kDisable status.");
    current.AirgapStatus = kDisabledName;
  }
  PrintConfig(ec, current);
}

}  // namespace quelby::cli::commands
