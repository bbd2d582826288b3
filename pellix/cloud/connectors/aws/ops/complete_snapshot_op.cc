/*
 * Asks EBS to complete a snapshot and repeats the same request until the answer says it is
 * completed. A pending status and a failed call both go through RetryLater, while any other status
 * ends the operation at once as kInvalidState. The error is set before each retry, so it is what
 * remains when no attempt is left.
 */
#include "pellix/cloud/connectors/aws/ops/complete_snapshot_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ebs/EBSClient.h"
#include "aws/ebs/model/CompleteSnapshotRequest.h"
#include "aws/ebs/model/CompleteSnapshotResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EBS::Model;

// params.base is read for the base class before params is moved, so the body uses params_.
CompleteSnapshotOp::CompleteSnapshotOp(records::CompleteSnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ebs_client_ = GetEBSClient(params_.region_name);
  CHECK(ebs_client_);
}

CompleteSnapshotOp::~CompleteSnapshotOp() = default;

void CompleteSnapshotOp::StartImpl() {
  const std::string text =
      StringPrintf("snapshot_id: %s, changed_blocks_count: % ld", params_.snapshot_id.c_str(),
                   static_cast<long>(params_.changed_blocks_count));
  LOG(INFO) << text;
  Trace(text);
  CompleteSnapshot();
}

void CompleteSnapshotOp::CompleteSnapshot() {
  // Runs for every attempt, so the trace shows when each one began.
  TracePrintf(true, "CompleteSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
  Model::CompleteSnapshotRequest req;
  req.SetSnapshotId(params_.snapshot_id);
  // The SDK field is an int, so the count is narrowed here and must fit in one.
  req.SetChangedBlocksCount(static_cast<int>(params_.changed_blocks_count));
  using Outcome = Model::CompleteSnapshotOutcome;
  ebs_client_->CompleteSnapshotAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          switch (outcome.GetResult().GetStatus()) {
            case Model::Status::pending:
              // The call itself succeeded and brings no error of its own, so kRetry is set by hand
              // to mark the snapshot as unfinished.
              error_ = ErrorProto::kRetry;
              error_detail_ = "Snapshot is in pending state. Id: " + params_.snapshot_id;
              // Completion is polled by sending the whole request again; no separate status call
              // is made.
              if (!RetryLater("Retrying CompleteSnapshot", [this] { CompleteSnapshot(); })) {
                FinishOp();
              }
              return;
            case Model::Status::completed:
              LOG(INFO) << "Snapshot completed successfully. Id: " << params_.snapshot_id;
              FinishOp();
              return;
            // Neither pending nor completed: the snapshot is not expected to recover, so there is
            // no retry.
            default:
              SetError(ErrorProto::kInvalidState,
                       StringPrintf("Snapshot went in an error state. Error: %d",
                                    ErrorProto::kInvalidState));
              FinishOp();
              return;
          }
        }
        // Reached only when the call failed, since each case above returns.
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, StringPrintf("Error in CompleteSnapshot call. Error: %d msg: %s", type,
                                    outcome.GetError().GetMessage().c_str()));
        if (!RetryLater("Retrying CompleteSnapshot", [this] { CompleteSnapshot(); })) FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
