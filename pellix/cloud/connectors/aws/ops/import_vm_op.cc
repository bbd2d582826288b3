#include "pellix/cloud/connectors/aws/ops/import_vm_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeImportImageTasksRequest.h"
#include "aws/ec2/model/DescribeImportImageTasksResponse.h"
#include "aws/ec2/model/ImageDiskContainer.h"
#include "aws/ec2/model/ImportImageRequest.h"
#include "aws/ec2/model/ImportImageResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/cancel_import_image_task_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vmimport_role_op.h"
#include "pellix/cloud/connectors/aws/ops/set_resources_tags_op.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int32(aws_connector_max_import_vm_retries, 20,
             "Maximum number of times to retry import vm operation in case of errors");
DEFINE_int32(aws_connector_max_import_vm_wait_retries, 2000,
             "Maximum number of times to retry import vm operation in case of errors");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

ImportVMOp::ImportVMOp(records::ImportVMParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(!params_.description.empty());
  CHECK(params_.snapshot_id.empty() ^ params_.disk_s3_key.empty());
  if (!params_.disk_s3_key.empty()) CHECK(!params_.disk_s3_bucket.empty());
  disk_format_ = GetNameForDiskFormat(params_.disk_format);
  if (params_.license_type == 0) license_type_ = "BYOL";
  vmimport_role_ = ConstructVMImportRoleName(params_.disk_s3_bucket);
  if (!params_.result) params_.result = std::make_shared<records::ImportVMResult>();
}

ImportVMOp::~ImportVMOp() = default;

void ImportVMOp::StartImpl() {
  Trace("StartImpl");
  records::CreateVMImportRoleParams role;
  role.base = SubBase(params_.base);
  role.region_name = params_.region_name;
  role.bucket_name = params_.disk_s3_bucket;
  role.role_name = vmimport_role_;
  auto op = std::make_shared<CreateVMImportRoleOp>(std::move(role));
  RunSubOp(op, [this, op] {
    if (op->error() == ErrorProto::kNoError) {
      ImportVM();
      return;
    }
    std::string detail = "Failed to create vmimport policy for the";
    detail += params_.disk_s3_bucket.empty() ? " default import role."
                                             : " bucket: " + params_.disk_s3_bucket;
    detail += " with error: " + std::to_string(op->error()) + op->error_detail();
    SetError(op->error(), std::move(detail));
    Finish();
  });
}

void ImportVMOp::ImportVM() {
  Trace("ImportVM");
  CHECK(!disk_format_.empty());
  Model::ImageDiskContainer container;
  container.SetDescription(params_.description);
  container.SetFormat(disk_format_);
  if (!params_.snapshot_id.empty()) {
    container.SetSnapshotId(params_.snapshot_id);
  } else {
    Model::UserBucket bucket;
    bucket.SetS3Bucket(params_.disk_s3_bucket);
    bucket.SetS3Key(params_.disk_s3_key);
    container.SetUserBucket(bucket);
  }
  Model::ImportImageRequest req;
  if (!params_.client_token.empty()) req.SetClientToken(params_.client_token);
  req.SetDescription(params_.description);
  req.SetLicenseType(license_type_);
  req.SetRoleName(vmimport_role_);
  req.AddDiskContainers(container);
  using Outcome = Model::ImportImageOutcome;
  ec2_client_->ImportImageAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          import_task_id_ = outcome.GetResult().GetImportTaskId();
          retry_count_ = 0;
          if (import_task_id_.empty()) {
            SetError(ErrorProto::kInvalidRequest,
                     StringPrintf("Error importing VM. Error: %s. Could not create import task id.",
                                  base::Error::ToString(ErrorProto::kInvalidRequest).c_str()));
            Finish();
            return;
          }
          const std::string text = StringPrintf("Import task started id %s.", import_task_id_.c_str());
          progress_reporter_(text);
          LOG(INFO) << text;
          Trace(text);
          WaitForImportCompletion();
          return;
        }
        const auto& error = outcome.GetError();
        const int32_t type = ConvertAWSErrorToPellixError(error);
        const std::string text = StringPrintf(
            "Error importing VM. AWS Error: %d, Error: %s msg: %s",
            static_cast<int>(error.GetErrorType()), base::Error::ToString(type).c_str(),
            error.GetMessage().c_str());
        LOG(ERROR) << text;
        Trace(text);
        if (type == ErrorProto::kRetry && ++retry_count_ <= FLAGS_aws_connector_max_import_vm_retries) {
          Trace(text + ". Retrying..");
          After(GetRetryDelayMsecs(retry_count_), [this] { ImportVM(); });
          return;
        }
        SetError(type, text);
        Finish();
      }),
      nullptr);
}

void ImportVMOp::RePoll() {
  ++retry_count_;
  After(FLAGS_aws_connector_retry_interval_msecs, [this] { WaitForImportCompletion(); });
}

void ImportVMOp::WaitForImportCompletion() {
  Model::DescribeImportImageTasksRequest req;
  req.AddImportTaskIds(import_task_id_);
  using Outcome = Model::DescribeImportImageTasksOutcome;
  ec2_client_->DescribeImportImageTasksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        const int32_t type =
            outcome.IsSuccess() ? ErrorProto::kNoError : ConvertAWSErrorToPellixError(outcome.GetError());
        if (type != ErrorProto::kNoError && type != ErrorProto::kRetry) {
          SetError(type, StringPrintf("Failed to find import task id. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()));
          Finish();
          return;
        }
        if (params_.cancellation_check_cb) {
          auto cancel = std::make_shared<bool>(false);
          params_.cancellation_check_cb(cancel);
          if (*cancel) {
            call_.SetError(ErrorProto::kCancel, "Cancellation requested");
            CancelImportImageTask();
            return;
          }
        }
        if (retry_count_ > FLAGS_aws_connector_max_import_vm_wait_retries) {
          call_.SetError(
              ErrorProto::kNonExistent,
              StringPrintf(
                  "Failed to import VM. Import taking too long. Retried status fetch: %d times",
                  retry_count_));
          CancelImportImageTask();
          return;
        }
        if (type == ErrorProto::kRetry) {
          progress_reporter_(
              StringPrintf("Import task in progress. Retrying. retry_count %d.", retry_count_));
          RePoll();
          return;
        }
        const auto& tasks = outcome.GetResult().GetImportImageTasks();
        if (tasks.size() != 1) {
          SetError(ErrorProto::kNonExistent, "Failed to fetch import state");
          Finish();
          return;
        }
        const Model::ImportImageTask& task = tasks[0];
        const std::string& status = task.GetStatus();
        if (status == "active" || status == "deleting") {
          progress_reporter_(StringPrintf(
              "Import task in progress: %s with status %s. Retrying. retry_count %d.",
              task.GetProgress().c_str(), task.GetStatusMessage().c_str(), retry_count_));
          RePoll();
          return;
        }
        if (status == "deleted") {
          SetError(ErrorProto::kInvalidRequest, "Failed to import VM. " + task.GetStatusMessage());
          Finish();
          return;
        }
        if (status != "completed" || task.GetSnapshotDetails().size() != 1 ||
            task.GetImageId().empty() || task.GetSnapshotDetails()[0].GetSnapshotId().empty()) {
          SetError(ErrorProto::kInvalidRequest,
                   "Failed to import VM. Import task " + import_task_id_ + " ended with status '" +
                       status + "' without one image and one snapshot");
          Finish();
          return;
        }
        progress_reporter_("Import task completed.");
        const std::string snapshot_id = task.GetSnapshotDetails()[0].GetSnapshotId();
        params_.result->snapshot_infos.push_back({snapshot_id});
        params_.result->image_id = task.GetImageId();
        if (!params_.image_name.empty() && !params_.tags.empty()) {
          SetImageAndSnapshotTags(task.GetImageId(), snapshot_id);
          return;
        }
        Finish();
      }),
      nullptr);
}

void ImportVMOp::CancelImportImageTask() {
  Trace("CancelImportImageTask");
  records::CancelImportImageTaskParams cancel;
  cancel.base = SubBase(params_.base);
  cancel.region_name = params_.region_name;
  cancel.import_image_task_id = import_task_id_;
  cancel.cancel_reason = call_.error() == ErrorProto::kCancel
                             ? "Cancellation requested by caller or an error occurred."
                             : "Cancelled by Tarvex as Import is taking too long.";
  auto op = std::make_shared<CancelImportImageTaskOp>(std::move(cancel));
  RunSubOp(op, [this, op] {
    if (op->error() == ErrorProto::kNoError) {
      progress_reporter_(StringPrintf("Image Import task %s successfully cancelled.",
                                      import_task_id_.c_str()));
    } else {
      const std::string text =
          StringPrintf("Failed to cancel import image task, error: %d, message: %s", op->error(),
                       op->error_detail().c_str());
      LOG(ERROR) << text;
      Trace(text);
      progress_reporter_(text);
    }
    Finish();
  });
}

void ImportVMOp::SetImageAndSnapshotTags(const std::string& image_id,
                                         const std::string& snapshot_id) {
  records::SetResourcesTagsParams tags;
  tags.base = SubBase(params_.base);
  tags.region_name = params_.region_name;
  tags.resource_ids = {image_id, snapshot_id};
  tags.tags = params_.tags;
  tags.tags.push_back({GetNameTagKey(), params_.image_name});
  auto op = std::make_shared<SetResourcesTagsOp>(std::move(tags));
  RunSubOp(op, [this, op, image_id] {
    if (op->error() == ErrorProto::kNoError) {
      progress_reporter_(StringPrintf("Successfully tagged created image %s", image_id.c_str()));
    } else {
      const std::string text =
          StringPrintf("Failed to set image tags for image %s, error: %d, message: %s",
                       image_id.c_str(), op->error(), op->error_detail().c_str());
      LOG(ERROR) << text;
      Trace(text);
      progress_reporter_(text);
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::aws
