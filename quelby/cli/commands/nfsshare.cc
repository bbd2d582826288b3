#include "quelby/cli/commands/nfsshare.h"

#include "pellix/server/common/nfs_shares.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_id.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace agent = pellix::server::common;

namespace {

void Fail(const ExecutionContext* ec, const std::string& message) {
  utils::HandleError(message, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Prints the answer of a call, or its failure.
template <class R>
void Show(const ExecutionContext* ec, const std::pair<record::Ptr<R>, server::utils::MaybeError>& answer,
          const std::string& text) {
  if (answer.second) return Fail(ec, answer.second->Message);
  utils::HandleOutput(answer.first ? *answer.first : R{}, "nfs-share", text, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace

void NfsShareList(ExecutionContext* ec) {
  auto [clusterId, err] = getClusterId(ec);
  if (err) return Fail(ec, err->Message);
  agent::NfsShareListReq req;
  req.ClusterId = clusterId;
  Show(ec, ec->Ctx->QuelbyService->ListNfsShare(req), KNfsShareListTemplate);
}

void NfsShareConfigure(ExecutionContext* ec) {
  agent::NfsShareConfigureReq req;
  req.AvailableCapacity = ec->GetInt64("available-capacity");
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  Show(ec, ec->Ctx->QuelbyService->ConfigureNfsShare(req), KNfsShareConfigureTemplate);
}

void NfsShareMount(ExecutionContext* ec) {
  agent::NfsShareMountReq req;
  req.NodeId = ec->GetInt64("node-id");  // 0: the node agent spreads the shares over all nodes
  req.NfsShareNames = ToSlice(ec->GetStringSlice("nfs-share-names"));
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  req.StorageTier = ec->GetString("storage-tier");
  Show(ec, ec->Ctx->QuelbyService->MountNfsShare(req), KNfsShareMountTemplate);
}

void NfsShareMigrate(ExecutionContext* ec) {
  agent::NfsShareMigrateReq req;
  req.DiskId = ec->GetInt64("disk-id");
  req.NodeId = ec->GetInt64("node-id");
  Show(ec, ec->Ctx->QuelbyService->MigrateNfsShare(req), KNfsShareMigrateTemplate);
}

void NfsShareSnapshotCreate(ExecutionContext* ec) {
  // The cluster's id is sent also when the shares are chosen by node or name.
  auto [clusterId, err] = getClusterId(ec);
  if (err) return Fail(ec, err->Message);
  agent::NfsShareSnapshotCreateReq req;
  req.ClusterId = clusterId;
  req.NodeId = ec->GetInt64("node-id");
  req.NfsShareNames = ToSlice(ec->GetStringSlice("nfs-share-names"));
  req.Suffix = ec->GetString("suffix");
  Show(ec, ec->Ctx->QuelbyService->CreateNfsShareSnapshot(req), KNfsShareSnapshotCreateTemplate);
}

void NfsShareUpdateDataVip(ExecutionContext* ec) {
  agent::NfsShareUpdateDataVipReq req;
  req.DataVips = ToSlice(ec->GetStringSlice("data-vips"));
  Show(ec, ec->Ctx->QuelbyService->UpdateNfsShareDataVip(req), KNfsShareUpdateDataVipTemplate);
}

}  // namespace quelby::cli::commands
