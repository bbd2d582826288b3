// Settings of the cluster's apps infrastructure.
#include "quelby/cli/commands/apps.h"

#include <cctype>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using AppsMode = pub::ClusterConfigProto_RindleConfig_AppsMode;

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

void Print(ExecutionContext* ec, const pub::AppsConfig& config) {
  output::Show(ec, "apps", config, KGetAppsSettingsTemplate);
}

}  // namespace

std::pair<AppsMode, server::utils::MaybeError> ParseAppsMode(const std::string& text) {
  const std::string t = Trimmed(text);
  if (t == "bare") return {AppsMode::kBareMetal, std::nullopt};
  if (t == "disable") return {AppsMode::kDisabled, std::nullopt};
  const record::EnumInfo& info = pub::EnumInfoFor(AppsMode{});
  std::string choices;
  for (const auto& [name, value] : info.values) {
    if (name == t) return {static_cast<AppsMode>(value), std::nullopt};
    if (value == static_cast<int64_t>(AppsMode::kUnknown) || value == static_cast<int64_t>(AppsMode::kVMOnly)) continue;
    choices += (choices.empty() ? "" : ", ") + name;
  }
  return {AppsMode::kUnknown, server::utils::MakeCommandError("Invalid apps mode specified. Chose from: " + choices,
                                                              server::utils::ErrorCode::kServerError)};
}

void GetAppsSettings(ExecutionContext* ec) {
  auto [config, err] = output::Service(ec)->GetAppsSettings();
  if (output::Failed(ec, err)) return;
  Print(ec, output::ValueOf(config));
}

void UpdateAppsSettings(ExecutionContext* ec) {
  pub::AppsConfig config;
  bool any = false;
  for (const char* name : {"apps-mode", "marketplace-apps-mode"}) {
    auto text = ec->GetStringPtr(name);
    if (!text) continue;
    auto [mode, err] = ParseAppsMode(*text);
    if (output::Failed(ec, err)) return;
    (std::string(name) == "apps-mode" ? config.AppsMode : config.MarketplaceAppsMode) = mode;
    any = true;
  }
  if (config.AppsMode == AppsMode::kDisabled && config.MarketplaceAppsMode &&
      *config.MarketplaceAppsMode != AppsMode::kDisabled) {
    output::Error(ec, "Appsmode cannot be disabled when marketplaceAppsMode is baremetal");
    return;
  }
  if (auto v = ec->GetBoolPtr("allow-external-traffic")) config.AllowExternalTraffic = *v, any = true;
  if (auto v = ec->GetInt32Ptr("reserved-cpu")) config.ReservedCpuMillicores = *v, any = true;
  if (auto v = ec->GetInt32Ptr("reserved-memory")) config.ReservedMemoryPct = *v, any = true;
  if (!any) {
    output::Error(ec, "Nothing to update the app settings.");
    return;
  }
  auto [updated, err] = output::Service(ec)->UpdateAppsSettings(config);
  if (output::Failed(ec, err)) return;
  Print(ec, output::ValueOf(updated));
}

}  // namespace quelby::cli::commands
