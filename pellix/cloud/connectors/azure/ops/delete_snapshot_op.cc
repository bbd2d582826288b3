#include "pellix/cloud/connectors/azure/ops/delete_snapshot_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeleteSnapshotOp::DeleteSnapshotOp(AzureConnectorInterface::ManagedSnapshotParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      snapshot_id_(std::move(params.snapshot_id)) {}

void DeleteSnapshotOp::StartImpl() {
  LOG(INFO) << "Deleting a snapshot of managed disk with snapshot id: " << snapshot_id_;
  if (snapshot_id_.empty()) {
    FailOp(ErrorProto::kInvalidRequest, "Snapshot id is empty.");
    return;
  }
  if (!CheckNames({{&snapshot_id_, "snapshot"}, {&resource_group_, "resource group"}})) return;
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/snapshots/" +
                        snapshot_id_,
                    "2018-06-01");
  call.log_line = "Deleting snapshot using url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response from Azure for deletion of snapshot with id: " + snapshot_id_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status == 200) {
      CleanupAndFinishOp();
      return;
    }
    if (status == 204) {
      FailOp(ErrorProto::kNonExistent, "Snapshot not found.");
      return;
    }
    const std::string status_url = Header(rpc, "Azure-Asyncoperation");
    if (status_url.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.");
      return;
    }
    LOG(INFO) << "Get status for snapshot deletion for snapshot: " << snapshot_id_ << ", url: " << status_url;
    PollStatus(status_url, 10000,
               "Got status response from Azure for deletion of snapshot with id: " + snapshot_id_,
               "Snapshot deletion is in process for snapshot: " + snapshot_id_,
               [this](const StatusResponse& response) {
                 if (response.status() == "Succeeded") {
                   LOG(INFO) << "Snapshot deleted successfully.";
                   TracePrintf(false, "Snapshot deleted successfully.");
                   CleanupAndFinishOp();
                 } else if (response.status() == "Failed") {
                   FailOp(ErrorProto::kCloudInternalError, "Snapshot deletion failed: " + AnswerText(response));
                 } else {
                   FailOp(ErrorProto::kCloudInternalError,
                          StringPrintf("Unknown status for snapshot deletion for snapshot: %s, status: %s",
                                       snapshot_id_.c_str(), response.status().c_str()));
                 }
               },
               "Error in parsing response ", true);
  });
}

}  // namespace tarvex::pellix::cloud::azure
