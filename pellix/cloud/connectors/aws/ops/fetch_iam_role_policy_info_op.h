// Collects the documents of the inline policies and of the default versions
// of the attached policies of the IAM role that the connector's credentials
// name. Reads every page of every listing; retries nothing.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchIAMRolePolicyInfoOp : public AwsConnectorBaseOp {
 public:
  using Params = AwsConnectorBaseOp::BaseParams;

  struct AttachedPolicyInfo {
    std::string policy_arn;
    std::string default_version_id;
  };

  explicit FetchIAMRolePolicyInfoOp(Params params);
  ~FetchIAMRolePolicyInfoOp() override;

  // Inline policy documents (last listed first), then attached ones (last
  // listed first), URL-decoded.
  const std::vector<std::string>& policy_documents() const { return policy_documents_; }
  const std::string& role_name() const { return role_name_; }

 protected:
  void StartImpl() override;

 private:
  void FetchIAMRoleInlinePolicies();
  void FetchIAMRoleInlinePolicyDocumentInfo();
  void FetchIAMRoleAttachedPolicies();
  void FetchVersionsOfPolicies();
  void FetchIAMRoleAttachedPolicyDocumentInfo();

  Params params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
  std::string role_name_;
  std::vector<std::string> inline_policy_names_;
  std::vector<AttachedPolicyInfo> attached_policies_;
  int64_t attached_policy_index_ = -1;
  std::vector<std::string> policy_documents_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_ROLE_POLICY_INFO_OP_H_
