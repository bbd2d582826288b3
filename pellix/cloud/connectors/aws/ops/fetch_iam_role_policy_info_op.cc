#include "pellix/cloud/connectors/aws/ops/fetch_iam_role_policy_info_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetPolicyRequest.h"
#include "aws/iam/model/GetPolicyResult.h"
#include "aws/iam/model/GetPolicyVersionRequest.h"
#include "aws/iam/model/GetPolicyVersionResult.h"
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
    : AwsConnectorBaseOp(params.context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchIAMRolePolicyInfoOp::~FetchIAMRolePolicyInfoOp() = default;

void FetchIAMRolePolicyInfoOp::StartImpl() {
  const std::string& arn = connector_context_->iam_role_arn();
  role_name_ = IamRoleNameFromArn(arn);
  if (role_name_.empty()) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = "Invalid IAM role ARN: " + arn;
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  iam_client_ = CreateIAMClient(CreateAwsClientConfig(""));
  FetchIAMRoleInlinePolicies();
}

void FetchIAMRolePolicyInfoOp::FetchIAMRoleInlinePolicies() {
  Model::ListRolePoliciesRequest request;
  request.SetRoleName(role_name_);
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

void FetchIAMRolePolicyInfoOp::FetchIAMRoleInlinePolicyDocumentInfo() {
  if (inline_policy_names_.empty()) {
    params_.progress_reporter("Successfully fetched the inline policies information.");
    FetchIAMRoleAttachedPolicies();
    return;
  }
  const std::string name = inline_policy_names_.back();
  inline_policy_names_.pop_back();
  Model::GetRolePolicyRequest request;
  request.SetRoleName(role_name_);
  request.SetPolicyName(name);
  using Outcome = Model::GetRolePolicyOutcome;
  iam_client_->GetRolePolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      FailIamCall(outcome.GetError(), "Error fetching IAM role inline policy info. Error: %d msg: %s");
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
          attached_policies_.push_back({policy.GetPolicyArn(), ""});
        }
      },
      [this] {
        params_.progress_reporter("Successfully fetched IAM role attached policies.");
        FetchVersionsOfPolicies();
      },
      "Error fetching policies attached to the IAM role. Error: %d msg: %s");
}

void FetchIAMRolePolicyInfoOp::FetchVersionsOfPolicies() {
  ++attached_policy_index_;
  if (attached_policy_index_ == static_cast<int64_t>(attached_policies_.size())) {
    params_.progress_reporter("Successfully fetched the versions of the attached policies.");
    FetchIAMRoleAttachedPolicyDocumentInfo();
    return;
  }
  Model::GetPolicyRequest request;
  request.SetPolicyArn(attached_policies_[attached_policy_index_].policy_arn);
  using Outcome = Model::GetPolicyOutcome;
  iam_client_->GetPolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      FailIamCall(outcome.GetError(),
               "Error fetching versions of policies attached to the IAM role. Error: %d msg: %s");
      return;
    }
    attached_policies_[attached_policy_index_].default_version_id =
        outcome.GetResult().GetPolicy().GetDefaultVersionId();
    FetchVersionsOfPolicies();
  }));
}

void FetchIAMRolePolicyInfoOp::FetchIAMRoleAttachedPolicyDocumentInfo() {
  if (attached_policies_.empty()) {
    params_.progress_reporter("Successfully fetched the attached policies information.");
    Finish();
    return;
  }
  const AttachedPolicyInfo info = attached_policies_.back();
  attached_policies_.pop_back();
  Model::GetPolicyVersionRequest request;
  request.SetPolicyArn(info.policy_arn);
  request.SetVersionId(info.default_version_id);
  using Outcome = Model::GetPolicyVersionOutcome;
  iam_client_->GetPolicyVersionAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      FailIamCall(outcome.GetError(), "Error fetching IAM role attached policy info. Error: %d msg: %s");
      return;
    }
    policy_documents_.push_back(
        DecodePolicyDocument(outcome.GetResult().GetPolicyVersion().GetDocument()));
    FetchIAMRoleAttachedPolicyDocumentInfo();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
