// Bond interfaces of a node, made, changed and removed through the node agent.
#include <string>
#include <vector>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/interface.h"
#include "pellix/server/common/network.rec.h"

namespace quelby::cli::commands {

namespace agent = ::pellix::server::common;
using context::ExecutionContext;
using output::Failed;
using output::Service;

namespace {

// Creates, updates and removes bond interfaces through service calls. This template builds the
// create and update requests alike, which works because both types have BondName and BondSlaves;
// DeleteBond needs just the name and fills its own request. The handlers test the second part of
// the service's result as the error and print the success line only when there is none.
template <class Req>
Req BondRequest(ExecutionContext* ec) {
  Req req;
  req.BondName = ec->GetString("bond-interface");
  // Empty names are dropped: "a", "" and "b" give the slaves a and b.
  for (const std::string& s : ec->GetStringSlice("bond-slave-interface"))
    if (!s.empty()) req.BondSlaves.push_back(s);
  return req;
}

}  // namespace

void CreateBond(ExecutionContext* ec) {
  if (Failed(ec, Service(ec)->CreateBond(BondRequest<agent::BondCreateReq>(ec)).second)) return;
  output::Success(ec, "Bond create successfully.\n");
}

void UpdateBond(ExecutionContext* ec) {
  if (Failed(ec, Service(ec)->UpdateBond(BondRequest<agent::BondUpdateReq>(ec)).second)) return;
  output::Success(ec, "Bond update successfully.\n");
}

void DeleteBond(ExecutionContext* ec) {
  agent::BondDeleteReq req;
  req.BondName = ec->GetString("bond-interface");
  if (Failed(ec, Service(ec)->DeleteBond(req).second)) return;
  output::Success(ec, "Bond delete successfully.\n");
}

}  // namespace quelby::cli::commands
