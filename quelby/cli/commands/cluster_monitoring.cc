// Export paths, polling, active monitoring, registration and listings.
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/cluster.rec.h"

namespace quelby::cli::commands {

namespace {
namespace pub = ::quelby::server::data::public_;
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;
using namespace output;

// Fetches the cluster record, lets change() set its switch and key, sends
// the whole record back and prints the answer with its keys left out.
template <class Change, class Hide>
void UpdateClusterSwitch(ExecutionContext* ec, Change change, Hide hide, const Template<pub::Cluster>& templateText) {
  auto [cluster, err] = Service(ec)->GetClusterInfo();
  if (Failed(ec, err)) return;
  pub::Cluster c = ValueOf(cluster);
  change(&c);
  auto [updated, uerr] = Service(ec)->UpdateCluster(c);
  if (Failed(ec, uerr)) return;
  pub::Cluster printed = ValueOf(updated);
  hide(&printed);
  Print(ec, printed, templateText);
}

}  // namespace

void GetClusterNFSExportPaths(ExecutionContext* ec) {
  Answer(ec, Service(ec)->GetClusterNFSExportPaths(), KNFSExportPathsTemplate);
}

void UpdateClusterPlimbServer(ExecutionContext* ec) {
  const bool enable = ec->GetBool("enable");
  const std::optional<std::string> key = ec->GetStringPtr("auth-key");
  UpdateClusterSwitch(
      ec,
      [&](pub::Cluster* c) {
        c->UpdateClusterParams.EnableUpgradePkgPolling = enable;
        c->UpdateClusterParams.UpgradePkgPollingAuthKey = key;
      },
      [](pub::Cluster* c) {
        c->UpdateClusterParams.UpgradePkgPollingAuthKey.reset();
        c->UpdateClusterParams.ActiveMonitoringAuthKey.reset();
      },
      KClusterPlimbServerEnabledTemplate);
}

void UpdateClusterGorskConfig(ExecutionContext* ec) {
  const bool enable = ec->GetBool("enable");
  const std::optional<std::string> key = ec->GetStringPtr("auth-key");
  UpdateClusterSwitch(
      ec,
      [&](pub::Cluster* c) {
        c->UpdateClusterParams.EnableActiveMonitoring = enable;
        c->UpdateClusterParams.ActiveMonitoringAuthKey = key;
      },
      [](pub::Cluster* c) {
        c->UpdateClusterParams.UpgradePkgPollingAuthKey.reset();
        c->UpdateClusterParams.ActiveMonitoringAuthKey.reset();
      },
      KClusterGorskConfigEnableAgentTemplate);
}

void ClusterListMasterNodes(ExecutionContext* ec) {
  Answer(ec, Service(ec)->ClusterListMasterNodes(), KClusterListMastersTemplate);
}

void ClusterListNetworkInterfaces(ExecutionContext* ec) {
  Error(ec, "\"cluster list-interfaces\" command is deprecated, please use \"interface list\" command.\n");
}

void ClusterUpdateNetworkInterfaces(ExecutionContext* ec) {
  Error(ec, "\"cluster update-interfaces\" command is deprecated, please use \"ip config\" command.\n");
}

void RegisterClusterByToken(ExecutionContext* ec) {
  v2::LanthorClaimRequest req;
  context::FillRecord(ec, &req);
  if (Failed(ec, Service(ec)->RegisterClusterByToken(req))) return;
  Success(ec, "Cluster is registered successfully.\n");
}

}  // namespace quelby::cli::commands
