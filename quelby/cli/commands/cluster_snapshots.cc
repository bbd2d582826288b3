// Cluster snapshots and snapfs traffic routing.
#include "pellix/server/common/security.rec.h"
#include "pellix/server/common/snapshots.rec.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
using context::ExecutionContext;
using namespace output;

}  // namespace

void CreateSnapshot(ExecutionContext* ec) {
  agent::ClusterCreateSnapshotReq req;
  req.ClusterId = ec->GetInt64("cluster-id");
  req.SnapshotVersion = ec->GetString("snapshot-version");
  Answer(ec, Service(ec)->ClusterCreateSnapshot(req), KCreateSnapshotMessageTemplate);
}

void RestoreSnapshot(ExecutionContext* ec) {
  agent::ClusterRestoreSnapshotReq req;
  req.ClusterId = ec->GetInt64("cluster-id");
  req.SnapshotVersion = ec->GetString("snapshot-version");
  req.RestoreToNewCluster = ec->GetBool("restore-to-new-cluster");
  req.RemoteStorageMgtIp = ec->GetString("remote-storage-mgt-ip");
  req.RemoteStorageApiToken = ec->GetString("remote-storage-api-token");
  Answer(ec, Service(ec)->ClusterRestoreSnapshot(req), KRestoreSnapshotMessageTemplate);
}

void CreateSnapshotStatus(ExecutionContext* ec) {
  Answer(ec, Service(ec)->CreateSnapshotStatus(), KCreateSnapshotStatusMessageTemplate);
}

void RestoreSnapshotStatus(ExecutionContext* ec) {
  Answer(ec, Service(ec)->RestoreSnapshotStatus(), KRestoreSnapshotStatusMessageTemplate);
}

void RouteSnapFsTrafficThroughBroker(ExecutionContext* ec) {
  agent::ClusterConfigUpdateReq req;
  req.ClusterId = 0;
  req.RouteSnapFsTrafficThroughBroker = ec->GetBool("enable");
  auto [resp, err] = Service(ec)->UpdateClusterConfig(req);
  if (Failed(ec, err)) return;
  Success(ec, ValueOf(resp).Message);
}

}  // namespace quelby::cli::commands
