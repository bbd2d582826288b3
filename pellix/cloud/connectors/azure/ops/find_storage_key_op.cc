#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

FindStorageKeyOp::FindStorageKeyOp(AzureConnectorInterface::ListStorageKeyParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      account_(std::move(params.storage_account_name)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

void FindStorageKeyOp::StartImpl() {
  if (!CheckNames({{&account_, "storage account"}, {&resource_group_, "resource group"}})) return;
  Call call;
  call.method = util::net::kPost;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Storage/storageAccounts/" +
                        account_ + "/listKeys",
                    ApiVersion("2017-10-01", "2018-07-01"));
  VLOG(2) << "Finding storage key with url: " << call.url;
  call.body = [] { return std::string(); };
  // The answer holds the keys: it is never logged, also not when it fails
  // to parse.
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Heard back from Azure.");
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
      return;
    }
    ListStorageAccountKeyResponse keys;
    if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
        IsCheckAndSetParseResponseError(rpc, &keys)) {
      CleanupAndFinishOp();
      return;
    }
    if (keys.keys_size() == 2 && keys.keys(0).has_value()) {
      result_->name = keys.keys(0).value();
      result_->id = account_ + "/k/" + keys.keys(0).value();
      CleanupAndFinishOp();
      return;
    }
    SetError(ErrorProto::kCloudInternalError, "Did not find two keys for the storage account.");
    LOG(ERROR) << error_detail_ << ", details: " << keys.keys_size();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
