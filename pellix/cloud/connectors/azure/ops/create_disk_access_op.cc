#include "pellix/cloud/connectors/azure/ops/create_disk_access_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/ops/create_private_endpoint_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_disk_access_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_endpoint_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {
constexpr int kPollMsecs = 5000;
}  // namespace

CreateDiskAccessOp::CreateDiskAccessOp(AzureConnectorInterface::CreateDiskAccessParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void CreateDiskAccessOp::SanityFail(const std::string& check) {
  FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: " + check);
}

void CreateDiskAccessOp::StartImpl() {
  if (params_.name.empty()) return SanityFail("!params_.name.empty()");
  if (params_.location.empty()) return SanityFail("!params_.location.empty()");
  if (params_.resource_group_name.empty()) return SanityFail("!params_.resource_group_name.empty()");
  if (!CheckNames({{&params_.name, "disk access"}, {&params_.resource_group_name, "resource group"}})) return;
  CreateOrFetchDiskAccess();
}

void CreateDiskAccessOp::CreateOrFetchDiskAccess() {
  LOG(INFO) << (fetch_ ? "Fetching the disk access with name: " : "Creating the disk access with name: ")
            << params_.name;
  Call call;
  call.method = fetch_ ? util::net::kGet : util::net::kPut;
  call.url = ArmUrl("resourceGroups/" + params_.resource_group_name +
                        "/providers/Microsoft.Compute/diskAccesses/" + params_.name,
                    "2020-12-01");
  if (!fetch_) {
    call.log_line = "Creating disk access using url: " + call.url;
    call.body = [this] {
      DiskAccessConfig config;
      config.set_location(params_.location);
      SetTags(config.mutable_tags(), params_.tags);
      std::optional<std::string> text = JsonBody(config);
      if (text) VLOG(1) << "Sending create disk access request with name: " << params_.name << " json: " << *text;
      return text;
    };
  }
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for CreateOrFetchDiskAccess request for: " + params_.name);
    CreateDiskAccessDone(rpc);
  });
}

void CreateDiskAccessOp::CreateDiskAccessDone(const Rpc& rpc) {
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { CreateOrFetchDiskAccess(); });
    return;
  }
  if (!fetch_) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    fetch_ = true;
    After(kPollMsecs, [this] { CreateOrFetchDiskAccess(); });
    return;
  }
  DiskAccessConfig response;
  if (!AnswerOk(rpc, &response, true)) {
    CleanupAndFinishOp();
    return;
  }
  if (!response.has_properties()) return SanityFail("response.has_properties()");
  const std::string& state = response.properties().provisioning_state();
  const bool settling = state == "Updating" || state == "Creating";
  if (!endpoint_) {
    if (state == "Succeeded") {
      if (!response.has_id() || response.id().empty()) {
        return SanityFail("response.has_id() && !response.id().empty()");
      }
      result_->disk_access_id = response.id();
      MaybeCreatePrivateEndpoint();
    } else if (settling) {
      if (PastWaitLimit("Disk access " + params_.name)) return;
      After(kPollMsecs, [this] { CreateOrFetchDiskAccess(); });
    } else {
      FailOp(ErrorProto::kCloudInternalError, "Unable to create disk access.");
    }
    return;
  }
  const auto& connections = response.properties().private_endpoint_connections();
  if (connections.size() != 1) {
    return SanityFail("response.properties().private_endpoint_connections().size() == 1");
  }
  if (!connections[0].has_properties()) {
    return SanityFail("response.properties(). private_endpoint_connections(0).has_properties()");
  }
  const std::string& connection_state = connections[0].properties().provisioning_state();
  const std::string& status = connections[0].properties().connection_status().status();
  if (state == "Succeeded" && connection_state == "Succeeded" && status == "Approved") {
    LOG(INFO) << "Disk access created successfully.";
    TracePrintf(false, "Disk access created successfully.");
    CleanupAndFinishOp();
  } else if ((settling || connection_state == "Updating" || connection_state == "Creating") &&
             status == "Approved") {
    if (PastWaitLimit("Disk access " + params_.name)) return;
    After(kPollMsecs, [this] { CreateOrFetchDiskAccess(); });
  } else {
    FailOp(ErrorProto::kCloudInternalError,
           "Private endpoint connection status is not approved,  'connection status is': " + status);
  }
}

void CreateDiskAccessOp::MaybeCreatePrivateEndpoint() {
  if (!params_.create_private_endpoint) {
    CleanupAndFinishOp();
    return;
  }
  LOG(INFO) << "Trying to create the private endpoint.";
  TracePrintf(false, "Trying to create the private endpoint.");
  if (result_->disk_access_id.empty()) return SanityFail("!result_->disk_access_id.empty()");
  auto& pe = params_.private_endpoint_params;
  pe.private_link_service_id = result_->disk_access_id;
  pe.resource_group_name = params_.resource_group_name;
  pe.location = params_.location;
  pe.tags = std::move(params_.tags);
  params_.tags.clear();
  CopyBaseParams(&pe.base_params, params_.base_params);
  auto child = std::make_shared<CreatePrivateEndpointOp>(pe);
  CreatePrivateEndpointOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Creation of PE failed due to : " << raw->error_detail();
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      CleanupAndFinishOp();
      return;
    }
    LOG(INFO) << "Private endpoint created successfully.";
    if (!raw->result()) return SanityFail("result");
    result_->private_endpoint_id = raw->result()->private_endpoint_id;
    result_->private_endpoint_fqdn = raw->result()->fqdn;
    result_->private_endpoint_ip_address = raw->result()->private_ip;
    fetch_ = true;
    endpoint_ = true;
    CreateOrFetchDiskAccess();
  });
}

void CreateDiskAccessOp::CleanupAndFinishOpHelper() {
  // The rollback's own outcome shows only in the log.
  saved_error_ = static_cast<ErrorProto::Type>(error_);
  saved_detail_ = error_detail_;
  if (result_->private_endpoint_id.empty()) {
    MaybeDeleteDiskAccess();
    return;
  }
  LOG(INFO) << "Trying to delete the private endpoint.";
  AzureConnectorInterface::DeletePrivateEndpointParams params;
  CopyBaseParams(&params.base_params, params_.base_params);
  params.name = params_.private_endpoint_params.name;
  params.resource_group_name = params_.resource_group_name;
  params.fqdn = result_->private_endpoint_fqdn;
  params.private_ip = result_->private_endpoint_ip_address;
  auto child = std::make_shared<DeletePrivateEndpointOp>(std::move(params));
  DeletePrivateEndpointOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Deletion of PE failed due to : " << raw->error_detail();
    } else {
      LOG(INFO) << "Private endpoint deleted successfully.";
    }
    MaybeDeleteDiskAccess();
  });
}

void CreateDiskAccessOp::MaybeDeleteDiskAccess() {
  const auto finish = [this] {
    SetError(saved_error_, saved_detail_);
    CleanupAndFinishOp();
  };
  if (result_->disk_access_id.empty()) {
    finish();
    return;
  }
  LOG(INFO) << "Trying to delete the disk access.";
  AzureConnectorInterface::DeleteDiskAccessParams params;
  CopyBaseParams(&params.base_params, params_.base_params);
  params.name = params_.name;
  params.resource_group_name = params_.resource_group_name;
  auto child = std::make_shared<DeleteDiskAccessOp>(std::move(params));
  DeleteDiskAccessOp* raw = child.get();
  StartChild(std::move(child), [raw, finish] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Deletion of DA failed due to : " << raw->error_detail();
    } else {
      LOG(INFO) << "Disk access deleted successfully.";
    }
    finish();
  });
}

}  // namespace tarvex::pellix::cloud::azure
