#include "pellix/cloud/connectors/aws/ops/create_object_op.h"

#include <glog/logging.h>

#include <sstream>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/PutObjectRequest.h"
#include "aws/s3/model/PutObjectResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

CreateObjectOp::CreateObjectOp(records::CreateObjectParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {}

CreateObjectOp::~CreateObjectOp() = default;

void CreateObjectOp::StartImpl() { CreateObject(); }

void CreateObjectOp::CreateObject() {
  const char* missing = nullptr;
  if (params_.region_name.empty()) {
    missing = "AWS region is not provided";
  } else if (params_.bucket_name.empty()) {
    missing = "Bucket name is not provided";
  } else if (params_.object_key.empty()) {
    missing = "Object key is not provided";
  } else if (params_.object_content.empty()) {
    missing = "Object content is empty";
  }
  if (missing) {
    call_.SetError(ErrorProto::kInvalidRequest, missing);
    Finish();
    return;
  }

  s3_client_ = GetS3Client(params_.region_name);
  VLOG(1) << "Uploading string content to S3 bucket " << params_.bucket_name << " at key "
          << params_.object_key << " in region " << params_.region_name;
  Aws::S3::Model::PutObjectRequest request;
  request.SetBucket(params_.bucket_name);
  request.SetKey(params_.object_key);
  request.SetBody(std::make_shared<std::stringstream>(
      params_.object_content, std::ios_base::in | std::ios_base::out));
  using Outcome = Aws::S3::Model::PutObjectOutcome;
  s3_client_->PutObjectAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      VLOG(1) << "Successfully created object in S3 bucket.";
      Finish();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    call_.set_error_detail(
        StringPrintf("Create Object in S3 bucket %s failed. Error: %d ExceptionName: %s msg: %s",
                     params_.bucket_name.c_str(), call_.error(), err.GetExceptionName().c_str(),
                     err.GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
