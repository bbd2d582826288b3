// Network interfaces of the cluster's nodes: the list with addresses, bond
// layout and counters, and a change of MTU and bonding options.
#include "quelby/cli/commands/interface.h"

#include <optional>
#include <string>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/network.rec.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

void ListInterface(ExecutionContext* ec) {
  pub::InterfaceQueryParameters query;
  context::FillRecord(ec, &query);
  auto [nodes, err] = Service(ec)->ListInterface(query);
  if (Failed(ec, err)) return;
  output::Show(ec, "interface", nodes, KListNetworkInterfacesResponseTemplate);
}

void UpdateInterface(ExecutionContext* ec) {
  pub::Interface iface;
  pub::NetworkParams& params = iface.NetworkParams.emplace();
  context::FillRecord(ec, &iface);
  // The mode travels as typed; the parameter's type has checked it is a number.
  params.BondingOpts.Mode = ec->GetStringPtr("bonding-mode");
  auto [updated, err] = Service(ec)->UpdateInterface(iface);
  if (Failed(ec, err)) return;
  if (updated && updated->Message) return output::Success(ec, *updated->Message);
  output::Success(ec, "Interface " + iface.Name.value_or("") + " is updated.\n");
}

}  // namespace quelby::cli::commands
