#include "pellix/cloud/connectors/azure/ops/get_disk_info_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

namespace {
constexpr int64_t kGiB = int64_t{1} << 30;
}  // namespace

GetDiskInfoOp::GetDiskInfoOp(AzureConnectorInterface::ManagedDiskParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      disk_id_(std::move(params.disk_id)) {}

void GetDiskInfoOp::StartImpl() {
  if (!CheckNames({{&disk_id_, "disk"}, {&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Get info for Disk: " << disk_id_;
  TracePrintf(false, "Get info for Disk: %s", disk_id_.c_str());
  Call call;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/disks/" + disk_id_,
                    ApiVersion("2019-03-01", "2021-12-01"));
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating GetDiskInfo request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got info of disk: " + disk_id_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      LOG(ERROR) << "Error in parsing disk info: " << error_detail_;
      CleanupAndFinishOp();
      return;
    }
#pragma GCC diagnostic push
// Deprecated field: older answers carry only the size in GiB.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (result_->has_properties() && result_->properties().has_disk_size_gb() &&
        !result_->properties().has_disk_size_bytes()) {
      auto* props = result_->mutable_properties();
      props->set_disk_size_bytes(props->disk_size_gb() * kGiB);
    }
#pragma GCC diagnostic pop
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
