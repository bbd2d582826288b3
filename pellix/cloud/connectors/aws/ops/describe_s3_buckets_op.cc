#include "pellix/cloud/connectors/aws/ops/describe_s3_buckets_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/GetBucketLocationRequest.h"
#include "aws/s3/model/GetBucketLocationResult.h"
#include "aws/s3/model/GetBucketOwnershipControlsRequest.h"
#include "aws/s3/model/GetBucketOwnershipControlsResult.h"
#include "aws/s3/model/GetBucketTaggingRequest.h"
#include "aws/s3/model/GetBucketTaggingResult.h"
#include "aws/s3/model/GetBucketVersioningRequest.h"
#include "aws/s3/model/GetBucketVersioningResult.h"
#include "aws/s3/model/ListBucketsRequest.h"
#include "aws/s3/model/ListBucketsResult.h"
#include "open_util/base/string_util.h"
#include "open_util/thread/closure_util.h"

DEFINE_int32(pellix_aws_s3_describe_buckets_concurrent_requests_size, 64,
             "Max number of concurrent requests for feteching bucket info");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using Aws::S3::S3Errors;
namespace Model = Aws::S3::Model;

DescribeS3BucketsOp::DescribeS3BucketsOp(records::DescribeS3BucketsParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {
  s3_client_ = GetS3Client(params_.region_name);
}

DescribeS3BucketsOp::~DescribeS3BucketsOp() = default;

morvane::s3::Entity* DescribeS3BucketsOp::entity(int64_t index) {
  return params_.result->mutable_s3_bucket_info_vec(static_cast<int>(index))->mutable_entity_proto();
}

const std::string& DescribeS3BucketsOp::bucket(int64_t index) {
  return params_.result->s3_bucket_info_vec(static_cast<int>(index)).entity_proto().name();
}

void DescribeS3BucketsOp::StartImpl() { DescribeS3Buckets(); }

void DescribeS3BucketsOp::DescribeS3Buckets() {
  LOG(INFO) << "DescribeS3Buckets";
  TracePrintf(false, "DescribeS3Buckets");
  using Outcome = Model::ListBucketsOutcome;
  s3_client_->ListBucketsAsync(
      Model::ListBucketsRequest(), OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          for (const auto& b : outcome.GetResult().GetBuckets()) {
            auto* e = params_.result->add_s3_bucket_info_vec()->mutable_entity_proto();
            e->set_name(b.GetName());
            e->set_create_time_msecs(b.GetCreationDate().Millis());
          }
          MaybePopulateRegionInfoHelper();
          return;
        }
        call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
        call_.set_error_detail(StringPrintf("Fetching S3 buckets failed with error: %d msg: %s",
                                            call_.error(),
                                            outcome.GetError().GetMessage().c_str()));
        LOG(ERROR) << call_.error_detail();
        TracePrintf(false, "%s", call_.error_detail().c_str());
        call_.RetryOrFinish("Retrying DescribeS3Buckets", [this] { DescribeS3Buckets(); });
      }));
}

void DescribeS3BucketsOp::MaybePopulateRegionInfoHelper() {
  LOG(INFO) << "MaybePopulateRegionInfoHelper";
  TracePrintf(false, "MaybePopulateRegionInfoHelper");
  const int64_t n = params_.result->s3_bucket_info_vec_size();
  if (n == 0) {
    Finish();
    return;
  }
  // A value below 1 would start no chain and never finish.
  const int64_t c = std::max(1, FLAGS_pellix_aws_s3_describe_buckets_concurrent_requests_size);
  barrier_ = thread::ClosureUtil::CreateBarrierClosure(static_cast<int>(n), [this] { Finish(); });
  // The barrier may finish the op, which may then be freed: count down last.
  bucket_done_ = [this, c, n](int64_t k) {
    if (k + c < n) MaybePopulateRegionInfo(k + c, 0);
    barrier_();
  };
  LOG(INFO) << "Fetching info of " << FLAGS_pellix_aws_s3_describe_buckets_concurrent_requests_size
            << " buckets in parallel from " << n << " total number of buckets.";
  for (int64_t i = 0; i < std::min(c, n); ++i) {
    runner_->Add(Wrap([this, i] { MaybePopulateRegionInfo(i, 0); }));
  }
}

bool DescribeS3BucketsOp::BeginStep(const char* name, int attempt) {
  LOG(INFO) << name;
  TracePrintf(false, "%s", name);
  if (attempt == 0) {
    if (call_.error() != ErrorProto::kNoError) return false;
    ++pending_;
  }
  call_.KeepAlive();
  return true;
}

void DescribeS3BucketsOp::EndStep(const std::function<void()>& next) {
  const int64_t left = --pending_;
  if (call_.error() == ErrorProto::kNoError) {
    next();
    return;
  }
  if (left == 0) Finish();
}

template <typename Error>
void DescribeS3BucketsOp::FailStep(const Error& error, const char* format, int64_t index,
                                   int attempt, const char* retry_text,
                                   std::function<void()> again) {
  const ErrorProto::Type type = ConvertAWSErrorToPellixError(error);
  const std::string detail =
      StringPrintf(format, bucket(index).c_str(), ErrorProto::Type_Name(type).c_str(),
                   error.GetMessage().c_str());
  LOG(ERROR) << detail;
  if (ShouldRetry(type, attempt + 1)) {
    TracePrintf(false, "%s", retry_text);
    runner_->Add(Wrap(std::move(again)), static_cast<int>(GetRetryDelayMsecs(attempt + 1)));
    return;
  }
  call_.SetError(type, detail);
  const int64_t left = --pending_;
  if (left == 0) Finish();
}

void DescribeS3BucketsOp::MaybePopulateRegionInfo(int64_t index, int attempt) {
  if (!BeginStep("MaybePopulateRegionInfo", attempt)) return;
  Model::GetBucketLocationRequest request;
  request.SetBucket(bucket(index));
  using Outcome = Model::GetBucketLocationOutcome;
  s3_client_->GetBucketLocationAsync(
      request, OnRunner<Outcome>([this, index, attempt](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          std::string region =
              Model::BucketLocationConstraintMapper::GetNameForBucketLocationConstraint(
                  outcome.GetResult().GetLocationConstraint());
          if (region.empty()) region = "us-east-1";
          entity(index)->set_region_id(region);
          EndStep([this, index] { MaybePopulateVersioningInfo(index, 0); });
          return;
        }
        const S3Errors type = outcome.GetError().GetErrorType();
        if (type == S3Errors::NO_SUCH_BUCKET || type == S3Errors::ACCESS_DENIED) {
          EndStep([this, index] { bucket_done_(index); });
          return;
        }
        FailStep(outcome.GetError(), "Fetching region of bucket: %s failed with error: %s  msg: %s",
                 index, attempt, "Retrying MaybePopulateRegionInfo",
                 [this, index, attempt] { MaybePopulateRegionInfo(index, attempt + 1); });
      }));
}

void DescribeS3BucketsOp::MaybePopulateVersioningInfo(int64_t index, int attempt) {
  if (!BeginStep("MaybePopulateVersioningInfo", attempt)) return;
  Model::GetBucketVersioningRequest request;
  request.SetBucket(bucket(index));
  using Outcome = Model::GetBucketVersioningOutcome;
  GetS3Client(entity(index)->region_id())
      ->GetBucketVersioningAsync(
          request, OnRunner<Outcome>([this, index, attempt](const Outcome& outcome) {
            if (outcome.IsSuccess()) {
              switch (outcome.GetResult().GetStatus()) {
                case Model::BucketVersioningStatus::Enabled:
                  entity(index)->set_versioning(morvane::s3::kEnabled);
                  break;
                case Model::BucketVersioningStatus::Suspended:
                  entity(index)->set_versioning(morvane::s3::kSuspended);
                  break;
                default:
                  entity(index)->set_versioning(morvane::s3::kUnversioned);
              }
              EndStep([this, index] { MaybePopulateTaggingInfo(index, 0); });
              return;
            }
            if (outcome.GetError().GetErrorType() == S3Errors::ACCESS_DENIED) {
              EndStep([this, index] { MaybePopulateTaggingInfo(index, 0); });
              return;
            }
            FailStep(outcome.GetError(),
                     "Fetching versioning of bucket: %s failed with error: %s  msg: %s", index,
                     attempt, "Retrying MaybePopulateVersioningInfo",
                     [this, index, attempt] { MaybePopulateVersioningInfo(index, attempt + 1); });
          }));
}

void DescribeS3BucketsOp::MaybePopulateTaggingInfo(int64_t index, int attempt) {
  if (!BeginStep("MaybePopulateTaggingInfo", attempt)) return;
  Model::GetBucketTaggingRequest request;
  request.SetBucket(bucket(index));
  using Outcome = Model::GetBucketTaggingOutcome;
  GetS3Client(entity(index)->region_id())
      ->GetBucketTaggingAsync(
          request, OnRunner<Outcome>([this, index, attempt](const Outcome& outcome) {
            if (outcome.IsSuccess()) {
              auto* info = params_.result->mutable_s3_bucket_info_vec(static_cast<int>(index));
              for (const auto& t : outcome.GetResult().GetTagSet()) {
                auto* tag = info->add_bucket_tag_vec();
                tag->set_key(t.GetKey());
                tag->set_value(t.GetValue());
              }
              EndStep([this, index] { MaybePopulateObjectOwnershipInfo(index, 0); });
              return;
            }
            const S3Errors type = outcome.GetError().GetErrorType();
            if (type == S3Errors::ACCESS_DENIED || type == S3Errors::UNKNOWN) {
              EndStep([this, index] { MaybePopulateObjectOwnershipInfo(index, 0); });
              return;
            }
            FailStep(outcome.GetError(), "Fetching tags of bucket: %s failed with error: %s  msg: %s",
                     index, attempt, "Retrying MaybePopulateTaggingInfo",
                     [this, index, attempt] { MaybePopulateTaggingInfo(index, attempt + 1); });
          }));
}

void DescribeS3BucketsOp::MaybePopulateObjectOwnershipInfo(int64_t index, int attempt) {
  if (!BeginStep("MaybePopulateObjectOwnershipInfo", attempt)) return;
  Model::GetBucketOwnershipControlsRequest request;
  request.SetBucket(bucket(index));
  using Outcome = Model::GetBucketOwnershipControlsOutcome;
  GetS3Client(entity(index)->region_id())
      ->GetBucketOwnershipControlsAsync(
          request, OnRunner<Outcome>([this, index, attempt](const Outcome& outcome) {
            const S3Errors type =
                outcome.IsSuccess() ? S3Errors::UNKNOWN : outcome.GetError().GetErrorType();
            if (outcome.IsSuccess() || type == S3Errors::UNKNOWN) {
              bool enforced = false;
              if (outcome.IsSuccess()) {
                for (const auto& rule :
                     outcome.GetResult().GetOwnershipControls().GetRules()) {
                  enforced |=
                      rule.GetObjectOwnership() == Model::ObjectOwnership::BucketOwnerEnforced;
                }
              }
              entity(index)->set_object_level_acls_enabled(!enforced);
              EndStep([this, index] { bucket_done_(index); });
              return;
            }
            if (type == S3Errors::ACCESS_DENIED) {
              EndStep([this, index] { bucket_done_(index); });
              return;
            }
            FailStep(outcome.GetError(),
                     "Fetching object ownership of bucket: %s failed with error: %s msg: %s", index,
                     attempt, "Retrying MaybePopulateObjectOwnershipInfo",
                     [this, index, attempt] {
                       MaybePopulateObjectOwnershipInfo(index, attempt + 1);
                     });
          }));
}

}  // namespace tarvex::pellix::cloud::aws
