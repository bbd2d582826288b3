// The code of the EBS call rows (ebs_calls.yaml) that a row cannot declare.

#include <glog/logging.h>

#include <string>

#include "aws/ebs/model/CompleteSnapshotRequest.h"
#include "aws/ebs/model/CompleteSnapshotResult.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/complete_snapshot_op.h"

namespace tarvex::pellix::cloud::aws {

void CompleteSnapshotOp::LogStart() {
  const std::string text =
      StringPrintf("snapshot_id: %s, changed_blocks_count: % ld", params_.snapshot_id.c_str(),
                   static_cast<long>(params_.changed_blocks_count));
  LOG(INFO) << text;
  Trace(text);
}

// Every attempt is traced with the time it starts.
void CompleteSnapshotOp::TraceAttempt(Aws::EBS::Model::CompleteSnapshotRequest& req) {
  TracePrintf(true, "CompleteSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
}

// Pending is asked again within the retry budget; completed is done; any
// other state fails with kInvalidState.
void CompleteSnapshotOp::JudgeStatus(const Aws::EBS::Model::CompleteSnapshotResult& r) {
  using base::ErrorProto;
  switch (r.GetStatus()) {
    case Aws::EBS::Model::Status::pending:
      call_.SetError(ErrorProto::kRetry,
                     "Snapshot is in pending state. Id: " + params_.snapshot_id);
      call_.RetryOrFinish("Retrying CompleteSnapshot", [this] { CompleteSnapshot(); });
      return;
    case Aws::EBS::Model::Status::completed:
      LOG(INFO) << "Snapshot completed successfully. Id: " << params_.snapshot_id;
      FinishOp();
      return;
    default:
      SetError(ErrorProto::kInvalidState,
               StringPrintf("Snapshot went in an error state. Error: %d", ErrorProto::kInvalidState));
      FinishOp();
      return;
  }
}

}  // namespace tarvex::pellix::cloud::aws
