#include "pellix/cloud/connectors/aws/ops/set_s3_bucket_tags_op.h"

#include <glog/logging.h>

#include <unordered_set>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/GetBucketTaggingRequest.h"
#include "aws/s3/model/GetBucketTaggingResult.h"
#include "aws/s3/model/PutBucketTaggingRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

SetS3BucketTagsOp::SetS3BucketTagsOp(records::SetS3BucketTagsParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {
  s3_client_ = GetS3Client(params_.region_name);
}

SetS3BucketTagsOp::~SetS3BucketTagsOp() = default;

std::vector<records::Tag> SetS3BucketTagsOp::MergeTags(
    const std::vector<records::Tag>& current, const std::vector<records::Tag>& provided) {
  std::vector<records::Tag> merged;
  std::unordered_set<std::string> keys;
  for (const records::Tag& tag : current) {
    if (keys.count(tag.key)) {
      LOG(WARNING) << "Overwriting the value for S3 bucket tag with key: " << tag.key;
      continue;
    }
    if (keys.size() >= kMaxAwsTags) {
      LOG(WARNING) << MaxAwsTagsWarning();
      break;
    }
    keys.insert(tag.key);
    merged.push_back(tag);
  }
  for (records::Tag& tag : FilterAwsTags(provided, &keys)) merged.push_back(std::move(tag));
  return merged;
}

void SetS3BucketTagsOp::StartImpl() {
  if (params_.bucket_name.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "AWS S3 Bucket is not provided");
    Finish();
    return;
  }
  Aws::S3::Model::GetBucketTaggingRequest request;
  request.SetBucket(params_.bucket_name);
  using Outcome = Aws::S3::Model::GetBucketTaggingOutcome;
  s3_client_->GetBucketTaggingAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      for (const auto& tag : outcome.GetResult().GetTagSet()) {
        current_tags_.push_back({tag.GetKey(), tag.GetValue()});
      }
    } else if (outcome.GetError().GetExceptionName() != "NoSuchTagSet") {
      call_.SetError(ConvertAWSErrorToPellixError(outcome.GetError()),
                     "Error getting S3 bucket tags. Error: " + outcome.GetError().GetMessage());
      LOG(ERROR) << call_.error_detail();
      Finish();
      return;
    }
    SetS3BucketTags();
  }));
}

void SetS3BucketTagsOp::SetS3BucketTags() {
  VLOG(0) << "Setting tags to S3 bucket: " << params_.bucket_name;
  TracePrintf(false, "Setting tags to S3 bucket: %s", params_.bucket_name.c_str());
  Aws::S3::Model::Tagging tagging;
  Aws::Vector<Aws::S3::Model::Tag> tag_set;
  for (const records::Tag& tag : MergeTags(current_tags_, params_.tags)) {
    Aws::S3::Model::Tag t;
    t.SetKey(tag.key);
    t.SetValue(tag.value);
    tag_set.push_back(std::move(t));
  }
  tagging.SetTagSet(std::move(tag_set));
  Aws::S3::Model::PutBucketTaggingRequest request;
  request.SetBucket(params_.bucket_name);
  request.SetTagging(std::move(tagging));
  using Outcome = Aws::S3::Model::PutBucketTaggingOutcome;
  s3_client_->PutBucketTaggingAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      Finish();
      return;
    }
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail(
        StringPrintf("Error setting tags to S3 bucket. Error: %s msg: %s",
                     ErrorProto::Type_Name(static_cast<ErrorProto::Type>(call_.error())).c_str(),
                     outcome.GetError().GetMessage().c_str()));
    const std::string text = "Unable to set tags to S3 bucket: " + params_.bucket_name +
                             ", error: " + call_.error_detail();
    VLOG(0) << text;
    TracePrintf(false, "%s", text.c_str());
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying SetS3BucketTags", [this] { SetS3BucketTags(); });
  }));
}

}  // namespace tarvex::pellix::cloud::aws
