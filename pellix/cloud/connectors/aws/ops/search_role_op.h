// Checks that an IAM role of a given name exists (GetRole); no retries.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_ROLE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_ROLE_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class SearchRoleOp : public AwsConnectorBaseOp {
 public:
  explicit SearchRoleOp(records::SearchRoleParams params);
  ~SearchRoleOp() override;

 protected:
  void StartImpl() override;

 private:
  void SearchRole();

  records::SearchRoleParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_ROLE_OP_H_
