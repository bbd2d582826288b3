// Describes every S3 bucket of the account: its creation time, region,
// versioning state, tags and object-ownership setting. Buckets are described
// in a flag-bounded number of parallel chains, one bucket at a time per chain.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_S3_BUCKETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_S3_BUCKETS_OP_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(pellix_aws_s3_describe_buckets_concurrent_requests_size);

namespace tarvex::pellix::cloud::aws {

class DescribeS3BucketsOp : public AwsConnectorBaseOp {
 public:
  explicit DescribeS3BucketsOp(records::DescribeS3BucketsParams params);
  ~DescribeS3BucketsOp() override;

 protected:
  void StartImpl() override;

 private:
  void DescribeS3Buckets();
  void MaybePopulateRegionInfoHelper();
  void MaybePopulateRegionInfo(int64_t index, int attempt);
  void MaybePopulateVersioningInfo(int64_t index, int attempt);
  void MaybePopulateTaggingInfo(int64_t index, int attempt);
  void MaybePopulateObjectOwnershipInfo(int64_t index, int attempt);

  // Common start of a bucket step: false when the operation has already
  // failed and the chain stops.
  bool BeginStep(const char* name, int attempt);
  // A step's response handled without retry: 'next' continues the bucket
  // unless the operation carries an error.
  void EndStep(const std::function<void()>& next);
  // A step failed with something it does not tolerate: retries 'again' or
  // records the failure and ends the step.
  template <typename Error>
  void FailStep(const Error& error, const char* format, int64_t index, int attempt,
                const char* retry_text, std::function<void()> again);

  morvane::s3::Entity* entity(int64_t index);
  const std::string& bucket(int64_t index);

  records::DescribeS3BucketsParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
  std::function<void()> barrier_;
  std::function<void(int64_t)> bucket_done_;
  std::atomic<int64_t> pending_{0};
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_S3_BUCKETS_OP_H_
