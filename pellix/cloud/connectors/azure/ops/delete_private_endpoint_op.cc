#include "pellix/cloud/connectors/azure/ops/delete_private_endpoint_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/flags.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeletePrivateEndpointOp::DeletePrivateEndpointOp(AzureConnectorInterface::DeletePrivateEndpointParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void DeletePrivateEndpointOp::StartImpl() {
  if (params_.name.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: !params_.name.empty()");
    return;
  }
  if (params_.resource_group_name.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: !params_.resource_group_name.empty()");
    return;
  }
  if (!CheckNames({{&params_.name, "private endpoint"}, {&params_.resource_group_name, "resource group"}})) return;
  DeletePrivateEndpoint();
}

void DeletePrivateEndpointOp::DeletePrivateEndpoint() {
  LOG(INFO) << "Deleting the private endpoint with name: " << params_.name;
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourceGroups/" + params_.resource_group_name +
                        "/providers/Microsoft.Network/privateEndpoints/" + params_.name,
                    "2021-02-01");
  call.log_line = "Deleting private endpoint using url: " + call.url;
  VLOG(1) << "Sending delete private endpoint request with name: " << params_.name;
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { DeletePrivateEndpoint(); });
      return;
    }
    if (error_ == ErrorProto::kNoError) {
      LOG(INFO) << "Private endpoint deleted successfully.";
    } else if (error_ == ErrorProto::kNonExistent) {
      LOG(INFO) << "Private endpoint doesn't exist.";
    } else {
      IsCheckAndSetPermissionError(rpc, false);
      LOG(INFO) << "Could not delete private endpoint.";
    }
    // The endpoint is removed on a best-effort basis; the record follows.
    error_ = ErrorProto::kNoError;
    DeleteDnsRecord();
  });
}

void DeletePrivateEndpointOp::DeleteDnsRecord() {
  if (FLAGS_private_dns_zone_id.empty()) {
    LOG(INFO) << "Skipping deletion of dns record, as flag private dns zone id empty";
    CleanupAndFinishOp();
    return;
  }
  LOG(INFO) << "Deleting the dns record for private endpointwith name: " << params_.name;
  Call call;
  call.url = azure_connector_context_->management_endpoint() + FLAGS_private_dns_zone_id + "/A/" +
             GetDomainFromFQDN(params_.fqdn) + "?api-version=2020-06-01";
  if (record_check_) {
    LOG(INFO) << "Sending fetch request for dns record from delete dns record";
  } else {
    call.method = util::net::kDelete;
    call.log_line = "Deleting dns record using url: " + call.url;
    VLOG(1) << "Sending delete dns record request with PE name: " << params_.name;
  }
  Send(std::move(call), [this](const Rpc& rpc) { OnRecord(rpc); });
}

void DeletePrivateEndpointOp::OnRecord(const Rpc& rpc) {
  if (record_check_) {
    LOG(INFO) << "In CheckIfDnsRecordAlreadyExists";
    LOG(INFO) << Status(rpc);
    if (Status(rpc) != 200) {
      CleanupAndFinishOp();
      return;
    }
    CreateDnsRecordConfig record;
    if (!AnswerOk(rpc, &record, true)) {
      CleanupAndFinishOp();
      return;
    }
    if (!record.has_properties()) {
      FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: response.has_properties()");
      return;
    }
    if (record.properties().a_records().size() != 1) {
      FailOp(ErrorProto::kInvalidRequest,
             "Sanity check failed at line: response.properties().a_records().size() == 1");
      return;
    }
    if (record.properties().a_records(0).ip_addresses() != params_.private_ip) {
      LOG(INFO) << "Requested IP and IP from response are different.";
      CleanupAndFinishOp();
      return;
    }
    LOG(INFO) << "Requested IP and IP from response are same.";
    record_check_ = false;
    DeleteDnsRecord();
    return;
  }
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { DeleteDnsRecord(); });
    return;
  }
  if (error_ == ErrorProto::kNoError) {
    LOG(INFO) << "DNS Record deleted successfully.";
  } else if (error_ == ErrorProto::kNonExistent) {
    LOG(INFO) << "DNS Record doesn't exist.";
    error_ = ErrorProto::kNoError;
  } else {
    IsCheckAndSetPermissionError(rpc, false);
    LOG(INFO) << "Could not delete DNS Record.";
  }
  CleanupAndFinishOp();
}

}  // namespace tarvex::pellix::cloud::azure
