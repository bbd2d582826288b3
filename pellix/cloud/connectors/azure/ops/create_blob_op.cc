#include "pellix/cloud/connectors/azure/ops/create_blob_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

CreateBlobOp::CreateBlobOp(AzureConnectorInterface::CreateBlobParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name), params_(std::move(params)) {}

void CreateBlobOp::StartImpl() {
  if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
  Signer signer = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
  if (!signer) return;
  // On Azure Stack the signer's service version replaces this one.
  Call call = BlobCall(util::net::kPut,
                       BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name + "/" +
                           params_.blob_name,
                       std::move(signer), IsAzureStackEntity(azure_connector_context_->subscription_type()));
  call.log_line = "Initiating put blob with URL: " + call.url;
  call.headers = {{"x-ms-version", "2018-11-09"},
                  {"Content-Length", "0"},
                  {"x-ms-blob-type", "PageBlob"},
                  {"x-ms-blob-content-length", std::to_string(params_.blob_size)}};
  Send(std::move(call), [this](const Rpc& rpc) {
    LOG(INFO) << "CreateBlob Response: " << rpc->response()->ToString();
    if (!BlobAnswerOk(rpc, "CreateBlob failed with http status code: ")) return;
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
