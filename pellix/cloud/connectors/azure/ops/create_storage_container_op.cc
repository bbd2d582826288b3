#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_containers_op.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CreateStorageContainerOp::CreateStorageContainerOp(AzureConnectorInterface::CreateStorageContainerParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<CreateStorageContainerResponse>()) {}

void CreateStorageContainerOp::Report(const std::string& text) {
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  progress_reporter_(text);
}

void CreateStorageContainerOp::StartImpl() {
  if (!CheckNames({{&params_.storage_account_name, "storage account"},
                   {&params_.storage_container_name, "storage container"},
                   {&resource_group_, "resource group"}})) {
    return;
  }
  FetchStorageKey();
}

void CreateStorageContainerOp::FetchStorageKey() {
  const std::string& account = params_.storage_account_name;
  LOG(INFO) << "Finding storage key for account: " << account;
  TracePrintf(false, "Finding storage key for account: %s", account.c_str());
  AzureConnectorInterface::ListStorageKeyParams key_params;
  key_params.base_params = ChildBaseParams();
  key_params.resource_group_name = resource_group_;
  key_params.storage_account_name = account;
  key_params.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
  auto key_result = key_params.result;
  auto child = std::make_shared<FindStorageKeyOp>(std::move(key_params));
  FindStorageKeyOp* raw = child.get();
  StartChild(std::move(child), [this, raw, key_result] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    if (error_ != ErrorProto::kNoError) {
      CleanupAndFinishOp();
      return;
    }
    key_ = key_result->name;
    CheckIfStorageContainerExists();
  });
}

void CreateStorageContainerOp::CheckIfStorageContainerExists() {
  const std::string& name = params_.storage_container_name;
  const std::string line = StringPrintf("Checking if the storage container: %s exists in the storage account: %s",
                                        name.c_str(), params_.storage_account_name.c_str());
  LOG(INFO) << line;
  TracePrintf(false, "%s", line.c_str());
  AzureConnectorInterface::ListStorageContainersParams list_params;
  list_params.base_params = ChildBaseParams();
  list_params.storage_account_name = params_.storage_account_name;
  list_params.storage_access_key = key_;
  list_params.result = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  auto listed = list_params.result;
  auto child = std::make_shared<ListStorageContainersOp>(std::move(list_params));
  ListStorageContainersOp* raw = child.get();
  StartChild(std::move(child), [this, raw, listed] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    if (error_ != ErrorProto::kNoError) {
      CleanupAndFinishOp();
      return;
    }
    const std::string& name = params_.storage_container_name;
    for (const auto& entry : *listed) {
      if (entry.name == name) {
        result_->set_name(name);
        Report("Storage container " + name + " already exists.");
        CleanupAndFinishOp();
        return;
      }
    }
    Report("Creating storage container: " + name);
    if (IsAzureStackEntity(azure_connector_context_->subscription_type())) {
      CreateContainerUsingBlobServiceAPI();
    } else {
      CreateContainerUsingManagementServiceAPI();
    }
  });
}

void CreateStorageContainerOp::CreateContainerUsingManagementServiceAPI() {
  VLOG(1) << "Creating storage container using Management APIs.";
  Call call;
  call.method = util::net::kPut;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Storage/storageAccounts/" +
                        params_.storage_account_name + "/blobServices/default/containers/" +
                        params_.storage_container_name,
                    "2018-07-01");
  call.max_sends = 1;
  call.throttled = false;
  call.body = [] { return JsonBody(CreateStorageContainerRequest()); };
  VLOG(2) << "Sending create storage container for: " << params_.storage_container_name;
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      TracePrintf(false, "Retry Attempt: %d", attempt_);
      After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
      return;
    }
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status == 200 || status == 201) {
      if (IsCheckAndSetEmptyResponseError(rpc)) {
        CleanupAndFinishOp();
        return;
      }
      if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
        LOG(ERROR) << "Could not parse the response. " << FetchResponseStr(rpc);
        CleanupAndFinishOp();
        return;
      }
      Report("Storage container " + result_->name() + " created.");
    }
    CleanupAndFinishOp();
  });
}

void CreateStorageContainerOp::CreateContainerUsingBlobServiceAPI() {
  VLOG(1) << "Creating storage container using Blob APIs.";
  Signer signer = BlobSigner(params_.storage_account_name, key_);
  if (!signer) return;
  Call call = BlobCall(util::net::kPut,
                       BlobServiceUrl(params_.storage_account_name) + "/" + params_.storage_container_name +
                           "?restype=container",
                       std::move(signer));
  call.log_line = "Initiating create storage container with URL: " + call.url;
  call.headers.emplace_back("Content-Length", "0");
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      if (error_ != ErrorProto::kAlreadyExists) {
        CleanupAndFinishOp();
        return;
      }
      SetError(ErrorProto::kNoError, "");
    }
    result_->set_name(params_.storage_container_name);
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
