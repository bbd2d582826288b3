// Removes one S3 object (DeleteObject); an object or bucket that is not
// there counts as removed. No retries.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_OBJECT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_OBJECT_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class DeleteObjectOp : public AwsConnectorBaseOp {
 public:
  explicit DeleteObjectOp(records::DeleteObjectParams params);
  ~DeleteObjectOp() override;

 protected:
  void StartImpl() override;

 private:
  records::DeleteObjectParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_OBJECT_OP_H_
