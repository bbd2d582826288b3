#include "pellix/cloud/connectors/aws/ops/create_s3_bucket_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/s3/S3Client.h"
#include "aws/s3/S3Errors.h"
#include "aws/s3/model/CreateBucketRequest.h"
#include "aws/s3/model/CreateBucketResult.h"
#include "aws/s3/model/GetBucketAclRequest.h"
#include "aws/s3/model/GetBucketAclResult.h"
#include "aws/s3/model/PutPublicAccessBlockRequest.h"
#include "open_util/base/string_util.h"

DEFINE_string(aws_default_region, "us-east-1",
              "Region which AWS considers to be its default region");
DEFINE_bool(pellix_aws_block_s3_bucket_public_access, false,
            "S3 bucket will be modified to become private when this flag is true.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

CreateS3BucketOp::CreateS3BucketOp(records::CreateS3BucketParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {
  s3_client_ = GetS3Client(params_.region_name);
}

CreateS3BucketOp::~CreateS3BucketOp() = default;

void CreateS3BucketOp::Log(const std::string& text) {
  VLOG(0) << text;
  TracePrintf(false, "%s", text.c_str());
}

void CreateS3BucketOp::StartImpl() {
  Aws::S3::Model::GetBucketAclRequest request;
  request.SetBucket(params_.bucket_name);
  using Outcome = Aws::S3::Model::GetBucketAclOutcome;
  s3_client_->GetBucketAclAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      Log("Bucket " + params_.bucket_name + " already exists.");
      MaybeBlockPublicAccessOnS3Bucket();
      return;
    }
    const auto& err = outcome.GetError();
    const ErrorProto::Type type = ConvertAWSErrorToPellixError(err);
    LOG(INFO) << "Failed to get bucket ACLs with error: " << ErrorProto::Type_Name(type)
              << ", msg: " << err.GetMessage() << ", bucket: " << params_.bucket_name
              << ", region: " << params_.region_name;
    CreateS3Bucket();
  }));
}

void CreateS3BucketOp::CreateS3Bucket() {
  Log("Creating bucket " + params_.bucket_name + " in region " + params_.region_name);
  Aws::S3::Model::CreateBucketRequest request;
  request.SetBucket(params_.bucket_name);
  Aws::S3::Model::CreateBucketConfiguration config;
  if (params_.region_name != FLAGS_aws_default_region) {
    config.SetLocationConstraint(
        Aws::S3::Model::BucketLocationConstraintMapper::GetBucketLocationConstraintForName(
            params_.region_name));
  }
  request.SetCreateBucketConfiguration(config);
  using Outcome = Aws::S3::Model::CreateBucketOutcome;
  s3_client_->CreateBucketAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      MaybeBlockPublicAccessOnS3Bucket();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    call_.set_error_detail(StringPrintf("Error creating S3 bucket. Error: %d msg: %s",
                                        call_.error(), err.GetMessage().c_str()));
    // A name held by another account is not our bucket: nothing of ours
    // may be written there.
    if (call_.error() == ErrorProto::kAlreadyExists &&
        err.GetErrorType() == Aws::S3::S3Errors::BUCKET_ALREADY_EXISTS) {
      call_.set_error_detail(call_.error_detail() + " (the bucket belongs to another account)");
      Log(call_.error_detail());
      LOG(ERROR) << call_.error_detail();
      Finish();
      return;
    }
    if (call_.error() == ErrorProto::kAlreadyExists) {
      Log("Bucket already exists");
      call_.ClearError();
      MaybeBlockPublicAccessOnS3Bucket();
      return;
    }
    Log(call_.error_detail());
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying CreateS3Bucket", [this] { CreateS3Bucket(); });
  }));
}

void CreateS3BucketOp::MaybeBlockPublicAccessOnS3Bucket() {
  if (!FLAGS_pellix_aws_block_s3_bucket_public_access) {
    Finish();
    return;
  }
  Log("Blocking public access on bucket " + params_.bucket_name + " in region " +
      params_.region_name);
  Aws::S3::Model::PutPublicAccessBlockRequest request;
  request.SetBucket(params_.bucket_name);
  Aws::S3::Model::PublicAccessBlockConfiguration config;
  config.SetBlockPublicAcls(true);
  config.SetIgnorePublicAcls(true);
  config.SetBlockPublicPolicy(true);
  config.SetRestrictPublicBuckets(true);
  request.SetPublicAccessBlockConfiguration(config);
  using Outcome = Aws::S3::Model::PutPublicAccessBlockOutcome;
  s3_client_->PutPublicAccessBlockAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          Finish();
          return;
        }
        const auto& err = outcome.GetError();
        call_.set_error(ConvertAWSErrorToPellixError(err));
        call_.set_error_detail(
            StringPrintf("Error blocking public access on the S3 bucket. Error: %d msg: %s",
                         call_.error(), err.GetMessage().c_str()));
        Log(call_.error_detail());
        LOG(ERROR) << call_.error_detail();
        if (call_.RetryLater("Retrying MaybeBlockPublicAccessOnS3Bucket",
                             [this] { MaybeBlockPublicAccessOnS3Bucket(); })) {
          return;
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
