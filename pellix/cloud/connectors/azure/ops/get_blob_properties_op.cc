#include "pellix/cloud/connectors/azure/ops/get_blob_properties_op.h"

#include <glog/logging.h>

#include <cstdlib>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/flags.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

int64_t HeaderNumber(const std::string& text) { return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 10)); }

}  // namespace

GetBlobPropertiesOp::GetBlobPropertiesOp(AzureConnectorInterface::GetBlobPropertiesParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<BlobProperties>()) {}

void GetBlobPropertiesOp::StartImpl() {
  if (params_.blob_url.empty()) {
    if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
    params_.blob_url = BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name + "/" +
                       params_.blob_name;
  } else if (!CheckBlobUrl(params_.blob_url, "blob URL")) {
    return;
  }
  if (!CheckNames({{&params_.storage_params.storage_account_name, "storage account"}})) return;
  Signer signer = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
  if (!signer) return;
  std::string url = params_.blob_url;
  if (!params_.snapshot_id.empty()) {
    url += "?snapshot=" + params_.snapshot_id;
    result_->set_snapshot_id(params_.snapshot_id);
  }
  Call call = BlobCall(util::net::kHead, url, std::move(signer));
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating get blob properties, sending URL: " + url;
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    VLOG(1) << "Response: " << rpc->response()->ToString();
    const int status = Status(rpc);
    if (status != 200) {
      SetError(ErrorProto::kCloudInternalError,
               "Get blob properties failed with http status code: " + std::to_string(status));
      LOG(ERROR) << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    const int64_t size = HeaderNumber(Header(rpc, "Content-Length"));
    result_->set_blob_size_bytes(size);
    result_->set_blob_logical_size_bytes(size - 512);
    result_->set_blob_sequence_number(HeaderNumber(Header(rpc, "x-ms-blob-sequence-number")));
    result_->set_blob_etag(Header(rpc, "ETag"));
    result_->set_lease_state(Header(rpc, "x-ms-lease-state"));
    result_->set_lease_status(Header(rpc, "x-ms-lease-status"));
    result_->set_blob_url(params_.blob_url);
    const std::vector<std::string> pieces = Split(params_.blob_url, "/", true, true);
    // "https:", the host, the container and the name; a path-style URL of a
    // local Blob service has the account before the container.
    const size_t first = FLAGS_pellix_azure_blob_endpoint.empty() ? 2 : 3;
    if (pieces.size() > first + 1) {
      result_->set_storage_container(pieces[first]);
      result_->set_blob_name(pieces[first + 1]);
    }
    result_->set_storage_account(params_.storage_params.storage_account_name);
    result_->set_storage_access_key(params_.storage_params.storage_access_key);
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
