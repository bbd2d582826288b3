#include "pellix/cloud/connectors/azure/ops/delete_managed_disk_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "pellix/cloud/base/utils.h"

DEFINE_int32(pellix_cloud_azure_delete_managed_disk_max_retries, 5,
             "Max number of times we will try to delete the managed disk.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeleteManagedDiskOp::DeleteManagedDiskOp(AzureConnectorInterface::DeleteManagedDiskParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      disk_name_(std::move(params.disk_name)) {}

void DeleteManagedDiskOp::StartImpl() {
  if (!CheckNames({{&disk_name_, "disk"}, {&resource_group_, "resource group"}})) return;
  Attempt();
}

void DeleteManagedDiskOp::Attempt() {
  progress_reporter_("Deleting the managed disk: " + disk_name_);
  ++num_attempts_;
  Call call;
  call.method = util::net::kDelete;
  call.url = azure_connector_context_->management_endpoint() + "subscriptions/" +
             azure_connector_context_->subscription_id() + "/resourcegroups/" + resource_group_ +
             "/providers/microsoft.compute/disks/" + disk_name_ + "?api-version=2018-06-01";
  VLOG(2) << "Deleting managed disk using url: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    RefreshOperationId();
    const int status = Status(rpc);
    if (status == 409 && num_attempts_ <= FLAGS_pellix_cloud_azure_delete_managed_disk_max_retries) {
      if (PastWaitLimit("Deletion of disk " + disk_name_)) return;
      const int64_t pause = int64_t{num_attempts_} * 60000;
      const std::string text = "Retrying curl rpc error " + std::to_string(status) + " with url : " +
                               rpc->request()->url() + ", after msecs " + std::to_string(pause);
      LOG(INFO) << text;
      TracePrintf(false, "%s", text.c_str());
      progress_reporter_(text);
      After(pause, [this] { Attempt(); });
      return;
    }
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (status == 200 || status == 204) {
      CleanupAndFinishOp();
      return;
    }
    if (status == 202) {
      const std::string location = Header(rpc, "Location");
      if (location.empty()) {
        FailOp(ErrorProto::kCloudInternalError, "Unable to find location header in the response.");
        return;
      }
      FollowLocation(location, 60, [this] { CleanupAndFinishOp(); });
      return;
    }
    FailOp(ErrorProto::kCloudInternalError, "Unable to complete the task. RPC status: " +
                                                std::to_string(status) + ",  Azure response: " +
                                                FetchResponseStr(rpc));
  });
}

}  // namespace tarvex::pellix::cloud::azure
