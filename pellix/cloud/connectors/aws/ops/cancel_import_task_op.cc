/*
 * Cancels an EC2 import task for the image and snapshot operations, which differ in the parameters
 * they pass and the word in the error text. The request is asynchronous, and its answer either
 * finishes the operation or schedules the same method again. A task that is not found finishes it
 * without an error.
 */
#include "pellix/cloud/connectors/aws/ops/cancel_import_task_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CancelImportTaskRequest.h"
#include "aws/ec2/model/CancelImportTaskResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

CancelImportTaskOp::CancelImportTaskOp(const records::AWSBaseParams& base,
                                       const std::string& region_name, std::string task_id,
                                       std::string cancel_reason, std::string what)
    : StorageOp(base),
      task_id_(std::move(task_id)),
      cancel_reason_(std::move(cancel_reason)),
      what_(std::move(what)) {
  // Tests the member, because the argument has been moved from. The region is not stored: it is
  // needed only to get the client.
  CHECK(!task_id_.empty());
  CHECK(!region_name.empty());
  ec2_client_ = GetEC2Client(region_name);
}

CancelImportTaskOp::~CancelImportTaskOp() = default;

void CancelImportTaskOp::StartImpl() { CancelImportTask(); }

void CancelImportTaskOp::CancelImportTask() {
  call_.KeepAlive();
  Model::CancelImportTaskRequest req;
  req.SetImportTaskId(task_id_);
  // The reason is optional, and the field stays unset when there is none.
  if (!cancel_reason_.empty()) req.SetCancelReason(cancel_reason_);
  using Outcome = Model::CancelImportTaskOutcome;
  ec2_client_->CancelImportTaskAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        // Must be tested before SetError, or a task that is already gone would end the operation
        // as failed. It also lets a repeated cancel succeed.
        if (type == ErrorProto::kNonExistent) {
          FinishOp();
          return;
        }
        SetError(type, StringPrintf("Error cancelling import %s task. Error: %d msg: %s",
                                    what_.c_str(), type,
                                    outcome.GetError().GetMessage().c_str()));
        // False means that no further attempt is coming, so the operation finishes with the error
        // set above.
        if (!RetryLater("Retrying CancelImportTask", [this] { CancelImportTask(); })) FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
