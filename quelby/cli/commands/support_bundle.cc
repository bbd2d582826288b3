// Support bundles collected on every node of the cluster.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::commands {

namespace bundle = ::pellix::gorsk_agent::data;
using context::ExecutionContext;

void CreateSupportBundleOnAllNodes(ExecutionContext* ec) {
  // No node list: every node of the cluster is asked.
  bundle::GenerateSupportBundleParams params;
  params.ShipToGorskCloud = true;
  params.RequestOriginNode = true;
  context::FillRecord(ec, &params);
  auto [results, err] = output::Service(ec)->CreateSupportBundle(params);
  if (output::Failed(ec, err)) return;
  const std::string& format = ec->Ctx->PrintFormat;
  if (format == "json" || format == "prettyjson") {
    output::ShowJson(ec, "support-bundle", results);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const bundle::GenerateSupportBundleResult& r : results) {
    if (!r.NodeIp) continue;
    rows.push_back({*r.NodeIp, r.AllCollectorsFailed.value_or(false) ? "Failed" : "Success"});
  }
  utils::TableBasedPrinting({"Node Ip", "Status"}, rows, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
