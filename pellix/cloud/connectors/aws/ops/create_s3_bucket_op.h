// Makes sure an S3 bucket of ours exists (an existing, readable or already
// owned bucket counts as created; a name another account holds fails with
// kAlreadyExists) and, when a flag asks for it, blocks public access to it.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_S3_BUCKET_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_S3_BUCKET_OP_H_

#include <memory>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_string(aws_default_region);
DECLARE_bool(pellix_aws_block_s3_bucket_public_access);

namespace tarvex::pellix::cloud::aws {

class CreateS3BucketOp : public AwsConnectorBaseOp {
 public:
  explicit CreateS3BucketOp(records::CreateS3BucketParams params);
  ~CreateS3BucketOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateS3Bucket();
  void MaybeBlockPublicAccessOnS3Bucket();
  // Logs at level 0 and into the trace.
  void Log(const std::string& text);

  records::CreateS3BucketParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_S3_BUCKET_OP_H_
