// The firewall-ipset listing.
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/firewall_profile.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

// Shares the ListFirewall answer with the two profile listings; only the output key and the
// template make this the ipset view.
void FirewallListIpsets(context::ExecutionContext* ec) {
  auto [list, err] = output::Service(ec)->ListFirewall();
  if (output::Failed(ec, err)) return;
  output::Show(ec, "firewall-ipset", output::ValueOf(list), KListIpsetsTemplate);
}

}  // namespace quelby::cli::commands
