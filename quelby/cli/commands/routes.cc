// Static routes: the parameters gathered into a record and sent; the service
// checks and applies the route.
#include "quelby/cli/commands/routes.h"

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"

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
  context::FillRecord(ec, &param);
  if (output::Failed(ec, output::Service(ec)->DeleteStaticRoute(param))) return;
  output::Success(ec, "Static route delete successfully.\n");
}

void AddStaticRoute(ExecutionContext* ec) {
  pub::Route route;
  context::FillRecord(ec, &route);
  // Only these two spellings of the whole address space count.
  const bool isDefault = route.DestNetwork && (*route.DestNetwork == "0.0.0.0/0" || *route.DestNetwork == "::/0");
  if (output::Failed(ec, output::Service(ec)->AddStaticRoute(route))) return;
  output::Success(ec, isDefault ? "Default route changed successfully. Please make sure DNS/NTP servers are still "
                                  "reachable if they are expected to reach via new gateway.\n"
                                : "Static route added successfully.\n");
}

}  // namespace quelby::cli::commands
