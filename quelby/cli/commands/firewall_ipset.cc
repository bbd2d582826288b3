// The firewall-ipset listing.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/firewall_profile.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

void FirewallListIpsets(context::ExecutionContext* ec) {
  auto [list, err] = output::Service(ec)->ListFirewall();
  if (output::Failed(ec, err)) return;
  utils::HandleOutput(output::ValueOf(list), "firewall-ipset", KListIpsetsTemplate, ec->Ctx->PrintFormat,
                      ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
