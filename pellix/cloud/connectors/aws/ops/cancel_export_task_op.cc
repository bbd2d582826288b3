/*
 * Sends one EC2 request to cancel an export task and handles the answer asynchronously. Success is
 * logged, traced and finishes the operation. A failure is recorded as the operation's error, then
 * either a retry runs the same method again or the operation finishes with that error.
 */
#include "pellix/cloud/connectors/aws/ops/cancel_export_task_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CancelExportTaskRequest.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// The base class is initialized first, so params.base is read before params is moved from; the
// body must use params_ from then on.
CancelExportTaskOp::CancelExportTaskOp(records::CancelExportTaskParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  // An empty task id or region is a caller's mistake and aborts the process.
  CHECK(!params_.export_task_id.empty());
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

CancelExportTaskOp::~CancelExportTaskOp() = default;

void CancelExportTaskOp::StartImpl() { CancelExportTask(); }

void CancelExportTaskOp::CancelExportTask() {
  call_.KeepAlive();
  Model::CancelExportTaskRequest req;
  req.SetExportTaskId(params_.export_task_id);
  using Outcome = Model::CancelExportTaskOutcome;
  ec2_client_->CancelExportTaskAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          const std::string text = StringPrintf("Export task: %s has been cancelled successfully.",
                                                params_.export_task_id.c_str());
          LOG(INFO) << text;
          Trace(text);
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, StringPrintf("Error cancelling export task. Error: %d msg: %s", type,
                                    outcome.GetError().GetMessage().c_str()));
        // The error is set before this, so that it stands if no retry is scheduled. When
        // RetryLater returns true, the operation must stay open for the next attempt.
        if (!RetryLater("Retrying...", [this] { CancelExportTask(); }, false)) FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
