#include "pellix/cloud/connectors/aws/ops/get_export_task_status_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeExportTasksRequest.h"
#include "aws/ec2/model/DescribeExportTasksResponse.h"
#include "aws/s3/S3Client.h"
#include "aws/s3/model/HeadObjectRequest.h"
#include "aws/s3/model/HeadObjectResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using records::ExportTaskState;
namespace Model = Aws::EC2::Model;

GetExportTaskStatusOp::GetExportTaskStatusOp(records::GetExportTaskStatusParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  s3_client_ = GetS3Client(params_.region_name);
  if (!params_.result) params_.result = std::make_shared<records::GetExportTaskStatusResult>();
}

GetExportTaskStatusOp::~GetExportTaskStatusOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetExportTaskStatusOp::StartImpl() { FetchExportTask(); }

void GetExportTaskStatusOp::FetchExportTask() {
  Trace("FetchExportTask");
  Model::DescribeExportTasksRequest req;
  req.AddExportTaskIds(params_.export_task_id);
  using Outcome = Model::DescribeExportTasksOutcome;
  ec2_client_->DescribeExportTasksAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Failed to get export tasks. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying FetchExportTask...", [this] { FetchExportTask(); }, false);
          return;
        }
        const auto& tasks = outcome.GetResult().GetExportTasks();
        if (tasks.empty()) {
          SetError(ErrorProto::kNonExistent,
                   "Export task " + params_.export_task_id + " is not listed");
          FinishOp();
          return;
        }
        const Model::ExportTask& task = tasks[0];
        switch (task.GetState()) {
          case Model::ExportTaskState::active:
            params_.result->state = ExportTaskState::kExportTaskActive;
            FinishOp();
            return;
          case Model::ExportTaskState::cancelling:
            params_.result->state = ExportTaskState::kExportTaskCancelling;
            FinishOp();
            return;
          case Model::ExportTaskState::cancelled:
            params_.result->state = ExportTaskState::kExportTaskCancelled;
            FinishOp();
            return;
          case Model::ExportTaskState::completed: {
            params_.result->state = ExportTaskState::kExportTaskCompleted;
            params_.result->s3_key = task.GetExportToS3Task().GetS3Key();
            const std::string text =
                StringPrintf("Export task: %s completed, exported disk file: %s",
                             params_.export_task_id.c_str(), params_.result->s3_key.c_str());
            LOG(INFO) << text;
            Trace(text);
            progress_reporter_(text);
            GetDiskSize();
            return;
          }
          default:
            LOG(WARNING) << "Unknown export task state: " << static_cast<int>(task.GetState())
                         << " for export task: " << params_.export_task_id;
            call_.SetError(
                ErrorProto::kInvalidState,
                "Unknown export task state: " + std::to_string(static_cast<int>(task.GetState())) +
                    " for export task: " + params_.export_task_id);
            FinishOp();
            return;
        }
      }),
      nullptr);
}

void GetExportTaskStatusOp::GetDiskSize() {
  Trace("GetDiskSize");
  if (params_.s3_bucket.empty()) {
    FinishOp();
    return;
  }
  Aws::S3::Model::HeadObjectRequest req;
  req.SetBucket(params_.s3_bucket);
  req.SetKey(params_.result->s3_key);
  using Outcome = Aws::S3::Model::HeadObjectOutcome;
  s3_client_->HeadObjectAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          params_.result->disk_size = outcome.GetResult().GetContentLength();
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, StringPrintf("Failed to get the object size. Error: %d msg: %s", type,
                                    outcome.GetError().GetMessage().c_str()));
        call_.RetryOrFinish("Retrying GetDiskSize...", [this] { GetDiskSize(); }, false);
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
