// Handlers of the mfa-config entity, which the registry builds itself: the
// cluster-wide multi-factor authentication setting.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "mfa-config";

}  // namespace

void ListMfaConfig(context::ExecutionContext* ec) {
  auto [config, err] = output::Service(ec)->ListMfaConfig();
  if (output::Failed(ec, err)) return;
  output::Show(ec, kKey, output::ValueOf(config), KMfaConfigTemplate);
}

// The setting as read, with the named parts replaced.
void UpdateMfaConfig(context::ExecutionContext* ec) {
  auto [read, err] = output::Service(ec)->ListMfaConfig();
  if (output::Failed(ec, err)) return;
  restApi::v2::models::MfaConfigInfo config = output::ValueOf(read);
  context::FillRecord(ec, &config);
  auto [written, writeErr] = output::Service(ec)->UpdateMfaConfig(config);
  if (output::Failed(ec, writeErr)) return;
  output::Show(ec, kKey, output::ValueOf(written), KMfaConfigTemplate);
}

}  // namespace quelby::cli::commands
