/*
 * Ends the access granted to a snapshot or managed disk by a POST to its endGetAccess action. A
 * permission error or a 200 finishes the op straight away. Any other answer has to name a status
 * URL in its Azure-Asyncoperation header, and PollStatus then hands the outcome to a handler that
 * ends the op in each of its branches.
 */
#include "pellix/cloud/connectors/azure/ops/revoke_access_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

// The base class is initialised first, so it reads its two fields before params is moved from.
RevokeAccessOp::RevokeAccessOp(AzureConnectorInterface::ManagedSnapshotParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {}

void RevokeAccessOp::StartImpl() {
  if (!CheckNames({{&params_.snapshot_id, "snapshot"}, {&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Revoke access to snapshot: " << params_.snapshot_id;
  TracePrintf(false, "Revoke access to snapshot: %s", params_.snapshot_id.c_str());
  Call call;
  call.method = util::net::kPost;
  // is_managed_disk changes the collection in the path; the log and error texts say "snapshot" for
  // a disk too.
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/" +
                        (params_.is_managed_disk ? "disks/" : "snapshots/") + params_.snapshot_id +
                        "/endGetAccess",
                    ApiVersion("2019-03-01", "2019-07-01"));
  call.log_line = "Revoking access to snapshot using url: " + call.url;
  call.body = [] { return std::string(); };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response from Azure to revoke access to snapshot: " + params_.snapshot_id);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (Status(rpc) == 200) {
      CleanupAndFinishOp();
      return;
    }
    const std::string status_url = Header(rpc, "Azure-Asyncoperation");
    if (status_url.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.");
      return;
    }
    LOG(INFO) << "Initiating revoke access status request with url: " << status_url;
    PollStatus(status_url, 5000,
               "Got response from Azure for status of revoke access for snapshot: " + params_.snapshot_id,
               "Revoke access is in process for snapshot: " + params_.snapshot_id,
               [this](const StatusResponse& response) {
                 if (response.status() == "Succeeded") {
                   LOG(INFO) << "Revoked access successfully.";
                   TracePrintf(false, "Revoked access successfully.");
                   CleanupAndFinishOp();
                 } else if (response.status() == "Failed") {
                   // Set before the log line, which prints error_detail_. SetError does not end
                   // the op, hence the separate finish below.
                   SetError(ErrorProto::kCloudInternalError, "Revoke access failed: " + AnswerText(response));
                   LOG(ERROR) << error_detail_;
                   CleanupAndFinishOp();
                 } else {
                   // Reached by any status besides the two above: "Canceled", for instance, is
                   // reported as unknown, with the snapshot's name and that word.
                   FailOp(ErrorProto::kCloudInternalError,
                          StringPrintf("Unknown status for revoke access for snapshot: %s, status: %s",
                                       params_.snapshot_id.c_str(), response.status().c_str()));
                 }
               });
  });
}

}  // namespace tarvex::pellix::cloud::azure
