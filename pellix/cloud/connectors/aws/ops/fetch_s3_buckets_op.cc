/*
 * Sends one ListBuckets request and copies the bucket names into the caller's vector, finishing
 * the op on either outcome. An error is recorded and ends the op at once, with no retry.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_s3_buckets_op.h"

#include <glog/logging.h>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/ListBucketsRequest.h"
#include "aws/s3/model/ListBucketsResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

FetchS3BucketsOp::FetchS3BucketsOp(records::FetchS3BucketsParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

FetchS3BucketsOp::~FetchS3BucketsOp() = default;

void FetchS3BucketsOp::StartImpl() {
  auto client = GetS3Client(params_.region_name);
  using Outcome = Aws::S3::Model::ListBucketsOutcome;
  client->ListBucketsAsync(
      Aws::S3::Model::ListBucketsRequest(), OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching S3 buckets. Error: %d msg: %s", error_,
                                       outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          Finish();
          return;
        }
        const auto& buckets = outcome.GetResult().GetBuckets();
        // No bucket leaves the caller's list as it was.
        if (!buckets.empty()) {
          // The vector is sized to the answer and then overwritten by index, so five old names and
          // two buckets leave just the two. The constructor makes no vector, so the caller must
          // supply one.
          params_.result->resize(buckets.size());
          for (size_t i = 0; i < buckets.size(); ++i) (*params_.result)[i] = buckets[i].GetName();
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
