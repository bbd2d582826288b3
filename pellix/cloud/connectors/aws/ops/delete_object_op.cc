#include "pellix/cloud/connectors/aws/ops/delete_object_op.h"

#include <glog/logging.h>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/DeleteObjectRequest.h"
#include "aws/s3/model/DeleteObjectResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

DeleteObjectOp::DeleteObjectOp(records::DeleteObjectParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {}

DeleteObjectOp::~DeleteObjectOp() = default;

void DeleteObjectOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  const char* missing = nullptr;
  if (params_.region_name.empty()) {
    missing = "AWS region is not provided";
  } else if (params_.bucket_name.empty()) {
    missing = "Bucket name is not provided";
  } else if (params_.object_key.empty()) {
    missing = "Object key is not provided";
  }
  if (missing) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = missing;
    Finish();
    return;
  }

  s3_client_ = GetS3Client(params_.region_name);
  Aws::S3::Model::DeleteObjectRequest request;
  request.SetBucket(params_.bucket_name);
  request.SetKey(params_.object_key);
  using Outcome = Aws::S3::Model::DeleteObjectOutcome;
  s3_client_->DeleteObjectAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      Finish();
      return;
    }
    const auto& err = outcome.GetError();
    const ErrorProto::Type type = ConvertAWSErrorToPellixError(err);
    if (type == ErrorProto::kNonExistent) {
      LOG(WARNING) << "Object key: " << params_.object_key << " not found";
      Finish();
      return;
    }
    error_ = type;
    error_detail_ = StringPrintf("Failed to delete the object: %s. Error: %d msg: %s",
                                 params_.object_key.c_str(), error_, err.GetMessage().c_str());
    LOG(ERROR) << error_detail_;
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
