// Kernel parameter settings the cluster applies on its nodes.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace nm = ::pellix::restservices::models;
using context::ExecutionContext;

namespace {

void PrintSettings(ExecutionContext* ec, const record::Slice<record::Ptr<nm::SysctlSetting>>& settings) {
  output::Show(ec, "sysctl", settings, KSysctlConfTemplate);
}

}  // namespace

void ListSysctlConfs(ExecutionContext* ec) {
  auto [settings, err] = output::Service(ec)->ListSysctlConfigs();
  if (output::Failed(ec, err)) return;
  PrintSettings(ec, settings);
}

void UpdateSysctlConf(ExecutionContext* ec) {
  const std::vector<std::string> names = ec->GetStringSlice("sysctl-conf-names");
  const std::vector<std::string> values = ec->GetStringSlice("value");
  if (names.size() != values.size()) {
    output::Error(ec, "Number of sysctl config key and value is not consistent.");
    return;
  }
  record::Slice<record::Ptr<nm::SysctlSetting>> settings;
  for (size_t i = 0; i < names.size(); ++i) {
    nm::SysctlSetting s;
    s.Key = names[i];
    s.Value = values[i];
    settings.push_back(record::MakePtr(std::move(s)));
  }
  auto [updated, err] = output::Service(ec)->UpdateSysctlConfigs(settings);
  if (output::Failed(ec, err)) return;
  PrintSettings(ec, updated);
}

void ResetSysctlConf(ExecutionContext* ec) {
  auto [result, err] = output::Service(ec)->ResetSysctlConfigs();
  if (output::Failed(ec, err)) return;
  output::Success(ec, result ? result->Message : "");
}

}  // namespace quelby::cli::commands
