#include "pellix/cloud/connectors/azure/ops/create_snapshot_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/ops/get_snapshot_info_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CreateSnapshotOp::CreateSnapshotOp(AzureConnectorInterface::CreateSnapshotParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void CreateSnapshotOp::StartImpl() {
  if (!CheckNames({{&params_.snapshot_uuid, "snapshot"},
                   {&params_.disk_id, "disk"},
                   {&resource_group_, "resource group"}})) {
    return;
  }
  if (params_.disk_location.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Snapshot " + params_.snapshot_uuid + " has no location.");
    return;
  }
  AzureConnectorInterface::ManagedSnapshotParams child_params;
  child_params.base_params = ChildBaseParams();
  child_params.resource_group_name = resource_group_;
  child_params.snapshot_id = params_.snapshot_uuid;
  auto child = std::make_shared<GetSnapshotInfoOp>(std::move(child_params));
  GetSnapshotInfoOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      CreateSnapshot();
      return;
    }
    result_ = raw->result();
    LOG(INFO) << "Snapshot " << result_->name() << " already exists.";
    TracePrintf(false, "Snapshot %s already exists.", result_->name().c_str());
    SetError(ErrorProto::kNoError, std::string());
    CleanupAndFinishOp();
  });
}

std::optional<std::string> CreateSnapshotOp::Body() const {
  CreateSnapshotRequest request;
  request.set_location(params_.disk_location);
  SetTags(request.mutable_tags(), params_.tags);
  // An empty text names no SKU: without one Azure takes the source's.
  if (!params_.sku_name.empty()) request.mutable_sku()->set_name(params_.sku_name);
  auto* props = request.mutable_properties();
  props->mutable_creation_data()->set_create_option(params_.create_option);
  if (params_.create_option == "Copy") {
    props->mutable_creation_data()->set_source_resource_id(
        !params_.source_resource_id.empty()
            ? params_.source_resource_id
            : "/subscriptions/" + azure_connector_context_->subscription_id() + "/resourceGroups/" +
                  resource_group_ + "/providers/Microsoft.Compute/disks/" + params_.disk_id);
  } else {
    props->set_disk_size_gb(static_cast<int32_t>(params_.disk_size_gb));
  }
  if (!IsAzureStackEntity(azure_connector_context_->subscription_type())) {
    props->set_incremental(params_.incremental);
    if (!params_.disk_access_id.empty()) {
      props->set_disk_access_id(params_.disk_access_id);
      props->set_network_access_policy("AllowPrivate");
    }
  }
  std::optional<std::string> text = JsonBody(request);
  if (text) VLOG(2) << "Sending create snapshot request for disk: " << params_.disk_id << " json: " << *text;
  return text;
}

void CreateSnapshotOp::CreateSnapshot() {
  LOG(INFO) << "Creating snapshot for managed disk: " << params_.disk_id;
  TracePrintf(false, "Creating snapshot for managed disk: %s", params_.disk_id.c_str());
  Call call;
  call.method = util::net::kPut;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/snapshots/" +
                        params_.snapshot_uuid,
                    ApiVersion("2019-03-01", "2020-12-01"));
  call.log_line = "Creating Snapshot using url: " + call.url;
  call.body = [this] { return Body(); };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for CreateSnapshot request for disk_id: " + params_.disk_id);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      LOG(ERROR) << "CreateSnapshotResponse parse error." << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    // Accepted (202) or done (200): either way the snapshot read waits for
    // its provisioning; a Location, when sent, is not needed.
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
