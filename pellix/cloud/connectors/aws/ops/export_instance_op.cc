#include "pellix/cloud/connectors/aws/ops/export_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cctype>
#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/EC2Errors.h"
#include "aws/ec2/model/CreateInstanceExportTaskRequest.h"
#include "aws/ec2/model/CreateInstanceExportTaskResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/update_bucket_acl_op.h"

DEFINE_bool(pellix_aws_connector_check_if_exported_before, true,
            "If true, checks if the instance was already exported before.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using records::DiskFormat;
namespace Model = Aws::EC2::Model;

ExportInstanceOp::ExportInstanceOp(records::ExportInstanceParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
}

ExportInstanceOp::~ExportInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string ExportInstanceOp::ExistingExportTaskId(const std::string& message) {
  static const std::string kPrefix = "export-i-";
  const size_t start = message.find(kPrefix);
  if (start == std::string::npos) return "";
  size_t end = start + kPrefix.size();
  while (end < message.size() && std::isalnum(static_cast<unsigned char>(message[end]))) ++end;
  // An id that runs to the end of the message may have been cut off.
  if (end == message.size() || end == start + kPrefix.size()) return "";
  return message.substr(start, end - start);
}

ErrorProto::Type ExportInstanceOp::ValidateRequest() const {
  const std::string& id = params_.instance_id;
  if (id.empty()) {
    LOG(ERROR) << "Instance id is not provided with the export request";
    return ErrorProto::kInvalidRequest;
  }
  if (params_.s3_bucket.empty() || params_.s3_prefix.empty()) {
    LOG(ERROR) << "S3 bucket and prefix details must be provided with the "
               << "export request, instance id: " << id;
    return ErrorProto::kInvalidRequest;
  }
  if (params_.environment_type != records::EnvironmentType::kVmware) {
    LOG(ERROR) << "Unsupported environment type: " << static_cast<int>(params_.environment_type)
               << ", export is supported only for Vmware environment" << ". Instance id: " << id;
    return ErrorProto::kInvalidRequest;
  }
  if (params_.disk_format != DiskFormat::kVmdk && params_.disk_format != DiskFormat::kVhd) {
    LOG(ERROR) << "Unsupported disk format: " << static_cast<int>(params_.disk_format)
               << ", only VMDK and VHD formats are supported" << ". Instance id: " << id;
    return ErrorProto::kInvalidRequest;
  }
  if (!params_.result) {
    LOG(ERROR) << "Result parameter is not set in the export request. " << "Instance: " << id;
    return ErrorProto::kInvalidRequest;
  }
  return ErrorProto::kNoError;
}

void ExportInstanceOp::StartImpl() {
  call_.set_error(ValidateRequest());
  if (call_.error() != ErrorProto::kNoError) {
    FinishOp();
    return;
  }
  UpdateBucketAcl();
}

void ExportInstanceOp::UpdateBucketAcl() {
  Trace("UpdateBucketAcl");
  records::UpdateBucketAclParams acl;
  acl.base = SubBase(params_.base);
  acl.region_name = params_.region_name;
  acl.bucket_name = params_.s3_bucket;
  auto op = std::make_shared<UpdateBucketAclOp>(std::move(acl));
  RunSubOp(op, [this, op] {
    if (op->error() != ErrorProto::kNoError) {
      call_.SetError(op->error(), StringPrintf("Failed to update permissions of the bucket: %s",
                                               params_.s3_bucket.c_str()));
      FinishOp();
      return;
    }
    ExportInstance();
  });
}

void ExportInstanceOp::ExportInstance() {
  Trace("ExportInstance");
  Model::CreateInstanceExportTaskRequest req;
  req.SetInstanceId(params_.instance_id);
  if (!params_.description.empty()) req.SetDescription(params_.description);
  Model::ExportToS3TaskSpecification spec;
  CHECK(params_.disk_format == DiskFormat::kVmdk || params_.disk_format == DiskFormat::kVhd);
  spec.SetDiskImageFormat(params_.disk_format == DiskFormat::kVmdk ? Model::DiskImageFormat::VMDK
                                                                   : Model::DiskImageFormat::VHD);
  spec.SetS3Bucket(params_.s3_bucket);
  spec.SetS3Prefix(params_.s3_prefix);
  req.SetExportToS3Task(spec);
  req.SetTargetEnvironment(Model::ExportEnvironment::vmware);
  progress_reporter_(StringPrintf("Issuing create export task for instance: %s",
                                  params_.instance_id.c_str()));
  using Outcome = Model::CreateInstanceExportTaskOutcome;
  ec2_client_->CreateInstanceExportTaskAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        const std::string no_id = "Error exporting instance: " + params_.instance_id +
                                  ". Error: " +
                                  base::Error::ToString(ErrorProto::kCloudInternalError) +
                                  " Could not create export task id.";
        if (outcome.IsSuccess()) {
          const std::string id = outcome.GetResult().GetExportTask().GetExportTaskId();
          if (id.empty()) {
            call_.set_error(ErrorProto::kCloudInternalError);
            LOG(ERROR) << no_id;
            FinishOp();
            return;
          }
          progress_reporter_(StringPrintf("Export task created with id %s", id.c_str()));
          *params_.result = id;
          FinishOp();
          return;
        }
        const auto& error = outcome.GetError();
        if (static_cast<int>(error.GetErrorType()) ==
            static_cast<int>(Aws::EC2::EC2Errors::VOLUME_LIMIT_EXCEEDED)) {
          const std::string& message = error.GetMessage();
          const size_t at = message.find("export-i-");
          const std::string id = ExistingExportTaskId(message);
          if (!id.empty()) {
            progress_reporter_(StringPrintf("Export task already exists with id %s", id.c_str()));
            *params_.result = id;
            FinishOp();
            return;
          }
          if (at != std::string::npos && at + 9 < message.size() &&
              !std::isalnum(static_cast<unsigned char>(message[at + 9]))) {
            call_.set_error(ErrorProto::kCloudInternalError);
            LOG(ERROR) << no_id;
            FinishOp();
            return;
          }
        }
        const int32_t type = ConvertAWSErrorToPellixError(error);
        SetError(type,
                 StringPrintf("Error exporting instance: %s. Error: %d msg: %s",
                              params_.instance_id.c_str(), type, error.GetMessage().c_str()),
                 false);
        call_.RetryOrFinish("Retrying ExportInstance", [this] { ExportInstance(); });
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
