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

#include "pellix/cloud/connectors/aws/ops/iam_paging_op.h"

namespace tarvex::pellix::cloud::aws {

// What the role and user policy ops share: the documents they collect, and
// the reading of the attached policies' default versions and documents.
class IamPolicyDocumentsOp : public IamPagingOp {
 public:
  struct AttachedPolicyInfo {
    std::string policy_arn;
    std::string default_version_id;
  };

  ~IamPolicyDocumentsOp() override;

  // Inline policy documents (last listed first), then attached ones (last
  // listed first), URL-decoded.
  const std::vector<std::string>& policy_documents() const { return policy_documents_; }

 protected:
  // 'who' ("role" or "user") names the IAM identity in the failure texts.
  IamPolicyDocumentsOp(const BaseParams& params, std::string who);

  // Through 'client': the default version of each of attached_policies_ in
  // listed order, then each one's document, last first; Finish() after the last.
  void FetchAttachedPolicyDocuments(std::shared_ptr<Aws::IAM::IAMClient> client);

  std::vector<std::string> inline_policy_names_;
  std::vector<AttachedPolicyInfo> attached_policies_;
  std::vector<std::string> policy_documents_;

 private:
  void FetchVersionsOfPolicies();
  void FetchAttachedPolicyDocumentInfo();

  // The caller's reporter, as the ops' own steps use it.
  const ProgressReporter report_;
  const std::string who_;
  std::shared_ptr<Aws::IAM::IAMClient> client_;
  int64_t attached_policy_index_ = -1;
};

class FetchIAMUserPolicyInfoOp : public IamPolicyDocumentsOp {
 public:
  struct Params : AwsConnectorBaseOp::BaseParams {
    // Every request but GetUser goes through it.
    std::shared_ptr<Aws::IAM::IAMClient> iam_client;
  };

  explicit FetchIAMUserPolicyInfoOp(Params params);
  ~FetchIAMUserPolicyInfoOp() override;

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

  Params params_;
  std::string user_name_;
  // The administrators group's policies named "AdministratorAccess" still to read.
  std::vector<std::string> admin_policy_arns_;
  bool has_administrator_access_ = false;
};

// A policy document as IAM returns it, URL-decoded and cut at a NUL byte.
std::string DecodePolicyDocument(const std::string& text);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_POLICY_INFO_OP_H_
