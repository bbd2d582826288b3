/*
 * Walks a role's policies as a chain of asynchronous IAM calls: list the inline policy names,
 * fetch their documents one by one, list the attached policies, then let the base class read their
 * versions and documents. Each step is started by the completion of the one before, so the order
 * of the calls is also the order of the collected documents. The name lists and policy_documents_
 * live in IamPolicyDocumentsOp, which also finishes the op after the last attached document.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_iam_role_policy_info_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetRolePolicyRequest.h"
#include "aws/iam/model/GetRolePolicyResult.h"
#include "aws/iam/model/ListAttachedRolePoliciesRequest.h"
#include "aws/iam/model/ListAttachedRolePoliciesResult.h"
#include "aws/iam/model/ListRolePoliciesRequest.h"
#include "aws/iam/model/ListRolePoliciesResult.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_policy_info_op.h"
#include "pellix/cloud/connectors/aws/ops/iam_permission_check.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

FetchIAMRolePolicyInfoOp::FetchIAMRolePolicyInfoOp(Params params)
    : IamPolicyDocumentsOp(params, "role"), params_(std::move(params)) {}

FetchIAMRolePolicyInfoOp::~FetchIAMRolePolicyInfoOp() = default;

// The role name is taken from the configured ARN without asking AWS. It must be set before the
// first listing, because every request that names the role reads role_name_.
void FetchIAMRolePolicyInfoOp::StartImpl() {
  const std::string& arn = connector_context_->iam_role_arn();
  role_name_ = IamRoleNameFromArn(arn);
  if (role_name_.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "Invalid IAM role ARN: " + arn);
    LOG(ERROR) << call_.error_detail();
    Finish();
    return;
  }
  iam_client_ = CreateIAMClient(CreateAwsClientConfig(""));
  FetchIAMRoleInlinePolicies();
}

void FetchIAMRolePolicyInfoOp::FetchIAMRoleInlinePolicies() {
  Model::ListRolePoliciesRequest request;
  request.SetRoleName(role_name_);
  // The page callback appends, so the list has to start empty.
  inline_policy_names_.clear();
  ListAllIamPages<Model::ListRolePoliciesOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) { iam_client_->ListRolePoliciesAsync(r, handler); },
      [this](const Model::ListRolePoliciesResult& page) {
        const auto& names = page.GetPolicyNames();
        inline_policy_names_.insert(inline_policy_names_.end(), names.begin(), names.end());
      },
      [this] {
        params_.progress_reporter("Successfully fetched IAM role inline policies.");
        FetchIAMRoleInlinePolicyDocumentInfo();
      },
      "Error fetching inline policies of the IAM role. Error: %d msg: %s");
}

// Handles one name per pass and is called again from the callback until the list is empty, then
// moves on to the attached policies. Names are taken from the back, so a, b, c are stored as c, b,
// a. A role without inline policies passes straight through.
void FetchIAMRolePolicyInfoOp::FetchIAMRoleInlinePolicyDocumentInfo() {
  if (inline_policy_names_.empty()) {
    params_.progress_reporter("Successfully fetched the inline policies information.");
    FetchIAMRoleAttachedPolicies();
    return;
  }
  // Copied rather than referenced, because pop_back destroys the element.
  const std::string name = inline_policy_names_.back();
  inline_policy_names_.pop_back();
  Model::GetRolePolicyRequest request;
  request.SetRoleName(role_name_);
  request.SetPolicyName(name);
  using Outcome = Model::GetRolePolicyOutcome;
  iam_client_->GetRolePolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      FailIamCall(outcome.GetError(), "Error fetching IAM role inline policy info. Error: %d msg: %s");
      // Returning without another pass stops the chain. Documents read earlier stay in
      // policy_documents_, so a caller must check the error before relying on the set.
      return;
    }
    policy_documents_.push_back(DecodePolicyDocument(outcome.GetResult().GetPolicyDocument()));
    FetchIAMRoleInlinePolicyDocumentInfo();
  }));
}

void FetchIAMRolePolicyInfoOp::FetchIAMRoleAttachedPolicies() {
  Model::ListAttachedRolePoliciesRequest request;
  request.SetRoleName(role_name_);
  ListAllIamPages<Model::ListAttachedRolePoliciesOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) { iam_client_->ListAttachedRolePoliciesAsync(r, handler); },
      [this](const Model::ListAttachedRolePoliciesResult& page) {
        for (const auto& policy : page.GetAttachedPolicies()) {
          // The listing carries no version id; FetchVersionsOfPolicies fills the blank before any
          // document is requested.
          attached_policies_.push_back({policy.GetPolicyArn(), ""});
        }
      },
      [this] {
        params_.progress_reporter("Successfully fetched IAM role attached policies.");
        FetchAttachedPolicyDocuments(iam_client_);
      },
      "Error fetching policies attached to the IAM role. Error: %d msg: %s");
}

}  // namespace tarvex::pellix::cloud::aws
