// Makes sure an IAM role exists (an existing one is left as it is), attaches
// an AWS-managed policy to it and ensures its instance profile; waits a set
// time after success so that the new objects can be used.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_ROLE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_ROLE_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(pellix_aws_connector_create_resource_wait_time_msecs);

namespace tarvex::pellix::cloud::aws {

class CreateRoleOp : public AwsConnectorBaseOp {
 public:
  explicit CreateRoleOp(records::CreateRoleParams params);
  ~CreateRoleOp() override;

  // The trust policy of a new role: EC2 instances may assume it.
  static std::string TrustPolicyDocument();

 protected:
  void StartImpl() override;

 private:
  void SearchRole();
  void VerifyTrustPolicy();
  void CreateRole();
  void AttachRolePolicy();
  void CreateInstanceProfile();
  void MaybeWaitAndFinish();
  template <typename Error>
  void FailOrRetry(const Error& error, const std::string& detail, const char* step_name,
                   void (CreateRoleOp::*step)());

  records::CreateRoleParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_ROLE_OP_H_
