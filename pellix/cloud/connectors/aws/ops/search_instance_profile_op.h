// Checks that an IAM instance profile of a given name exists
// (GetInstanceProfile); no retries.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_INSTANCE_PROFILE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_INSTANCE_PROFILE_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class SearchInstanceProfileOp : public AwsConnectorBaseOp {
 public:
  explicit SearchInstanceProfileOp(records::SearchInstanceProfileParams params);
  ~SearchInstanceProfileOp() override;

 protected:
  void StartImpl() override;

 private:
  void SearchInstanceProfile();

  records::SearchInstanceProfileParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SEARCH_INSTANCE_PROFILE_OP_H_
