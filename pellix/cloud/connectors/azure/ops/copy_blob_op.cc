#include "pellix/cloud/connectors/azure/ops/copy_blob_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kCopyStatusPending[] = "pending";

}  // namespace

CopyBlobOp::CopyBlobOp(AzureConnectorInterface::CopyBlobParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      params_(std::move(params)),
      key_(params_.dest_storage_access_key),
      src_url_(params_.src_blob_url),
      is_status_request_(params_.is_status_request) {}

void CopyBlobOp::StartImpl() {
  if (!CheckBlobNames(params_.dest_storage_account_name, params_.dest_storage_container_name,
                      params_.dest_blob_name)) {
    return;
  }
  if (!is_status_request_) {
    if (src_url_.empty()) {
      if (!CheckBlobNames(params_.src_storage_account_name, params_.src_storage_container_name,
                          params_.src_blob_name)) {
        return;
      }
      // The source lies in the destination's cloud.
      src_url_ = BlobServiceUrl(params_.src_storage_account_name) + "/" + params_.src_storage_container_name + "/" +
                 params_.src_blob_name;
    } else if (!CheckBlobUrl(src_url_, "source blob URL")) {
      return;
    }
  }
  // A source URL may carry a signature in its query: only x-ms-copy-source
  // holds it whole.
  const std::string start = "Starting CopyBlobOp, is_status_request: " + std::string(is_status_request_ ? "1" : "0") +
                            ", source blob: " + WithoutQuery(src_url_) +
                            ", dest account: " + params_.dest_storage_account_name +
                            ", storage_container: " + params_.dest_storage_container_name +
                            ", blob: " + params_.dest_blob_name;
  LOG(INFO) << start;
  TracePrintf(false, "%s", start.c_str());
  if (!key_.empty()) {
    CopyBlob();
    return;
  }
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Finding storage key for account: " << params_.dest_storage_account_name;
  TracePrintf(false, "Finding storage key for account: %s", params_.dest_storage_account_name.c_str());
  AzureConnectorInterface::ListStorageKeyParams p;
  p.base_params = ChildBaseParams();
  p.base_params.progress_reporter = progress_reporter_;
  p.resource_group_name = resource_group_;
  p.storage_account_name = params_.dest_storage_account_name;
  p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
  auto found = p.result;
  auto child = std::make_shared<FindStorageKeyOp>(std::move(p));
  FindStorageKeyOp* raw = child.get();
  StartChild(std::move(child), [this, raw, found] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    if (error_ != ErrorProto::kNoError) {
      CleanupAndFinishOp();
      return;
    }
    key_ = found->name;
    CopyBlob();
  });
}

void CopyBlobOp::CopyBlob() {
  if (PastWaitLimit("The copy to blob " + params_.dest_blob_name)) return;
  Signer signer = BlobSigner(params_.dest_storage_account_name, key_);
  if (!signer) return;
  const std::string dest = BlobServiceUrl(params_.dest_storage_account_name) + "/" +
                           params_.dest_storage_container_name + "/" + params_.dest_blob_name;
  Call call = BlobCall(is_status_request_ ? util::net::kHead : util::net::kPut, dest, std::move(signer));
  call.max_sends = 1;
  call.throttled = false;
  if (is_status_request_) {
    VLOG(2) << "Checking copy blob status, sending URL: " << dest;
  } else {
    call.headers.emplace_back("x-ms-copy-source", src_url_);
    call.log_line = "Initiating copying blob, source URL: " + WithoutQuery(src_url_) + ", dest URL: " + dest;
    call.body = [] { return std::string(); };
  }
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { CopyBlob(); });
      return;
    }
    if (IsCheckAndSetPermissionError(rpc, false)) {
      if (error_ == ErrorProto::kNonExistent) {
        SetError(ErrorProto::kNonExistent, "Source blob does not exist: " + WithoutQuery(src_url_));
        LOG(ERROR) << error_detail_;
        TracePrintf(false, "%s", error_detail_.c_str());
      }
      CleanupAndFinishOp();
      return;
    }
    if (!params_.wait_for_completion) {
      LOG(INFO) << "Copy blob initiated.";
      TracePrintf(false, "Copy blob initiated.");
      CleanupAndFinishOp();
      return;
    }
    VLOG(1) << "Response: " << rpc->response()->ToString();
    std::string status;
    if (!rpc->response()->GetHeaderField("x-ms-copy-status", &status)) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find copy status.");
      return;
    }
    VLOG(2) << "Copy status: " << status;
    if (status == "success") {
      LOG(INFO) << "Blob copied successfully.";
      TracePrintf(false, "Blob copied successfully.");
      CleanupAndFinishOp();
      return;
    }
    if (status == kCopyStatusPending) {
      is_status_request_ = true;
      const std::string line = "Checking status of blob copy to storage account: " + params_.dest_storage_account_name;
      LOG(INFO) << line;
      TracePrintf(false, "%s", line.c_str());
      After(FLAGS_azure_pellix_connector_max_retry_interval_msecs, [this] { CopyBlob(); });
      return;
    }
    // "aborted", "failed", and any state this op does not know.
    FailOp(ErrorProto::kCloudInternalError, "CopyBlob failed. status " + status +
                                                " description: " + Header(rpc, "x-ms-copy-status-description"));
  });
}

}  // namespace tarvex::pellix::cloud::azure
