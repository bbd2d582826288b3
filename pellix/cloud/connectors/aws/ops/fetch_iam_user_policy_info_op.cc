#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_policy_info_op.h"

#include <glog/logging.h>

#include "aws/core/utils/StringUtils.h"
#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetPolicyRequest.h"
#include "aws/iam/model/GetPolicyResult.h"
#include "aws/iam/model/GetPolicyVersionRequest.h"
#include "aws/iam/model/GetPolicyVersionResult.h"
#include "aws/iam/model/GetUserPolicyRequest.h"
#include "aws/iam/model/GetUserPolicyResult.h"
#include "aws/iam/model/ListAttachedGroupPoliciesRequest.h"
#include "aws/iam/model/ListAttachedGroupPoliciesResult.h"
#include "aws/iam/model/ListAttachedUserPoliciesRequest.h"
#include "aws/iam/model/ListAttachedUserPoliciesResult.h"
#include "aws/iam/model/ListGroupsForUserRequest.h"
#include "aws/iam/model/ListGroupsForUserResult.h"
#include "aws/iam/model/ListUserPoliciesRequest.h"
#include "aws/iam/model/ListUserPoliciesResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_info_op.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

namespace {
constexpr char kAdministratorsGroup[] = "administrators";
}  // namespace

std::string DecodePolicyDocument(const std::string& text) {
  std::string decoded = Aws::Utils::StringUtils::URLDecode(text);
  const size_t nul = decoded.find('\0');
  if (nul != std::string::npos) decoded.resize(nul);
  return decoded;
}

FetchIAMUserPolicyInfoOp::FetchIAMUserPolicyInfoOp(Params params)
    : AwsConnectorBaseOp(params.context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchIAMUserPolicyInfoOp::~FetchIAMUserPolicyInfoOp() = default;

void FetchIAMUserPolicyInfoOp::StartImpl() {
  records::FetchIAMUserInfoParams info_params;
  info_params.base = params_;
  info_params.result = std::make_shared<records::FetchIAMUserInfoResult>();
  auto info_op = std::make_shared<FetchIAMUserInfoOp>(std::move(info_params));
  info_op->Start(
      [this, info_op]() {
        runner_->Add(Wrap([this, info_op] {
          if (info_op->error() != ErrorProto::kNoError) {
            LOG(ERROR) << "Failed to get the IAM user details error: "
                       << ErrorProto::Type_Name(static_cast<ErrorProto::Type>(info_op->error()));
            error_ = info_op->error();
            error_detail_ = info_op->error_detail();
            Finish();
            return;
          }
          user_name_ = info_op->user_name();
          params_.progress_reporter("Fetched the IAM user name.");
          CheckIAMGroups();
        }));
      },
      true, nullptr);
}

void FetchIAMUserPolicyInfoOp::CheckIAMGroups() {
  Model::ListGroupsForUserRequest request;
  request.SetUserName(user_name_);
  using Outcome = Model::ListGroupsForUserOutcome;
  params_.iam_client->ListGroupsForUserAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(), "Error fetching IAM user groups. Error: %d msg: %s");
          return;
        }
        for (const auto& group : outcome.GetResult().GetGroups()) {
          if (group.GetGroupName() == kAdministratorsGroup) {
            CheckPolicyInIAMGroup();
            return;
          }
        }
        params_.progress_reporter("IAM user does not have administrators as a group.");
        // Its inline policies count as well.
        FetchIAMUserInlinePolicies();
      }));
}

void FetchIAMUserPolicyInfoOp::CheckPolicyInIAMGroup() {
  Model::ListAttachedGroupPoliciesRequest request;
  request.SetGroupName(kAdministratorsGroup);
  using Outcome = Model::ListAttachedGroupPoliciesOutcome;
  params_.iam_client->ListAttachedGroupPoliciesAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(),
                   "Error fetching IAM user policies in a group. Error: %d msg: %s");
          return;
        }
        for (const auto& policy : outcome.GetResult().GetAttachedPolicies()) {
          if (policy.GetPolicyName() == "AdministratorAccess") has_administrator_access_ = true;
        }
        params_.progress_reporter(
            "Successfully checked if administrator group has AdministratorAccess.");
        FetchIAMUserInlinePolicies();
      }));
}

void FetchIAMUserPolicyInfoOp::FetchIAMUserInlinePolicies() {
  Model::ListUserPoliciesRequest request;
  request.SetUserName(user_name_);
  using Outcome = Model::ListUserPoliciesOutcome;
  params_.iam_client->ListUserPoliciesAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(),
                   "Error fetching inline policies of the IAM user. Error: %d msg: %s");
          return;
        }
        const auto& names = outcome.GetResult().GetPolicyNames();
        inline_policy_names_.assign(names.begin(), names.end());
        params_.progress_reporter("Successfully fetched IAM user inline policies.");
        FetchIAMUserInlinePolicyDocumentInfo();
      }));
}

void FetchIAMUserPolicyInfoOp::FetchIAMUserInlinePolicyDocumentInfo() {
  if (inline_policy_names_.empty()) {
    params_.progress_reporter("Successfully fetched the inline policies information.");
    FetchIAMUserAttachedPolicies();
    return;
  }
  const std::string name = inline_policy_names_.back();
  inline_policy_names_.pop_back();
  Model::GetUserPolicyRequest request;
  request.SetUserName(user_name_);
  request.SetPolicyName(name);
  using Outcome = Model::GetUserPolicyOutcome;
  params_.iam_client->GetUserPolicyAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(),
                   "Error fetching IAM user inline policy info. Error: %d msg: %s");
          return;
        }
        policy_documents_.push_back(DecodePolicyDocument(outcome.GetResult().GetPolicyDocument()));
        FetchIAMUserInlinePolicyDocumentInfo();
      }));
}

void FetchIAMUserPolicyInfoOp::FetchIAMUserAttachedPolicies(const std::string& marker) {
  Model::ListAttachedUserPoliciesRequest request;
  request.SetUserName(user_name_);
  if (!marker.empty()) request.SetMarker(marker);
  using Outcome = Model::ListAttachedUserPoliciesOutcome;
  params_.iam_client->ListAttachedUserPoliciesAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(),
                   "Error fetching policies attached to the IAM user. Error: %d msg: %s");
          return;
        }
        for (const auto& policy : outcome.GetResult().GetAttachedPolicies()) {
          attached_policies_.push_back({policy.GetPolicyArn(), ""});
        }
        // Every page counts: a policy on a later page may hold a Deny.
        if (outcome.GetResult().GetIsTruncated() && !outcome.GetResult().GetMarker().empty()) {
          FetchIAMUserAttachedPolicies(outcome.GetResult().GetMarker());
          return;
        }
        params_.progress_reporter("Successfully fetched IAM user attached policies.");
        FetchVersionsOfPolicies();
      }));
}

void FetchIAMUserPolicyInfoOp::FetchVersionsOfPolicies() {
  ++attached_policy_index_;
  if (attached_policy_index_ == static_cast<int64_t>(attached_policies_.size())) {
    params_.progress_reporter("Successfully fetched the versions of the attached policies.");
    FetchIAMUserAttachedPolicyDocumentInfo();
    return;
  }
  Model::GetPolicyRequest request;
  request.SetPolicyArn(attached_policies_[attached_policy_index_].policy_arn);
  using Outcome = Model::GetPolicyOutcome;
  params_.iam_client->GetPolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      FailIamCall(outcome.GetError(),
               "Error fetching versions of policies attached to the IAM user. Error: %d msg: %s");
      return;
    }
    attached_policies_[attached_policy_index_].default_version_id =
        outcome.GetResult().GetPolicy().GetDefaultVersionId();
    FetchVersionsOfPolicies();
  }));
}

void FetchIAMUserPolicyInfoOp::FetchIAMUserAttachedPolicyDocumentInfo() {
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
  params_.iam_client->GetPolicyVersionAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(),
                   "Error fetching IAM user attached policy info. Error: %d msg: %s");
          return;
        }
        policy_documents_.push_back(
            DecodePolicyDocument(outcome.GetResult().GetPolicyVersion().GetDocument()));
        FetchIAMUserAttachedPolicyDocumentInfo();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
