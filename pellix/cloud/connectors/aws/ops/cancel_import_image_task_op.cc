#include "pellix/cloud/connectors/aws/ops/cancel_import_image_task_op.h"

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

CancelImportImageTaskOp::CancelImportImageTaskOp(records::CancelImportImageTaskParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.import_image_task_id.empty());
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

CancelImportImageTaskOp::~CancelImportImageTaskOp() = default;

void CancelImportImageTaskOp::StartImpl() { CancelImportTask(); }

void CancelImportImageTaskOp::CancelImportTask() {
  MaybeRefreshOperationId(30, false);
  Model::CancelImportTaskRequest req;
  req.SetImportTaskId(params_.import_image_task_id);
  if (!params_.cancel_reason.empty()) req.SetCancelReason(params_.cancel_reason);
  using Outcome = Model::CancelImportTaskOutcome;
  ec2_client_->CancelImportTaskAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        if (type == ErrorProto::kNonExistent) {
          FinishOp();
          return;
        }
        SetError(type, StringPrintf("Error cancelling import image task. Error: %d msg: %s", type,
                                    outcome.GetError().GetMessage().c_str()));
        if (!RetryLater("Retrying CancelImportTask", [this] { CancelImportTask(); })) FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
