// Collects, for the IAM user behind the connector's access keys, whether it
// has full access through the group "administrators" (a policy named
// "AdministratorAccess" attached to it whose document allows every action
// and denies none) and the documents of its inline policies and of the
// default versions of its attached policies. Reads every page of every
// listing; retries nothing of its own.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_POLICY_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_POLICY_INFO_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchIAMUserPolicyInfoOp : public AwsConnectorBaseOp {
 public:
  struct Params : AwsConnectorBaseOp::BaseParams {
    // Every request but GetUser goes through it.
    std::shared_ptr<Aws::IAM::IAMClient> iam_client;
  };

  struct AttachedPolicyInfo {
    std::string policy_arn;
    std::string default_version_id;
  };

  explicit FetchIAMUserPolicyInfoOp(Params params);
  ~FetchIAMUserPolicyInfoOp() override;

  // Inline policy documents (last listed first), then attached ones (last
  // listed first), URL-decoded.
  const std::vector<std::string>& policy_documents() const { return policy_documents_; }
  bool has_administrator_access() const { return has_administrator_access_; }
  const std::string& user_name() const { return user_name_; }

 protected:
  void StartImpl() override;

 private:
  void CheckIAMGroups();
  void CheckPolicyInIAMGroup();
  // The default-version documents of admin_policy_arns_, one at a time.
  void CheckAdministratorPolicyDocument();
  void FetchIAMUserInlinePolicies();
  void FetchIAMUserInlinePolicyDocumentInfo();
  void FetchIAMUserAttachedPolicies();
  void FetchVersionsOfPolicies();
  void FetchIAMUserAttachedPolicyDocumentInfo();

  Params params_;
  std::string user_name_;
  std::vector<std::string> inline_policy_names_;
  // The administrators group's policies named "AdministratorAccess" still to read.
  std::vector<std::string> admin_policy_arns_;
  std::vector<AttachedPolicyInfo> attached_policies_;
  int64_t attached_policy_index_ = -1;
  std::vector<std::string> policy_documents_;
  bool has_administrator_access_ = false;
};

// A policy document as IAM returns it, URL-decoded and cut at a NUL byte.
std::string DecodePolicyDocument(const std::string& text);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_POLICY_INFO_OP_H_
