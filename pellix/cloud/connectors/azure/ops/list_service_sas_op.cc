#include "pellix/cloud/connectors/azure/ops/list_service_sas_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

ListServiceSASOp::ListServiceSASOp(AzureConnectorInterface::ListServiceSASParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<AzureConnectorInterface::ListServiceSASResult>()) {}

void ListServiceSASOp::StartImpl() { ListServiceSAS(); }

void ListServiceSASOp::ListServiceSAS() {
  if (!CheckNames({{&params_.storage_params.storage_account_name, "storage account"}, {&resource_group_, "resource group"}})) {
    return;
  }
  const std::string& resource = params_.canonicalized_resource_path;
  LOG(INFO) << "Generating SAS Url for: " << resource;
  TracePrintf(false, "Generating SAS Url for: %s", resource.c_str());
  ListServiceSASRequest request;
  request.set_canonicalized_resource_path(resource);
  request.set_signed_expiry(params_.signed_expiry);
  request.set_signed_ip(params_.signed_ip);
  request.set_signed_permission(params_.signed_permission);
  request.set_signed_protocol(params_.signed_protocol);
  request.set_signed_resource(params_.signed_resource);
  std::string json;
  if (!JsonUtil::ProtoToJsonString(request, &json)) {
    FailOp(ErrorProto::kInvalidRequest, "Unable to encode the service SAS request for resource: " + resource);
    return;
  }
  Call call;
  call.method = util::net::kPost;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Storage/storageAccounts/" +
                        params_.storage_params.storage_account_name + "/ListServiceSas",
                    "2019-04-01");
  call.log_line = "Generating SAS using url: " + call.url;
  call.body = [json, resource] {
    VLOG(2) << "Sending generate SAS request for resource: " << resource << " json: " << json;
    return json;
  };
  // The answer holds the token: it is never logged.
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for ListServiceSAS request for resource: " +
                       params_.canonicalized_resource_path);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    ListServiceSASResponse answer;
    if (IsCheckAndSetParseResponseError(rpc, &answer)) {
      LOG(ERROR) << "ListServiceSASResponse parse error." << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    result_->service_sas_token = answer.service_sas_token();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
