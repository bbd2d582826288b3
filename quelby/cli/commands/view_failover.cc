// Failover of one view to its replica: starting, cancelling and listing.
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/view.h"
#include "quelby/cli/commands/view_output.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;

void CreateViewFailover(ExecutionContext* ec) {
  // "Planned" prepares a planned failover and "Finalize" ends it; any other
  // text leaves the type out for the service to judge.
  const std::string type = ec->GetString("type");
  v2::CreateViewFailoverRequest req;
  if (type == "Planned" || type == "Finalize") {
    req.Type = std::string("Planned");
    v2::PlannedFailoverParams planned;
    planned.Type = std::string(type == "Planned" ? "Prepare" : "Finalize");
    req.PlannedFailoverParams = record::Ptr<v2::PlannedFailoverParams>(std::move(planned));
  } else if (type == "Unplanned") {
    req.Type = std::string("Unplanned");
  }
  auto [failover, err] = ec->Ctx->QuelbyService->CreateViewFailover(req, ec->GetInt64("id"));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "failover", failover ? *failover : v2::Failover{}, KViewFailoverTemplate);
}

void CancelViewFailover(ExecutionContext* ec) {
  if (auto err = ec->Ctx->QuelbyService->CancelViewFailover(ec->GetInt64("id"))) {
    output::Error(ec, err->Message);
    return;
  }
  output::Success(ec, "Failover canceled.");
}

void ListViewFailover(ExecutionContext* ec) {
  auto [failovers, err] = ec->Ctx->QuelbyService->ListViewFailover(ec->GetInt64("id"));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "failover", failovers, KViewFailoverTemplate);
}

}  // namespace quelby::cli::commands
