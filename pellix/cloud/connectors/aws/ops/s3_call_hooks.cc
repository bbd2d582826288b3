// The code of the S3 call rows (s3_calls.yaml) that a row cannot declare.

#include "pellix/cloud/connectors/aws/ops/fetch_s3_buckets_op.h"

#include "aws/s3/model/ListBucketsResult.h"

namespace tarvex::pellix::cloud::aws {

// No bucket leaves the caller's list as it was; else the list is the names.
void FetchS3BucketsOp::KeepBucketNames(const Aws::S3::Model::ListBucketsResult& r) {
  const auto& buckets = r.GetBuckets();
  if (buckets.empty()) return;
  params_.result->resize(buckets.size());
  for (size_t i = 0; i < buckets.size(); ++i) (*params_.result)[i] = buckets[i].GetName();
}

}  // namespace tarvex::pellix::cloud::aws
