/*
 * Gathers a user's policy documents through a chain of asynchronous IAM calls, each step started
 * by the completion of the one before. A nested op first resolves the user name; then come the
 * group check, the inline policies and the attached policies. Membership of the administrators
 * group adds a detour that may set has_administrator_access_, but the documents are collected
 * either way. IamPolicyDocumentsOp, also defined here, does the last stretch for both users and
 * roles and calls Finish() at its end.
 */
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
#include "pellix/cloud/connectors/aws/ops/iam_policy_evaluator.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

namespace {
// Both names are matched exactly, including case, so a group called Administrators does not count.
constexpr char kAdministratorsGroup[] = "administrators";
constexpr char kAdministratorAccess[] = "AdministratorAccess";
constexpr char kGroupPolicyError[] =
    "Error fetching IAM user policies in a group. Error: %d msg: %s";
}  // namespace

// IAM returns policy documents percent-encoded: %7B%7D becomes {}. If decoding yields a NUL byte,
// the text ends before it, so ab%00cd becomes ab.
std::string DecodePolicyDocument(const std::string& text) {
  std::string decoded = Aws::Utils::StringUtils::URLDecode(text);
  const size_t nul = decoded.find('\0');
  if (nul != std::string::npos) decoded.resize(nul);
  return decoded;
}

FetchIAMUserPolicyInfoOp::FetchIAMUserPolicyInfoOp(Params params)
    : IamPolicyDocumentsOp(params, "user"), params_(std::move(params)) {}

FetchIAMUserPolicyInfoOp::~FetchIAMUserPolicyInfoOp() = default;

// Resolves the user name first, because the group, inline and attached policy listings are all
// requests by user name.
void FetchIAMUserPolicyInfoOp::StartImpl() {
  records::FetchIAMUserInfoParams info_params;
  info_params.base = params_;
  // The nested op writes its findings through this pointer, so it must exist before the start,
  // even though only user_name() is read afterwards.
  info_params.result = std::make_shared<records::FetchIAMUserInfoResult>();
  auto info_op = std::make_shared<FetchIAMUserInfoOp>(std::move(info_params));
  // The callback holds a reference to info_op, which keeps it alive until its error and user name
  // have been read. It only queues the real work on this op's runner_.
  info_op->Start(
      [this, info_op]() {
        runner_->Add(Wrap([this, info_op] {
          if (info_op->error() != ErrorProto::kNoError) {
            LOG(ERROR) << "Failed to get the IAM user details error: "
                       << ErrorProto::Type_Name(static_cast<ErrorProto::Type>(info_op->error()));
            // The nested op's code and detail become this op's own, so the caller sees the
            // original cause.
            call_.SetError(info_op->error(), info_op->error_detail());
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
  // Shared by the page callback and the completion callback, both of which outlive this function's
  // stack frame.
  auto member = std::make_shared<bool>(false);
  ListAllIamPages<Model::ListGroupsForUserOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) { params_.iam_client->ListGroupsForUserAsync(r, handler); },
      [member](const Model::ListGroupsForUserResult& page) {
        for (const auto& group : page.GetGroups()) {
          if (group.GetGroupName() == kAdministratorsGroup) *member = true;
        }
      },
      [this, member] {
        // Decided only after the last page, since the group may appear on any of them.
        if (*member) {
          CheckPolicyInIAMGroup();
          return;
        }
        params_.progress_reporter("IAM user does not have administrators as a group.");
        // Its inline policies count as well.
        FetchIAMUserInlinePolicies();
      },
      "Error fetching IAM user groups. Error: %d msg: %s");
}

// Keeps the ARNs of policies with the expected name only. The name makes a policy a candidate;
// CheckAdministratorPolicyDocument decides by its content.
void FetchIAMUserPolicyInfoOp::CheckPolicyInIAMGroup() {
  Model::ListAttachedGroupPoliciesRequest request;
  request.SetGroupName(kAdministratorsGroup);
  ListAllIamPages<Model::ListAttachedGroupPoliciesOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) {
        params_.iam_client->ListAttachedGroupPoliciesAsync(r, handler);
      },
      [this](const Model::ListAttachedGroupPoliciesResult& page) {
        for (const auto& policy : page.GetAttachedPolicies()) {
          if (policy.GetPolicyName() == kAdministratorAccess) {
            admin_policy_arns_.push_back(policy.GetPolicyArn());
          }
        }
      },
      [this] { CheckAdministratorPolicyDocument(); }, kGroupPolicyError);
}

// Takes one candidate per pass and stops at the first that grants full access, dropping the rest.
// With no candidates, or none that qualifies, the flag stays false. Every ending short of a failed
// call leads on to the inline policies.
void FetchIAMUserPolicyInfoOp::CheckAdministratorPolicyDocument() {
  if (has_administrator_access_ || admin_policy_arns_.empty()) {
    admin_policy_arns_.clear();
    params_.progress_reporter(
        "Successfully checked if administrator group has AdministratorAccess.");
    FetchIAMUserInlinePolicies();
    return;
  }
  const std::string arn = admin_policy_arns_.back();
  admin_policy_arns_.pop_back();
  Model::GetPolicyRequest request;
  request.SetPolicyArn(arn);
  using Outcome = Model::GetPolicyOutcome;
  // The ARN is captured because it has already been popped from the list and the version request
  // needs it again.
  params_.iam_client->GetPolicyAsync(
      request, OnRunner<Outcome>([this, arn](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailIamCall(outcome.GetError(), kGroupPolicyError);
          return;
        }
        Model::GetPolicyVersionRequest version;
        version.SetPolicyArn(arn);
        // IAM keeps several versions of a managed policy, and the default one is the version in
        // force, so its id must be looked up before the document.
        version.SetVersionId(outcome.GetResult().GetPolicy().GetDefaultVersionId());
        using VersionOutcome = Model::GetPolicyVersionOutcome;
        params_.iam_client->GetPolicyVersionAsync(
            version, OnRunner<VersionOutcome>([this](const VersionOutcome& answer) {
              if (!answer.IsSuccess()) {
                FailIamCall(answer.GetError(), kGroupPolicyError);
                return;
              }
              // The name alone proves nothing: the document must allow every
              // action and deny none.
              IamPolicyEvaluator evaluator;
              const std::string document =
                  DecodePolicyDocument(answer.GetResult().GetPolicyVersion().GetDocument());
              // All three tests must hold. A document that the evaluator does not accept counts as
              // no proof of full access and is passed over without failing the op.
              if (evaluator.AddPolicyDocument(document) == IamPolicyEvaluator::AddResult::kOk &&
                  evaluator.AllowsEverything() && !evaluator.HasDenyStatements()) {
                has_administrator_access_ = true;
              }
              // Runs whether or not the document qualified: the next pass sees either the flag or
              // the remaining candidates.
              CheckAdministratorPolicyDocument();
            }));
      }));
}

// Reached by members and non-members of the administrators group alike. All names are gathered
// before the first document is requested.
void FetchIAMUserPolicyInfoOp::FetchIAMUserInlinePolicies() {
  Model::ListUserPoliciesRequest request;
  request.SetUserName(user_name_);
  inline_policy_names_.clear();
  ListAllIamPages<Model::ListUserPoliciesOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) { params_.iam_client->ListUserPoliciesAsync(r, handler); },
      [this](const Model::ListUserPoliciesResult& page) {
        const auto& names = page.GetPolicyNames();
        inline_policy_names_.insert(inline_policy_names_.end(), names.begin(), names.end());
      },
      [this] {
        params_.progress_reporter("Successfully fetched IAM user inline policies.");
        FetchIAMUserInlinePolicyDocumentInfo();
      },
      "Error fetching inline policies of the IAM user. Error: %d msg: %s");
}

// Reads one document per pass, taking names from the back, and continues from the callback. An
// empty list, whether at the outset or after the last document, leads to the attached policies.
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
          // No further pass is started after a failure, so policy_documents_ may then hold only
          // part of the user's documents.
          return;
        }
        policy_documents_.push_back(DecodePolicyDocument(outcome.GetResult().GetPolicyDocument()));
        FetchIAMUserInlinePolicyDocumentInfo();
      }));
}

void FetchIAMUserPolicyInfoOp::FetchIAMUserAttachedPolicies() {
  Model::ListAttachedUserPoliciesRequest request;
  request.SetUserName(user_name_);
  // Every page counts: a policy on a later page may hold a Deny.
  ListAllIamPages<Model::ListAttachedUserPoliciesOutcome>(
      std::move(request),
      [this](const auto& r, auto handler) {
        params_.iam_client->ListAttachedUserPoliciesAsync(r, handler);
      },
      [this](const Model::ListAttachedUserPoliciesResult& page) {
        for (const auto& policy : page.GetAttachedPolicies()) {
          // Only the ARN is known at this point; the default version id is looked up once the
          // listing is complete.
          attached_policies_.push_back({policy.GetPolicyArn(), ""});
        }
      },
      [this] {
        params_.progress_reporter("Successfully fetched IAM user attached policies.");
        // Passes on the same client the caller supplied. From here the base class drives the op to
        // its end.
        FetchAttachedPolicyDocuments(params_.iam_client);
      },
      "Error fetching policies attached to the IAM user. Error: %d msg: %s");
}

// Only reads params, which lets the derived constructors move the same object into their own
// params_ afterwards.
IamPolicyDocumentsOp::IamPolicyDocumentsOp(const BaseParams& params, std::string who)
    : IamPagingOp(params.context, params.connector_context, params.progress_reporter),
      report_(params.progress_reporter),
      who_(std::move(who)) {}

IamPolicyDocumentsOp::~IamPolicyDocumentsOp() = default;

// Expects attached_policies_ to be completely listed. It is meant to run once per op, because
// attached_policy_index_ starts at -1 and is not reset.
void IamPolicyDocumentsOp::FetchAttachedPolicyDocuments(
    std::shared_ptr<Aws::IAM::IAMClient> client) {
  client_ = std::move(client);
  FetchVersionsOfPolicies();
}

// Visits the policies by index and leaves the list in place, because the next phase still needs
// each ARN together with its version id. That phase starts only when every id is filled in.
void IamPolicyDocumentsOp::FetchVersionsOfPolicies() {
  // Advancing first turns the initial -1 into 0. With two policies the passes see 0, 1 and then 2,
  // which equals the size and ends the phase; with none, the first pass ends it.
  ++attached_policy_index_;
  if (attached_policy_index_ == static_cast<int64_t>(attached_policies_.size())) {
    report_("Successfully fetched the versions of the attached policies.");
    FetchAttachedPolicyDocumentInfo();
    return;
  }
  Model::GetPolicyRequest request;
  request.SetPolicyArn(attached_policies_[attached_policy_index_].policy_arn);
  using Outcome = Model::GetPolicyOutcome;
  client_->GetPolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      const std::string format = "Error fetching versions of policies attached to the IAM " +
                                 who_ + ". Error: %d msg: %s";
      // The text is used as a printf-style format, so who_ must not contain a percent sign.
      FailIamCall(outcome.GetError(), format.c_str());
      return;
    }
    // The index still points at the policy that was asked about, since it moves only when the next
    // pass begins.
    attached_policies_[attached_policy_index_].default_version_id =
        outcome.GetResult().GetPolicy().GetDefaultVersionId();
    FetchVersionsOfPolicies();
  }));
}

// Consumes attached_policies_ from the back, one document per pass, so the list is empty when the
// op succeeds. An identity without attached policies finishes here at once.
void IamPolicyDocumentsOp::FetchAttachedPolicyDocumentInfo() {
  if (attached_policies_.empty()) {
    report_("Successfully fetched the attached policies information.");
    Finish();
    return;
  }
  // A copy is needed because pop_back destroys the entry before the request is filled from it.
  const AttachedPolicyInfo info = attached_policies_.back();
  attached_policies_.pop_back();
  Model::GetPolicyVersionRequest request;
  request.SetPolicyArn(info.policy_arn);
  request.SetVersionId(info.default_version_id);
  using Outcome = Model::GetPolicyVersionOutcome;
  client_->GetPolicyVersionAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      const std::string format =
          "Error fetching IAM " + who_ + " attached policy info. Error: %d msg: %s";
      FailIamCall(outcome.GetError(), format.c_str());
      return;
    }
    // Attached documents land behind the inline ones, because this phase starts only after the
    // inline names are used up.
    policy_documents_.push_back(
        DecodePolicyDocument(outcome.GetResult().GetPolicyVersion().GetDocument()));
    FetchAttachedPolicyDocumentInfo();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
