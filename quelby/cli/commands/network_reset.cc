// Network reset: the node agent returns the nodes' networking to its factory
// state or restores the saved one; these handlers only ask and report.
#include "quelby/cli/commands/network_reset.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
using context::ExecutionContext;

void SendResetState(ExecutionContext* ec, const char* operation) {
  if (!ec->GetBool("confirm")) {
    output::Error(ec, "Need confirmation to run the command.");
    return;
  }
  ::pellix::restservices::models::UpdateResetState state;
  state.Operation = operation;
  auto [message, err] = output::Service(ec)->SetNetworkingResetStates(state);
  if (output::Failed(ec, err)) return;
  output::Success(ec, message);
}

}  // namespace

void SetNetworkingResetState(ExecutionContext* ec) { SendResetState(ec, "network-reset"); }

void RestoreNetworkingResetState(ExecutionContext* ec) { SendResetState(ec, "restore"); }

void ListNetworkingResetStatesStatus(ExecutionContext* ec) {
  auto [states, err] = output::Service(ec)->GetNetworkingResetStates(ec->GetInt64Slice("node-ids"));
  if (output::Failed(ec, err)) return;
  output::Show(ec, "network-reset", states, KNetworkingResetStateTemplate);
}

}  // namespace quelby::cli::commands
