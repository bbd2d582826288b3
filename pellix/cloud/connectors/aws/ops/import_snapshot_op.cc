#include "pellix/cloud/connectors/aws/ops/import_snapshot_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/ImportSnapshotRequest.h"
#include "aws/ec2/model/ImportSnapshotResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/create_vmimport_role_op.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

ImportSnapshotOp::ImportSnapshotOp(records::ImportSnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  vmimport_role_ = ConstructVMImportRoleName(params_.s3_bucket);
}

ImportSnapshotOp::~ImportSnapshotOp() = default;

void ImportSnapshotOp::StartImpl() {
  Trace("StartImpl");
  records::CreateVMImportRoleParams role;
  role.base = SubBase(params_.base);
  role.region_name = params_.region_name;
  role.bucket_name = params_.s3_bucket;
  role.role_name = vmimport_role_;
  auto op = std::make_shared<CreateVMImportRoleOp>(std::move(role));
  RunSubOp(op, [this, op] {
    if (op->error() == ErrorProto::kNoError) {
      ImportSnapshot();
      return;
    }
    call_.SetError(op->error(),
                   StringPrintf("Failed to create vmimport policy for the bucket: %s, error: %s",
                                params_.s3_bucket.c_str(), op->error_detail().c_str()));
    Finish();
  });
}

void ImportSnapshotOp::ImportSnapshot() {
  auto client = GetEC2Client(params_.region_name);
  CHECK(!params_.s3_bucket.empty());
  CHECK(!params_.s3_key.empty());
  CHECK(!params_.client_token.empty());
  Model::UserBucket bucket;
  bucket.SetS3Bucket(params_.s3_bucket);
  bucket.SetS3Key(params_.s3_key);
  Model::SnapshotDiskContainer container;
  container.SetUserBucket(bucket);
  const std::string format = GetNameForDiskFormat(params_.disk_format);
  if (!format.empty()) container.SetFormat(format);
  Model::ImportSnapshotRequest req;
  req.SetDiskContainer(container);
  req.SetClientToken(params_.client_token);
  req.SetRoleName(vmimport_role_);
  if (params_.should_encrypt) {
    req.SetEncrypted(true);
    req.SetKmsKeyId(params_.kms_key_id);
  }
  using Outcome = Model::ImportSnapshotOutcome;
  client->ImportSnapshotAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          if (!params_.result) params_.result = std::make_shared<std::string>();
          *params_.result = outcome.GetResult().GetImportTaskId();
          LOG(INFO) << "Import snapshot task created with task id: " << *params_.result;
          Finish();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        std::string detail =
            StringPrintf("Error importing snapshot from S3 bucket. Error: %d msg: %s", type,
                         outcome.GetError().GetMessage().c_str());
        const std::string console = "https://" + params_.region_name + ".console.aws.amazon.com";
        if (type == ErrorProto::kInvalidRequest && params_.should_encrypt) {
          detail += " Please create a CMK with alias " + params_.kms_key_id + " at " + console +
                    "/kms/home#/kms/keys/create";
        }
        SetError(type, detail, false);
        if (type == ErrorProto::kResourceCountLimitExceeded) {
          call_.set_error_detail(call_.error_detail() +
                                 " Please Increase Concurrent task limit for ImportImage, "
                                 "ImportSnapshot, and ExportImage at " +
                                 console + "/servicequotas/home/services/vmimportexport/quotas");
          Finish();
          return;
        }
        const bool granted = ShouldRetry();
        if (!granted && type != ErrorProto::kCloudResourceLimitExceeded) {
          Finish();
          return;
        }
        progress_reporter_("Retrying...");
        if (!granted) {
          // AWS's limit of running imports: wait for one to end, without bound.
          call_.ClearError();
          After(FLAGS_aws_connector_retry_interval_msecs, [this] { ImportSnapshot(); });
          return;
        }
        After(call_.BackoffMsecs(), [this] { ImportSnapshot(); });
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
