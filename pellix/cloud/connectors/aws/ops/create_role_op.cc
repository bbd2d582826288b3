#include "pellix/cloud/connectors/aws/ops/create_role_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/value.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/AttachRolePolicyRequest.h"
#include "aws/iam/model/CreateRoleRequest.h"
#include "aws/iam/model/CreateRoleResult.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/create_instance_profile_op.h"
#include "util/base/json_util.h"

DEFINE_int32(pellix_aws_connector_create_resource_wait_time_msecs, 20000,
             "Time in msec to wait for creation of some AWS resources.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

namespace {
std::string TypeName(int32_t type) {
  return ErrorProto::Type_Name(static_cast<ErrorProto::Type>(type));
}
}  // namespace

CreateRoleOp::CreateRoleOp(records::CreateRoleParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

CreateRoleOp::~CreateRoleOp() = default;

std::string CreateRoleOp::TrustPolicyDocument() {
  Json::Value statement;
  statement["Effect"] = "Allow";
  statement["Principal"]["Service"] = "ec2.amazonaws.com";
  statement["Action"] = "sts:AssumeRole";
  Json::Value policy;
  policy["Version"] = "2012-10-17";
  policy["Statement"].append(statement);
  return JsonUtil::ToCompactString(policy);
}

template <typename Error>
void CreateRoleOp::FailOrRetry(const Error& error, const std::string& detail,
                               const char* step_name, void (CreateRoleOp::*step)()) {
  call_.set_error_detail(detail);
  LOG(ERROR) << call_.error_detail();
  TracePrintf(false, "%s", call_.error_detail().c_str());
  call_.RetryOrFinish(std::string("Retrying ") + step_name, [this, step] { (this->*step)(); });
}

void CreateRoleOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  iam_client_ = CreateIAMClient();
  CHECK(iam_client_) << "Failed to create the IAM client.";
  SearchRole();
}

void CreateRoleOp::SearchRole() {
  TracePrintf(false, "SearchRole");
  Model::GetRoleRequest request;
  request.SetRoleName(params_.role_name);
  using Outcome = Model::GetRoleOutcome;
  iam_client_->GetRoleAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      VerifyTrustPolicy();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    if (call_.error() == ErrorProto::kNonExistent) {
      call_.set_error(ErrorProto::kNoError);
      call_.ResetRetries();
      CreateRole();
      return;
    }
    FailOrRetry(
        err,
        StringPrintf("Unable to get role %s, error: %s, msg: %s,", params_.role_name.c_str(),
                     TypeName(call_.error()).c_str(), err.GetMessage().c_str()),
        "SearchRole", &CreateRoleOp::SearchRole);
  }));
}

void CreateRoleOp::VerifyTrustPolicy() {
  // An existing role keeps its trust policy.
  TracePrintf(false, "VerifyTrustPolicy");
  AttachRolePolicy();
}

void CreateRoleOp::CreateRole() {
  TracePrintf(false, "CreateRole");
  const std::string text = StringPrintf("Creating role: %s", params_.role_name.c_str());
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  Model::CreateRoleRequest request;
  request.SetRoleName(params_.role_name);
  request.SetAssumeRolePolicyDocument(TrustPolicyDocument());
  using Outcome = Model::CreateRoleOutcome;
  iam_client_->CreateRoleAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      AttachRolePolicy();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    if (call_.error() == ErrorProto::kAlreadyExists) {
      // Made by someone else in between: look it up again.
      call_.set_error(ErrorProto::kNoError);
      call_.ResetRetries();
      SearchRole();
      return;
    }
    FailOrRetry(err,
                StringPrintf("Unable to create role, error: %s, msg: %s",
                             TypeName(call_.error()).c_str(), err.GetMessage().c_str()),
                "CreateRole", &CreateRoleOp::CreateRole);
  }));
}

void CreateRoleOp::AttachRolePolicy() {
  TracePrintf(false, "AttachRolePolicy");
  if (params_.policy_name.empty()) {
    CreateInstanceProfile();
    return;
  }
  Model::AttachRolePolicyRequest request;
  request.SetRoleName(params_.role_name);
  request.SetPolicyArn("arn:aws:iam::aws:policy/" + params_.policy_name);
  using Outcome = Model::AttachRolePolicyOutcome;
  iam_client_->AttachRolePolicyAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      CreateInstanceProfile();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    FailOrRetry(err,
                StringPrintf("Unable to attach policy to role, error: %s, msg: %s,",
                             TypeName(call_.error()).c_str(), err.GetMessage().c_str()),
                "AttachRolePolicy", &CreateRoleOp::AttachRolePolicy);
  }));
}

void CreateRoleOp::CreateInstanceProfile() {
  TracePrintf(false, "CreateInstanceProfile");
  if (params_.profile_name.empty()) {
    MaybeWaitAndFinish();
    return;
  }
  records::CreateInstanceProfileParams profile;
  profile.base.base_op_context = params_.base.base_op_context;
  profile.base.connector_context = params_.base.connector_context;
  profile.base.progress_reporter = progress_reporter_;
  profile.profile_name = params_.profile_name;
  profile.role_name = params_.role_name;
  auto op = std::make_shared<CreateInstanceProfileOp>(std::move(profile));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  op->Start(
      [this, op] {
        runner_->Add(Wrap([this, op] {
          if (op->error() != ErrorProto::kNoError) {
            call_.SetError(op->error(),
                           StringPrintf("Failed to create instance profile: %s, msg: %s",
                                        params_.profile_name.c_str(), op->error_detail().c_str()));
            LOG(ERROR) << call_.error_detail();
            TracePrintf(false, "%s", call_.error_detail().c_str());
          }
          MaybeWaitAndFinish();
        }));
      },
      true, nullptr);
}

void CreateRoleOp::MaybeWaitAndFinish() {
  TracePrintf(false, "MaybeWaitAndFinish");
  if (call_.error() != ErrorProto::kNoError) {
    Finish();
    return;
  }
  // The operation keeps itself alive until it has finished.
  runner_->Add([this] { Finish(); }, FLAGS_pellix_aws_connector_create_resource_wait_time_msecs);
}

}  // namespace tarvex::pellix::cloud::aws
