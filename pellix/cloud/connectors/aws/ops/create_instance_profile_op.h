// Makes sure an IAM instance profile exists and carries a given role; a
// profile that already holds another role is refused.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_INSTANCE_PROFILE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_INSTANCE_PROFILE_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class CreateInstanceProfileOp : public AwsConnectorBaseOp {
 public:
  // 'params.profile_name' must not be empty.
  explicit CreateInstanceProfileOp(records::CreateInstanceProfileParams params);
  ~CreateInstanceProfileOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateInstanceProfile();
  void AddRoleToInstanceProfile();
  void CheckInstanceProfileRole();
  // The common failure path: records the error with 'format' (type name and
  // message) and retries 'step' when the error allows it.
  template <typename Error>
  void FailOrRetry(const Error& error, const char* format, const char* step_name,
                   void (CreateInstanceProfileOp::*step)());

  records::CreateInstanceProfileParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_INSTANCE_PROFILE_OP_H_
