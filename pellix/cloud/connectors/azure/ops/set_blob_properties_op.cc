#include "pellix/cloud/connectors/azure/ops/set_blob_properties_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

SetBlobPropertiesOp::SetBlobPropertiesOp(AzureConnectorInterface::SetBlobPropertiesParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name), params_(std::move(params)) {}

void SetBlobPropertiesOp::StartImpl() {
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
  const std::string size = std::to_string(params_.blob_size);
  Call call = BlobCall(util::net::kPut, params_.blob_url + "?comp=properties", std::move(signer));
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating set blob properties, sending URL: " + call.url;
  // Resizes a page blob: the length header of the Blob service's Set Blob
  // Properties.
  call.headers = {{"x-ms-blob-content-length", size}, {"Content-Length", "0"}};
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    VLOG(1) << "Response: " << rpc->response()->ToString();
    const int status = Status(rpc);
    if (status != 200) {
      SetError(ErrorProto::kCloudInternalError,
               "Set blob properties failed with http status code: " + std::to_string(status));
      LOG(ERROR) << error_detail_;
    }
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
