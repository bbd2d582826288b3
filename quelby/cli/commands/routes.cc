// Static routes: the parameters gathered into a record and sent; the service
// checks and applies the route.
#include "quelby/cli/commands/routes.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;

}  // namespace

void GetStaticRoutes(ExecutionContext* ec) {
  auto [routes, err] = output::Service(ec)->GetStaticRoutes();
  if (output::Failed(ec, err)) return;
  output::Show(ec, "route", routes, KRoutesTemplate);
}

void DeleteStaticRoute(ExecutionContext* ec) {
  pub::DeleteRouteParam param;
  param.DestNetwork = ec->GetStringPtr("dest-network");
  param.IfName = ec->GetStringPtr("interface-name");
  param.IfaceGroupName = ec->GetStringPtr("interface-group");
  param.NodeGroupName = ec->GetStringPtr("node-group");
  if (output::Failed(ec, output::Service(ec)->DeleteStaticRoute(param))) return;
  output::Success(ec, "Static route delete successfully.\n");
}

void AddStaticRoute(ExecutionContext* ec) {
  pub::Route route;
  route.DestNetwork = ec->GetStringPtr("dest-network");
  // Only these two spellings of the whole address space count.
  const bool isDefault = route.DestNetwork && (*route.DestNetwork == "0.0.0.0/0" || *route.DestNetwork == "::/0");
  route.NextHop = ec->GetStringPtr("next-hop");
  route.IfName = ec->GetStringPtr("interface-name");
  route.IfaceGroupName = ec->GetStringPtr("interface-group");
  route.Mtu = ec->GetInt32Ptr("mtu");
  route.Advmss = ec->GetInt32Ptr("advmss");
  route.Description = ec->GetStringPtr("desc");
  route.NodeGroupName = ec->GetStringPtr("node-group");
  if (output::Failed(ec, output::Service(ec)->AddStaticRoute(route))) return;
  output::Success(ec, isDefault ? "Default route changed successfully. Please make sure DNS/NTP servers are still "
                                  "reachable if they are expected to reach via new gateway.\n"
                                : "Static route added successfully.\n");
}

}  // namespace quelby::cli::commands
