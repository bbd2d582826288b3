// Asks KMS about one key (an id, ARN, alias or alias ARN) and hands back its
// ARN and key id.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_KMS_KEY_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_KMS_KEY_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::KMS {
class KMSClient;
}

namespace tarvex::pellix::cloud::aws {

class DescribeKMSKeyOp : public StorageOp {
 public:
  explicit DescribeKMSKeyOp(records::DescribeKMSKeyParams params);
  ~DescribeKMSKeyOp() override;

  // Never null; both fields empty unless the key was found.
  const std::shared_ptr<records::DescribeKMSKeyResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void GetKMSKeyDetails();

  records::DescribeKMSKeyParams params_;
  std::shared_ptr<Aws::KMS::KMSClient> kms_client_;
  std::shared_ptr<records::DescribeKMSKeyResult> result_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_KMS_KEY_OP_H_
