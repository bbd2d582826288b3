/*
 * Reads one managed snapshot and finishes once its provisioning state has settled. StartImpl
 * checks the names once, then GetSnapshotInfo sends a GET and chooses by the state: Succeeded and
 * Failed end the op, while Creating and Updating make it call itself again through After. The
 * reads parse into the same result_, so a caller should look at it only after the op has ended.
 */
#include "pellix/cloud/connectors/azure/ops/get_snapshot_info_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

// Widened to 64 bits before the shift, so that sizes in bytes fit: 4 GiB is 4294967296, more than
// 32 bits hold.
constexpr int64_t kGiB = int64_t{1} << 30;

}  // namespace

GetSnapshotInfoOp::GetSnapshotInfoOp(AzureConnectorInterface::ManagedSnapshotParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      snapshot_id_(std::move(params.snapshot_id)) {}

void GetSnapshotInfoOp::StartImpl() {
  if (!CheckNames({{&snapshot_id_, "snapshot"}, {&resource_group_, "resource group"}})) return;
  GetSnapshotInfo();
}

void GetSnapshotInfoOp::GetSnapshotInfo() {
  // Tested before each read, the repeated ones included, which is what bounds the loop made by
  // After below.
  if (PastWaitLimit("Creation of snapshot " + snapshot_id_)) return;
  Call call;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/snapshots/" +
                        snapshot_id_,
                    ApiVersion("2019-03-01", "2019-07-01"));
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating create snapshot status request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for GetSnapshotInfo request for snapshot: " + snapshot_id_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
      LOG(ERROR) << "Error in parsing snapshot info: " << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    // An answer without a state counts as a failed creation, not as one in progress, so it is not
    // read again.
    if (!result_->has_properties() || !result_->properties().has_provisioning_state()) {
      LOG(INFO) << "Snapshot creation failed for snapshot: " << snapshot_id_;
      TracePrintf(false, "Snapshot creation failed for snapshot: %s", snapshot_id_.c_str());
      SetError(ErrorProto::kCloudInternalError, "Creation of snapshot failed: " + AnswerText(*result_));
      CleanupAndFinishOp();
      return;
    }
    // Refers into result_, so it holds only until the next read parses into that message.
    const std::string& state = result_->properties().provisioning_state();
    if (state == "Succeeded") {
      LOG(INFO) << "Snapshot created for snapshot id: " << snapshot_id_;
      TracePrintf(false, "Snapshot created for snapshot id: %s", snapshot_id_.c_str());
      // A size given in bytes is kept as it is; otherwise it is worked out from the GiB field, so
      // 32 becomes 34359738368.
      auto* props = result_->mutable_properties();
#pragma GCC diagnostic push
// Deprecated field: older answers carry only the size in GiB.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      if (!props->has_disk_size_bytes()) props->set_disk_size_bytes(props->disk_size_gb() * kGiB);
#pragma GCC diagnostic pop
      CleanupAndFinishOp();
    } else if (state == "Failed") {
      FailOp(ErrorProto::kCloudInternalError, "Creation of snapshot failed for snapshot id: " +
                                                  snapshot_id_ + " response: " + AnswerText(*result_));
    } else if (state == "Creating" || state == "Updating") {
      LOG(INFO) << "Snapshot creation is in process for snapshot id: " << snapshot_id_;
      // Starts a fresh read after the delay; this callback returns at once and the op stays open.
      After(FLAGS_azure_pellix_connector_max_retry_interval_msecs, [this] { GetSnapshotInfo(); });
    } else {
      FailOp(ErrorProto::kCloudInternalError,
             StringPrintf("Unknown status for snapshot creation for snapshot id: %s, status: %s",
                          snapshot_id_.c_str(), state.c_str()));
    }
  });
}

}  // namespace tarvex::pellix::cloud::azure
