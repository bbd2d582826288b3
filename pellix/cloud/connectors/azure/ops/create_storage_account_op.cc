#include "pellix/cloud/connectors/azure/ops/create_storage_account_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/base/json_util.h"

DEFINE_string(pellix_cloud_azure_storage_account_tags, "",
              "Comma separated list of custom tags to attach to Storage Account.Tag format should be "
              "tag_key1:tag_value1,tag_key2:tag_value2");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CreateStorageAccountOp::CreateStorageAccountOp(AzureConnectorInterface::CreateStorageAccountParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<CreateStorageAccountResponse>()) {}

std::string CreateStorageAccountOp::Url() const {
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Storage/storageAccounts/" +
                    params_.storage_account_name,
                "2018-02-01");
}

void CreateStorageAccountOp::Report(const std::string& text) {
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  progress_reporter_(text);
}

void CreateStorageAccountOp::StartImpl() {
  if (!CheckNames({{&params_.storage_account_name, "storage account"}, {&resource_group_, "resource group"}})) {
    return;
  }
  CheckIfStorageAccountExists();
}

void CreateStorageAccountOp::CheckIfStorageAccountExists() {
  Call call;
  call.url = Url();
  VLOG(1) << "Fetching storage account info using url: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (error_ == ErrorProto::kNonExistent) {
      CreateStorageAccount();
      return;
    }
    StorageAccountResponse::Value existing;
    if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
        IsCheckAndSetParseResponseError(rpc, &existing)) {
      CleanupAndFinishOp();
      return;
    }
    Report("Storage account " + params_.storage_account_name + " already exists.");
    CleanupAndFinishOp();
  });
}

std::string CreateStorageAccountOp::Body() {
  CreateStorageAccountRequest request;
  request.set_location(params_.location);
  auto& tags = *request.mutable_tags();
  tags["provider"] = kTarvexAzureProviderGuid;
  if (!FLAGS_pellix_cloud_azure_storage_account_tags.empty()) {
    for (const std::string& item : Split(FLAGS_pellix_cloud_azure_storage_account_tags, ",", true, true)) {
      const std::vector<std::string> parts = Split(item, ":", true, true);
      if (parts.size() != 2) {
        Report("Skipping the storage account tag '" + item +
               "'; the expected form is tag_key1:tag_value1,tag_key2:tag_value2");
        continue;
      }
      tags[parts[0]] = parts[1];
    }
  }
  SetTags(&tags, params_.tags);
  request.mutable_sku()->set_name(params_.sku_name);
  request.set_kind(params_.kind);
  request.mutable_properties()->set_supportshttpstrafficonly(params_.supports_https_traffic_only);
  std::string text;
  if (!JsonUtil::ProtoToJsonString(request, &text)) return std::string();
  VLOG(2) << "Sending create storage account for: " << params_.storage_account_name;
  return text;
}

void CreateStorageAccountOp::CreateStorageAccount() {
  Report("Creating storage account " + params_.storage_account_name);
  Call call;
  call.method = util::net::kPut;
  call.url = Url();
  call.max_sends = 1;
  call.throttled = false;
  const std::string body = Body();
  if (body.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Unable to encode the storage account request.");
    return;
  }
  call.body = [body] { return body; };
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { CreateStorageAccount(); });
      return;
    }
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status == 200) {
      IsCheckAndSetEmptyResponseError(rpc) || IsCheckAndSetParseResponseError(rpc, result_.get());
      CleanupAndFinishOp();
      return;
    }
    if (status != 202) {
      FailOp(ErrorProto::kCloudInternalError, StringPrintf("Request was not accepted, status: %d", status));
      return;
    }
    const std::string location = Header(rpc, "Location");
    if (location.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find Location in the response.");
      return;
    }
    FollowLocation(location, 60, [this] {
      if (error_ == ErrorProto::kNoError) {
        result_->set_name(params_.storage_account_name);
        Report("Storage account " + params_.storage_account_name + " created.");
      }
      CleanupAndFinishOp();
    });
  });
}

}  // namespace tarvex::pellix::cloud::azure
