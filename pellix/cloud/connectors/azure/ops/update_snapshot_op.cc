#include "pellix/cloud/connectors/azure/ops/update_snapshot_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/ops/get_snapshot_info_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

UpdateSnapshotOp::UpdateSnapshotOp(AzureConnectorInterface::UpdateSnapshotParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void UpdateSnapshotOp::StartImpl() {
  if (!CheckNames({{&params_.snapshot_name, "snapshot"}, {&resource_group_, "resource group"}})) return;
  AzureConnectorInterface::ManagedSnapshotParams child_params;
  child_params.base_params = ChildBaseParams();
  child_params.resource_group_name = resource_group_;
  child_params.snapshot_id = params_.snapshot_name;
  auto child = std::make_shared<GetSnapshotInfoOp>(std::move(child_params));
  GetSnapshotInfoOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             StringPrintf("Failed to fetch info of snapshot: %s, with error: %s",
                          params_.snapshot_name.c_str(), base::Error::ToString(raw->error()).c_str()));
      return;
    }
    UpdateSnapshot(raw->result());
  });
}

void UpdateSnapshotOp::UpdateSnapshot(std::shared_ptr<DiskOrSnapshotInfo> current) {
  const std::string updating = "Updating managed snapshot: " + params_.snapshot_name;
  LOG(INFO) << updating;
  TracePrintf(false, "%s", updating.c_str());
  Call call;
  call.method = util::net::kPatch;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/snapshots/" +
                        params_.snapshot_name,
                    ApiVersion("2019-03-01", "2020-12-01"));
  call.log_line = "Updating Snapshot using url: " + call.url;
  call.body = [this, current] {
    UpdateSnapshotRequest request;
    auto* props = request.mutable_properties();
    if (!params_.sku_name.empty()) request.mutable_sku()->set_name(params_.sku_name);
    auto* tags = request.mutable_tags();
    *tags = current->tags();
    if (params_.tag) {
      if (params_.add_tag) {
        (*tags)[params_.tag->first] = params_.tag->second;
      } else {
        tags->erase(params_.tag->first);
      }
    }
    if (!IsAzureStackEntity(azure_connector_context_->subscription_type())) {
      if (!params_.disk_access_id.empty()) {
        props->set_disk_access_id(params_.disk_access_id);
        props->set_network_access_policy("AllowPrivate");
      } else if (params_.allow_all_network_access) {
        props->set_network_access_policy("AllowAll");
      }
    }
    std::optional<std::string> text = JsonBody(request);
    if (text) VLOG(2) << "Sending update snapshot request for snapshot " << params_.snapshot_name << " json: " << *text;
    return text;
  };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for UpdateSnapshot request for snapshot: " + params_.snapshot_name);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      LOG(ERROR) << "UpdateSnapshotResponse parse error." << error_detail_;
    }
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
