// Virtual-robo cluster creation and the partition lookup by name.
#include "pellix/server/common/cluster.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/cluster_partition.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/hardware_model.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

namespace common = pellix::server::common;
namespace pub = server::data::public_;
using context::ExecutionContext;

void CreateVirtualRoboCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [model, herr] = FindHardwareModel();
  if (herr) {
    output::Error(ec, herr.Message());
    return;
  }
  if (ctx->IsInteractiveMode) {
    if (IsVirtualRoboModel(model) &&
        !utils::PromptForConfirmation(ctx->CmdLine,
                                      "create single node cluster with no resiliency to  handle disk failure."))
      return;
    if ((IsVirtualRoboModel(model) || IsVirtualEditionModel(model)) &&
        !utils::PromptForDisclaimerAcceptance(ctx->CmdLine, kDownstreamCachingDisclaimer))
      return;
  }

  common::ClusterBringupReq req;
  context::FillRecord(ec, &req);
  auto nodes = constructNodeInfo(ec, {});
  if (nodes.err) {
    output::Error(ec, nodes.err->Message);
    return;
  }
  req.Nodes = std::move(nodes.value);
  req.ClusterGateway = ec->GetString("subnet-gateway");
  req.ClusterSubnetCidrLen = ec->GetString("subnet-mask");
  if (auto err = SetNtpAuthentication(ec, &req)) {
    output::Error(ec, err->Message);
    return;
  }
  const std::vector<std::string> ntpServers = ec->GetStringSlice("ntp-servers");

  req.NtpServers = Deduplicated(ntpServers);
  req.DomainNames = Deduplicated(ec->GetStringSlice("domain-names"));
  req.DnsServers = Deduplicated(ec->GetStringSlice("dns-server-ips"));
  if (Given(ec, "vips")) req.Vips = Deduplicated(ec->GetStringSlice("vips"));

  auto [resp, err] = ctx->QuelbyService->CreateVirtualRoboCluster(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  resp->Message += " " + CreateStatusHint();
  output::Show(ec, "cluster", *resp, KCreateClusterDetailsTemplate);
}

Built<std::optional<pub::ClusterPartition>> getClusterPartitionByName(const ExecutionContext* ec,
                                                                      const std::string& name) {
  Built<std::optional<pub::ClusterPartition>> out;
  pub::ClusterPartitionsParams params;
  params.Names = ToSlice({name});
  params.IncludeMarkedForRemoval = false;
  auto [list, err] = ec->Ctx->QuelbyService->ListClusterPartitions(params);
  if (err) {
    out.err = *err;
    return out;
  }
  if (list.empty()) {
    out.err = server::utils::MakeCommandError(
        record::GoSprintf("Cluster Partition having name %q does not exist.", {name}),
        server::utils::ErrorCode::kServerError);
    return out;
  }
  const pub::ClusterPartition& first = list.front();
  const std::string returned = first.Name.value_or("");
  if (!first.Name || returned != name) {
    out.err = server::utils::MakeCommandError(
        record::GoSprintf("Incorrect Cluster Partition returned from the server. Requested: %q Returned: %q",
                          {name, returned}),
        server::utils::ErrorCode::kServerError);
    return out;
  }
  out.value = first;
  return out;
}

}  // namespace quelby::cli::commands
