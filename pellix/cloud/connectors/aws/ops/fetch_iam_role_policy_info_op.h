// Collects the documents of the inline policies and of the default versions
// of the attached policies of the IAM role that the connector's credentials
// name. Reads every page of every listing; retries nothing.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_policy_info_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchIAMRolePolicyInfoOp : public IamPolicyDocumentsOp {
 public:
  using Params = AwsConnectorBaseOp::BaseParams;

  explicit FetchIAMRolePolicyInfoOp(Params params);
  ~FetchIAMRolePolicyInfoOp() override;

  const std::string& role_name() const { return role_name_; }

 protected:
  void StartImpl() override;

 private:
  void FetchIAMRoleInlinePolicies();
  void FetchIAMRoleInlinePolicyDocumentInfo();
  void FetchIAMRoleAttachedPolicies();

  Params params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
  std::string role_name_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_
