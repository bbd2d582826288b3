#include "pellix/cloud/connectors/aws/ops/get_import_snapshot_task_status_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdlib>
#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeImportSnapshotTasksRequest.h"
#include "aws/ec2/model/DescribeImportSnapshotTasksResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int64(aws_connector_import_snapshot_wait_limit_secs, 12 * 3600,
             "Time in seconds after which the wait for a snapshot import task gives up; the "
             "task is kept.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using records::ImportSnapshotTaskStatus;
namespace Model = Aws::EC2::Model;

GetImportSnapshotTaskStatusOp::GetImportSnapshotTaskStatusOp(
    records::GetImportSnapshotTaskStatusParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  if (!params_.result) {
    params_.result = std::make_shared<records::GetImportSnapshotTaskStatusResult>();
  }
}

GetImportSnapshotTaskStatusOp::~GetImportSnapshotTaskStatusOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetImportSnapshotTaskStatusOp::StartImpl() { GetImportSnapshotTaskStatus(); }

void GetImportSnapshotTaskStatusOp::GetImportSnapshotTaskStatus() {
  call_.KeepAlive();
  CHECK(!params_.import_snapshot_task_id.empty());
  Model::DescribeImportSnapshotTasksRequest req;
  req.AddImportTaskIds(params_.import_snapshot_task_id);
  using Outcome = Model::DescribeImportSnapshotTasksOutcome;
  ec2_client_->DescribeImportSnapshotTasksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        const std::string& id = params_.import_snapshot_task_id;
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type,
                   StringPrintf("Error completing import snapshot task. Error: %d msg: %s", type,
                                outcome.GetError().GetMessage().c_str()),
                   false);
          call_.RetryOrFinish("Retrying...", [this] { GetImportSnapshotTaskStatus(); }, false);
          return;
        }
        call_.ResetRetries();
        const auto& tasks = outcome.GetResult().GetImportSnapshotTasks();
        if (tasks.size() != 1) {
          SetError(ErrorProto::kNonExistent,
                   StringPrintf("Expected one import snapshot task %s, AWS listed %zu", id.c_str(),
                                tasks.size()));
          FinishOp();
          return;
        }
        const auto& detail = tasks[0].GetSnapshotTaskDetail();
        const ImportSnapshotTaskStatus status =
            GetImportSnapshotTaskStatusForName(detail.GetStatus());
        const int32_t progress = static_cast<int32_t>(std::atoi(detail.GetProgress().c_str()));
        switch (status) {
          case ImportSnapshotTaskStatus::kCompleted:
            params_.result->snapshot_id = detail.GetSnapshotId();
            params_.result->status = status;
            params_.result->progress_pct = 100;
            LOG(INFO) << "Import task " << id << " complete. Snapshot id: "
                      << detail.GetSnapshotId() << " imported from S3 bucket in "
                      << NowUsecs() - creation_usecs() << " usecs.";
            FinishOp();
            return;
          case ImportSnapshotTaskStatus::kActive: {
            LOG(INFO) << "Task " << id << " is " << detail.GetProgress() << " percent completed.";
            if (!params_.wait_for_completion) {
              params_.result->status = status;
              params_.result->progress_pct = progress;
              FinishOp();
              return;
            }
            if (WaitTimedOut(creation_usecs(), FLAGS_aws_connector_import_snapshot_wait_limit_secs,
                             "import snapshot task " + id)) {
              FinishOp();
              return;
            }
            const int64_t delay = GetRetryDelayMsecs(progress, creation_usecs());
            LOG(INFO) << "Retrying in " << delay / 1000 << " seconds";
            After(delay, [this] { GetImportSnapshotTaskStatus(); });
            return;
          }
          case ImportSnapshotTaskStatus::kDeleting:
          case ImportSnapshotTaskStatus::kDeleted:
            params_.result->status = status;
            FinishOp();
            return;
          default:
            SetError(ErrorProto::kCloudInternalError,
                     StringPrintf("Error completing import snapshot task. Error: %d msg: %s",
                                  ErrorProto::kCloudInternalError,
                                  detail.GetStatusMessage().c_str()));
            FinishOp();
            return;
        }
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
