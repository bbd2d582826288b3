// BGP views: one fixed routing-shell line per operation, run by the service
// on the nodes; no parameter text ever goes into the line.
#include "quelby/cli/commands/routing.h"

#include <cstring>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::commands {

namespace {

struct BgpCommand {
  const char* op;
  const char* line;
};

constexpr BgpCommand kBgpCommands[] = {
    {"show-bgp-neighbors", "vtysh -c 'show ip bgp neighbors'"},
    {"show-bgp-nexthop", "vtysh -c 'show ip bgp nexthop'"},
    {"show-bgp-statistics", "vtysh -c 'show ip bgp statistics'"},
    {"show-bgp-summary", "vtysh -c 'show ip bgp summary'"},
};

}  // namespace

void ShowBgpExecute(context::ExecutionContext* ec) {
  const char* line = nullptr;
  for (const BgpCommand& c : kBgpCommands)
    if (ec->Op.Name == c.op) line = c.line;
  if (!line) {
    output::Error(ec, "Invalid BGP command.");
    return;
  }
  ::quelby::server::data::LinuxCommandExecuteReq req;
  req.Command = std::string(line);
  context::FillRecord(ec, &req);
  auto [resp, err] = output::Service(ec)->LinuxCommandExecute(req);
  if (output::Failed(ec, err)) return;
  output::Show(ec, "routing", output::ValueOf(resp), KLinuxCommandResponseTemplate);
}

}  // namespace quelby::cli::commands
