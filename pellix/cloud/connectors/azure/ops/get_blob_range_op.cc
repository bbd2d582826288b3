#include "pellix/cloud/connectors/azure/ops/get_blob_range_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdlib>

#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"

DEFINE_int32(pellix_cloud_azure_max_data_size_mb, 10, "Maximum data range allowed to download in one rest call.");

namespace tarvex::pellix::cloud::azure {

GetBlobRangeOp::GetBlobRangeOp(AzureConnectorInterface::GetBlobRangeParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<AzureConnectorInterface::GetBlobRangeResult>()) {}

void GetBlobRangeOp::StartImpl() {
  if (params_.blob_url.empty()) {
    if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
    params_.blob_url = BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name + "/" +
                       params_.blob_name;
  } else if (!CheckBlobUrl(params_.blob_url, "blob URL")) {
    return;
  }
  result_->blob_name = params_.blob_name;
  if (!params_.snapshot_id.empty()) result_->snapshot_id = params_.snapshot_id;
  Signer signer = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
  if (!signer) return;
  std::string url = params_.blob_url;
  if (!params_.snapshot_id.empty()) url += "?snapshot=" + params_.snapshot_id;
  Call call = BlobCall(util::net::kGet, url, std::move(signer));
  call.log_line = "Initiating get blob range, sending URL: " + url;
  std::string range = "bytes=" + std::to_string(params_.offset) + "-";
  if (params_.length > 0) range += std::to_string(params_.offset + params_.length - 1);
  call.headers.emplace_back("x-ms-range", range);
  if (params_.get_content_md5 && params_.length <= 4194304) {
    call.headers.emplace_back("x-ms-range-get-content-md5", "true");
  }
  Send(std::move(call), [this](const Rpc& rpc) {
    VLOG(2) << "Get blob range Response: " << rpc->response()->ToString();
    if (!BlobAnswerOk(rpc, "Get blob range failed with http status code: ")) return;
    if (Status(rpc) == 206) {
      result_->offset = params_.offset;
      result_->content_md5 = Header(rpc, "Content-MD5");
    }
    result_->data = FetchResponseStr(rpc);
    result_->content_length = std::strtoll(Header(rpc, "Content-Length").c_str(), nullptr, 10);
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
