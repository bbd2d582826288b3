// Cluster creation, node expansion and destroy.
#include "pellix/server/common/cluster.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/hardware_model.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/public/cluster_enums.h"

namespace quelby::cli::commands {

namespace common = pellix::server::common;
using context::ExecutionContext;

namespace {

// "Failed to add following nodes: a, b." when a node did not join: the
// addresses of every failed node, in answer order.
std::optional<std::string> HandleAddCloudNodesResponseError(const common::CloudClusterAddNodesResp& resp) {
  bool anyFailed = false;
  std::string failed;
  for (const auto& n : resp.NodeJoinClusterRespList) {
    if (static_cast<int64_t>(n.Code) == 0) continue;
    anyFailed = true;
    for (const auto& ip : n.NodeIps) failed += (failed.empty() ? "" : ", ") + ip;
  }
  if (!anyFailed) return std::nullopt;
  return "Failed to add following nodes: " + failed + ".";
}

}  // namespace

void CreateCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [model, herr] = FindHardwareModel();
  if (herr) {
    output::Error(ec, herr.Message());
    return;
  }
  if ((IsVirtualRoboModel(model) || IsVirtualEditionModel(model)) && ctx->IsInteractiveMode &&
      !utils::PromptForDisclaimerAcceptance(ctx->CmdLine, kDownstreamCachingDisclaimer))
    return;

  common::ClusterBringupReq req;
  context::FillRecord(ec, &req);
  if (auto err = SetBringupNodesAndSubnets(ec, {.ipmiIps = true, .computeNodes = true}, &req)) {
    output::Error(ec, err->Message);
    return;
  }
  if (req.ClusterSubnetCidrLen.empty()) {
    auto groups = constructSubnetGroupsInfo(ec);
    if (groups.err) {
      output::Error(ec, groups.err->Message);
      return;
    }
    req.ClusterSubnetGroups = std::move(groups.value);
  }

  if (auto err = SetNtpAuthentication(ec, &req)) {
    output::Error(ec, err->Message);
    return;
  }
  const std::vector<std::string> ntpServers = ec->GetStringSlice("ntp-servers");
  req.NtpServers = Deduplicated(ntpServers);
  req.DomainNames = Deduplicated(ec->GetStringSlice("domain-names"));
  req.DnsServers = Deduplicated(ec->GetStringSlice("dns-server-ips"));
  if (req.DnsServers.empty()) {
    auto groups = constructDnsGroupsInfo(ec);
    if (groups.err) {
      output::Error(ec, groups.err->Message);
      return;
    }
    req.DnsGroups = std::move(groups.value);
  }

  if (Given(ec, "vips")) req.Vips = Deduplicated(ec->GetStringSlice("vips"));
  if (auto flags = ec->GetStringPtr("services-gflags")) {
    std::string err;
    if (!server::data::public_::ConvertStringToServicesGflags(*flags, &req.ServicesGflags, &err)) {
      output::Error(ec, err);
      return;
    }
  }

  auto [resp, err] = ctx->QuelbyService->CreateCluster(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  resp->Message += " " + CreateStatusHint();
  output::Show(ec, "cluster", *resp, KCreateClusterDetailsTemplate);
}

void AddNodesToCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  common::ClusterExpandReq req;
  req.IgnoreSwIncompatibility = ec->GetBool("force");
  auto nodes = constructNodeInfo(ec, {.ipmiIps = true, .computeNodes = true, .ipmiSubnets = true});
  if (nodes.err) {
    output::Error(ec, nodes.err->Message);
    return;
  }
  req.Nodes = std::move(nodes.value);
  auto racks = constructChassisSerialToRackIdMap(ec);
  if (racks.err) {
    output::Error(ec, racks.err->Message);
    return;
  }
  req.ChassisSerialToRackIdMap = std::move(racks.value);
  req.AutoUpdate = ec->GetBool("auto-update");
  req.ClusterPartitionId = -1;
  if (Given(ec, "vips")) req.Vips = Deduplicated(ec->GetStringSlice("vips"));
  if (Given(ec, "subnet-mask-groups")) {
    auto groups = constructSubnetGroupsInfo(ec);
    if (groups.err) {
      output::Error(ec, groups.err->Message);
      return;
    }
    req.SubnetGroups = std::move(groups.value);
  }
  if (Given(ec, "dns-groups")) {
    auto groups = constructDnsGroupsInfo(ec);
    if (groups.err) {
      output::Error(ec, groups.err->Message);
      return;
    }
    req.DnsGroups = std::move(groups.value);
  }

  auto [resp, err] = ctx->QuelbyService->AddNodesToCluster(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "cluster", *resp, KCreateClusterDetailsTemplate);
  utils::HandleSuccessMessage(AddNodesStatusHint(), ctx->PrintFormat, ctx->CmdLine);
}

void AddCloudNodesToCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  if (auto refusal = CheckCloudNodeIps(ips)) {
    output::Error(ec, *refusal);
    return;
  }
  common::CloudClusterAddNodesReq req;
  req.NodeIps = ToSlice(ips);
  // add-cloud-nodes has no partition parameter: the request always names
  // partition 0.

  auto [resp, err] = ctx->QuelbyService->AddCloudNodesToCluster(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  if (auto failed = HandleAddCloudNodesResponseError(*resp)) {
    output::Error(ec, *failed);
    return;
  }
  output::Show(ec, "cluster", *resp, KAddNodesToClusterDetailsTemplate);
  utils::HandleSuccessMessage(AddNodesStatusHint(), ctx->PrintFormat, ctx->CmdLine);
}

void DestroyCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  common::ClusterDestroyReq req;
  req.ClusterId = ec->GetInt64("id");
  req.Force = ec->GetBool("force");
  req.Totp = ec->GetString("totp");
  req.EnableDataReuse = ec->GetBool("enable-data-reuse");
  if (ctx->IsInteractiveMode && !utils::PromptForConfirmation(ctx->CmdLine, "destroy cluster")) return;

  auto [resp, err] = ctx->QuelbyService->DestroyCluster(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Show(ec, "cluster", *resp, KDeleteClusterDetailsTemplate);
}

}  // namespace quelby::cli::commands
