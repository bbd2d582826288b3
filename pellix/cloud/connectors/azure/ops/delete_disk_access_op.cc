#include "pellix/cloud/connectors/azure/ops/delete_disk_access_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeleteDiskAccessOp::DeleteDiskAccessOp(AzureConnectorInterface::DeleteDiskAccessParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), name_(std::move(params.name)) {}

void DeleteDiskAccessOp::StartImpl() {
  if (name_.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: !params_.name.empty()");
    return;
  }
  if (resource_group_.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Sanity check failed at line: !params_.resource_group_name.empty()");
    return;
  }
  if (!CheckNames({{&name_, "disk access"}, {&resource_group_, "resource group"}})) return;
  DeleteDiskAccess();
}

void DeleteDiskAccessOp::DeleteDiskAccess() {
  LOG(INFO) << "Deleting the disk access with name: " << name_;
  TracePrintf(false, "Deleting the disk access with name: %s", name_.c_str());
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/diskAccesses/" + name_,
                    "2020-12-01");
  call.log_line = "Deleting disk access using url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (ShouldRetryOp()) {
      LOG(INFO) << "Retry Attempt: " << attempt_;
      After(GetRetryDelayMsecs(attempt_), [this] { DeleteDiskAccess(); });
      return;
    }
    if (error_ == ErrorProto::kNoError) {
      LOG(INFO) << "Disk access deleted successfully.";
    } else if (error_ == ErrorProto::kNonExistent) {
      LOG(INFO) << "Disk access doesn't exist.";
      SetError(ErrorProto::kNoError, std::string());
    } else {
      IsCheckAndSetPermissionError(rpc, false);
      LOG(INFO) << "Disk access is not deleted.";
    }
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
