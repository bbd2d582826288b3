#include "pellix/cloud/connectors/azure/ops/snapshot_blob_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_properties_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

SnapshotBlobOp::SnapshotBlobOp(AzureConnectorInterface::SnapshotBlobParams params)
    : AzureRestOp(params.base_params, params.storage_resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<AzureConnectorInterface::SnapshotBlobResult>()) {}

void SnapshotBlobOp::StartImpl() {
  // The properties read that follows names the blob by account, container
  // and name, so these are needed also when a URL is given.
  if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
  if (params_.blob_url.empty()) {
    params_.blob_url = BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name + "/" +
                       params_.blob_name;
  } else if (!CheckBlobUrl(params_.blob_url, "blob URL")) {
    return;
  }
  Signer signer = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
  if (!signer) return;
  Call call = BlobCall(util::net::kPut, params_.blob_url + "?comp=snapshot", std::move(signer));
  call.max_sends = 1;
  call.throttled = false;
  call.body = [] { return std::string(); };
  VLOG(1) << "Initiating snapshot blob, sending URL: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    VLOG(1) << "Response: " << rpc->response()->ToString();
    const int status = Status(rpc);
    if (status != 201) {
      FailOp(ErrorProto::kCloudInternalError,
             "Snapshot creation failed with http status code: " + std::to_string(status));
      return;
    }
    result_->blob_name = params_.blob_name;
    result_->snapshot_id = Header(rpc, "x-ms-snapshot");
    result_->blob_etag = Header(rpc, "ETag");
    VLOG(1) << "Snapshot created with snapshot id: " << result_->snapshot_id
            << " Snapshot etag: " << result_->blob_etag;
    GetSnapshotInfo();
  });
}

void SnapshotBlobOp::GetSnapshotInfo() {
  AzureConnectorInterface::GetBlobPropertiesParams p;
  p.base_params = ChildBaseParams();
  p.base_params.progress_reporter = progress_reporter_;
  p.storage_params = params_.storage_params;
  p.storage_params.resource_group_name = resource_group_;
  p.blob_name = params_.blob_name;
  p.snapshot_id = result_->snapshot_id;
  auto child = std::make_shared<GetBlobPropertiesOp>(std::move(p));
  GetBlobPropertiesOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             "Failed to get blob info with error: " + base::Error::ToString(raw->error()));
      return;
    }
    result_->blob_size_bytes = raw->result()->blob_size_bytes();
    result_->blob_logical_size_bytes = raw->result()->blob_logical_size_bytes();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
