// Network interfaces of the cluster's nodes: the list with addresses, bond
// layout and counters, and a change of MTU and bonding options.
#include "quelby/cli/commands/interface.h"

#include <optional>
#include <string>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/server/data/public/network.rec.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

void ListInterface(ExecutionContext* ec) {
  pub::InterfaceQueryParameters query;
  query.Cache = ec->GetBoolPtr("cache");
  query.BondInterfaceOnly = ec->GetBoolPtr("bondInterfaceOnly");
  query.IncludeBondSlaveDetails = ec->GetBoolPtr("include-bond-slave-details");
  query.IncludeStats = ec->GetBoolPtr("include-stats");
  query.NodeId = ec->GetInt64Ptr("node-id");
  auto [nodes, err] = Service(ec)->ListInterface(query);
  if (Failed(ec, err)) return;
  output::Show(ec, "interface", nodes, KListNetworkInterfacesResponseTemplate);
}

void UpdateInterface(ExecutionContext* ec) {
  pub::Interface iface;
  iface.Name = ec->GetStringPtr("interface-name");
  pub::NetworkParams& params = iface.NetworkParams.emplace();
  params.Mtu = ec->GetInt32Ptr("mtu");
  // The mode travels as typed; the parameter's type has checked it is a number.
  params.BondingOpts.Mode = ec->GetStringPtr("bonding-mode");
  params.BondingOpts.XmitHashPolicy = ec->GetStringPtr("xmit-hash-policy");
  params.BondingOpts.LacpRate = ec->GetStringPtr("lacp-rate");
  auto [updated, err] = Service(ec)->UpdateInterface(iface);
  if (Failed(ec, err)) return;
  if (updated && updated->Message) return output::Success(ec, *updated->Message);
  output::Success(ec, "Interface " + iface.Name.value_or("") + " is updated.\n");
}

}  // namespace quelby::cli::commands
