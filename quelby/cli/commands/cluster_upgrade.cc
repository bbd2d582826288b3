// Cluster upgrade, packages and upgrade checks.
#include <optional>
#include <string>

#include "pellix/server/common/packages.rec.h"
#include "pellix/server/common/services.rec.h"
#include "pellix/server/common/upgrade_checks.rec.h"
#include "pellix/server/utils/health_check.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "util/utils/version_util.h"

namespace quelby::cli::commands {

namespace {

namespace agent = ::pellix::server::common;
using context::ExecutionContext;

// "preupgrade" 0, "postupgrade" 1; none (after printing why) for another
// text, which names no set of checks: sent on, it would list or run none.
std::optional<int64_t> CheckRequestType(const ExecutionContext* ec) {
  const std::string type = ec->GetString("type");
  if (type == "preupgrade") return 0;
  if (type == "postupgrade") return 1;
  output::Error(ec, output::UnknownWordMessage("type", type, {"preupgrade", "postupgrade"}));
  return std::nullopt;
}

}  // namespace

void ClusterUpgrade(ExecutionContext* ec) {
  context::ClientContext* ctx = ec->Ctx;
  auto [cluster, err] = ctx->QuelbyService->GetClusterInfo();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  if (!cluster || !cluster->Id) {
    output::Error(ec, "Invalid state. Cluster cannot be nil.");
    return;
  }
  agent::ClusterUpgradeReq req;
  req.ClusterId = *cluster->Id;  // unless id is given
  context::FillRecord(ec, &req);
  if (ctx->IsInteractiveMode && req.Cancel && !utils::PromptForConfirmation(ctx->CmdLine, "cancel upgrade")) return;
  if (req.TargetSwVersion.empty() && !req.Cancel) req.TargetSwVersion = util::utils::GetSwVersionFromPackageUrl(req.Url);
  if (req.ForceValidateHealthChecks) {
    req.HealthCheckSkipTestIds = ec->GetString("skip-tests");
    req.HealthCheckSkipNodeIds = ec->GetString("skip-nodes");
  }
  req.AgentAutoUpgrade = false;
  if (ec->GetBool("parallel")) {
    // Asked on a one-shot command line too (a line of standard input).
    utils::HandlePaginatedPrinting("  NOTE: The entire cluster will be down for about 30 minutes.\n", ctx->CmdLine);
    if (!utils::PromptForConfirmation(ctx->CmdLine, "upgrade all nodes of the cluster in parallel")) return;
    req.IsParallelUpgrade = true;
  }
  auto [resp, uerr] = ctx->QuelbyService->ClusterUpgrade(req);
  if (uerr) {
    output::Error(ec, uerr->Message);
    return;
  }
  utils::HandleSuccessMessage(resp ? resp->Message : "", ctx->PrintFormat, ctx->CmdLine);
}

void GetClusterUpgradeStatus(ExecutionContext* ec) {
  output::Answer(ec, ec->Ctx->QuelbyService->GetClusterUpgradeStatus(), KClusterUpgradeStatusTemplate);
}

void ListPackagesOnCluster(ExecutionContext* ec) {
  output::Answer(ec, ec->Ctx->QuelbyService->ListPackagesOnCluster(), KClusterListPackagesTemplate);
}

void DeletePackagesFromCluster(ExecutionContext* ec) {
  auto [cluster, err] = ec->Ctx->QuelbyService->GetClusterInfo();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  if (!cluster || !cluster->Id) {
    output::Error(ec, "Cluster Id cannot be nil");
    return;
  }
  agent::ClusterDeletePackagesReq req;
  req.ClusterId = *cluster->Id;
  context::FillRecord(ec, &req);
  output::Answer(ec, ec->Ctx->QuelbyService->DeletePackagesFromCluster(req), KClusterDeletePackagesTemplate);
}

void ClusterRunUpgradeCheck(ExecutionContext* ec) {
  agent::ClusterUpgradeChecksReq req;
  const std::optional<int64_t> type = CheckRequestType(ec);
  if (!type) return;
  req.RequestType = *type;
  // The lists travel as typed, commas included.
  req.HealthCheckSkipTestIds = ec->GetString("skip-tests");
  req.HealthCheckSkipNodeIds = ec->GetString("skip-nodes");
  output::Answer(ec, ec->Ctx->QuelbyService->ClusterUpgradeCheckRunTests(req), KClusterUpgradeCheckRunStatusTemplate);
}

void ClusterUpgradeCheckShowResults(ExecutionContext* ec) {
  agent::ClusterUpgradeChecksResultsReq req;
  int64_t id = ec->GetInt64("instance-id");
  // -1 asks for the latest run.
  req.TestRunInstanceId = id == 0 ? -1 : id;
  output::Answer(ec, ec->Ctx->QuelbyService->ClusterUpgradeCheckShowResults(req),
                 KClusterUpgradeCheckShowResultsTemplate);
}

void ClusterUpgradeCheckListTests(ExecutionContext* ec) {
  pellix::server::utils::ClusterUpgradeChecksListReq req;
  const std::optional<int64_t> type = CheckRequestType(ec);
  if (!type) return;
  req.request_type = static_cast<int32_t>(*type);
  auto [listing, err] = pellix::server::utils::GetHcTestListing(req);
  if (err) {
    output::Error(ec, err.Message());
    return;
  }
  agent::ClusterUpgradeChecksListResp resp;
  if (listing) {
    resp.Message = listing->message;
    resp.TestsListing = listing->tests_listing;
  }
  output::Show(ec, "cluster", resp, KClusterUpgradeCheckListTestsTemplate);
}

}  // namespace quelby::cli::commands
