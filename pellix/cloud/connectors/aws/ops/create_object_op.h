// Stores a text as one S3 object (PutObject); no retries.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_OBJECT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_OBJECT_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class CreateObjectOp : public AwsConnectorBaseOp {
 public:
  explicit CreateObjectOp(records::CreateObjectParams params);
  ~CreateObjectOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateObject();

  records::CreateObjectParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_OBJECT_OP_H_
