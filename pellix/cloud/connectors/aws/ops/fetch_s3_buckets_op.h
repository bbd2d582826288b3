// The names of every S3 bucket the account can list (one ListBuckets).

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_S3_BUCKETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_S3_BUCKETS_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchS3BucketsOp : public AwsConnectorBaseOp {
 public:
  explicit FetchS3BucketsOp(records::FetchS3BucketsParams params);
  ~FetchS3BucketsOp() override;

 protected:
  void StartImpl() override;

 private:
  records::FetchS3BucketsParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_S3_BUCKETS_OP_H_
