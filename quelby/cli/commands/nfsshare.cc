#include "quelby/cli/commands/nfsshare.h"

#include "pellix/server/common/nfs_shares.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_id.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace agent = pellix::server::common;

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "nfs-share";

}  // namespace

void NfsShareList(ExecutionContext* ec) {
  auto [clusterId, err] = getClusterId(ec);
  if (err) return output::Error(ec, err->Message);
  agent::NfsShareListReq req;
  req.ClusterId = clusterId;
  output::Answer(ec, ec->Ctx->QuelbyService->ListNfsShare(req), KNfsShareListTemplate, kKey);
}

void NfsShareConfigure(ExecutionContext* ec) {
  agent::NfsShareConfigureReq req;
  req.AvailableCapacity = ec->GetInt64("available-capacity");
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  output::Answer(ec, ec->Ctx->QuelbyService->ConfigureNfsShare(req), KNfsShareConfigureTemplate, kKey);
}

void NfsShareMount(ExecutionContext* ec) {
  agent::NfsShareMountReq req;
  req.NodeId = ec->GetInt64("node-id");  // 0: the node agent spreads the shares over all nodes
  req.NfsShareNames = ToSlice(ec->GetStringSlice("nfs-share-names"));
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  req.StorageTier = ec->GetString("storage-tier");
  output::Answer(ec, ec->Ctx->QuelbyService->MountNfsShare(req), KNfsShareMountTemplate, kKey);
}

void NfsShareMigrate(ExecutionContext* ec) {
  agent::NfsShareMigrateReq req;
  req.DiskId = ec->GetInt64("disk-id");
  req.NodeId = ec->GetInt64("node-id");
  output::Answer(ec, ec->Ctx->QuelbyService->MigrateNfsShare(req), KNfsShareMigrateTemplate, kKey);
}

void NfsShareSnapshotCreate(ExecutionContext* ec) {
  // The cluster's id is sent also when the shares are chosen by node or name.
  auto [clusterId, err] = getClusterId(ec);
  if (err) return output::Error(ec, err->Message);
  agent::NfsShareSnapshotCreateReq req;
  req.ClusterId = clusterId;
  req.NodeId = ec->GetInt64("node-id");
  req.NfsShareNames = ToSlice(ec->GetStringSlice("nfs-share-names"));
  req.Suffix = ec->GetString("suffix");
  output::Answer(ec, ec->Ctx->QuelbyService->CreateNfsShareSnapshot(req), KNfsShareSnapshotCreateTemplate, kKey);
}

void NfsShareUpdateDataVip(ExecutionContext* ec) {
  agent::NfsShareUpdateDataVipReq req;
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  output::Answer(ec, ec->Ctx->QuelbyService->UpdateNfsShareDataVip(req), KNfsShareUpdateDataVipTemplate, kKey);
}

}  // namespace quelby::cli::commands
