#include "pellix/cloud/connectors/aws/ops/create_instance_profile_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/AddRoleToInstanceProfileRequest.h"
#include "aws/iam/model/CreateInstanceProfileRequest.h"
#include "aws/iam/model/CreateInstanceProfileResult.h"
#include "aws/iam/model/GetInstanceProfileRequest.h"
#include "aws/iam/model/GetInstanceProfileResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

CreateInstanceProfileOp::CreateInstanceProfileOp(records::CreateInstanceProfileParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {
  iam_client_ = CreateIAMClient();
  CHECK(!params_.profile_name.empty());
}

CreateInstanceProfileOp::~CreateInstanceProfileOp() = default;

template <typename Error>
void CreateInstanceProfileOp::FailOrRetry(const Error& error, const char* format,
                                          const char* step_name,
                                          void (CreateInstanceProfileOp::*step)()) {
  call_.set_error(ConvertAWSErrorToPellixError(error));
  call_.set_error_detail(StringPrintf(
      format, ErrorProto::Type_Name(static_cast<ErrorProto::Type>(call_.error())).c_str(),
      error.GetMessage().c_str()));
  LOG(ERROR) << call_.error_detail();
  TracePrintf(false, "%s", call_.error_detail().c_str());
  call_.RetryOrFinish(std::string("Retrying ") + step_name, [this, step] { (this->*step)(); });
}

void CreateInstanceProfileOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  CreateInstanceProfile();
}

void CreateInstanceProfileOp::CreateInstanceProfile() {
  TracePrintf(false, "CreateInstanceProfile");
  Model::CreateInstanceProfileRequest request;
  request.SetInstanceProfileName(params_.profile_name);
  using Outcome = Model::CreateInstanceProfileOutcome;
  iam_client_->CreateInstanceProfileAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          AddRoleToInstanceProfile();
          return;
        }
        if (ConvertAWSErrorToPellixError(outcome.GetError()) == ErrorProto::kAlreadyExists) {
          const std::string text =
              StringPrintf("Profile %s already exists.", params_.profile_name.c_str());
          LOG(INFO) << text;
          TracePrintf(false, "%s", text.c_str());
          call_.ResetRetries();
          AddRoleToInstanceProfile();
          return;
        }
        FailOrRetry(outcome.GetError(), "Error in creating instance profile. Error: %s msg: %s",
                    "CreateInstanceProfile", &CreateInstanceProfileOp::CreateInstanceProfile);
      }));
}

void CreateInstanceProfileOp::AddRoleToInstanceProfile() {
  TracePrintf(false, "AddRoleToInstanceProfile");
  if (params_.role_name.empty()) {
    Finish();
    return;
  }
  Model::AddRoleToInstanceProfileRequest request;
  request.SetInstanceProfileName(params_.profile_name);
  request.SetRoleName(params_.role_name);
  using Outcome = Model::AddRoleToInstanceProfileOutcome;
  iam_client_->AddRoleToInstanceProfileAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          Finish();
          return;
        }
        if (ConvertAWSErrorToPellixError(outcome.GetError()) ==
            ErrorProto::kCloudResourceLimitExceeded) {
          call_.ResetRetries();
          CheckInstanceProfileRole();
          return;
        }
        FailOrRetry(outcome.GetError(),
                    "Error in attaching role to instance profile. Error: %s msg: %s",
                    "AddRoleToInstanceProfile",
                    &CreateInstanceProfileOp::AddRoleToInstanceProfile);
      }));
}

void CreateInstanceProfileOp::CheckInstanceProfileRole() {
  TracePrintf(false, "CheckInstanceProfileRole");
  Model::GetInstanceProfileRequest request;
  request.SetInstanceProfileName(params_.profile_name);
  using Outcome = Model::GetInstanceProfileOutcome;
  iam_client_->GetInstanceProfileAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          FailOrRetry(outcome.GetError(), "Error in fetching instance profile. Error: %s msg: %s",
                      "CheckInstanceProfileRole",
                      &CreateInstanceProfileOp::CheckInstanceProfileRole);
          return;
        }
        call_.ResetRetries();
        const auto& roles = outcome.GetResult().GetInstanceProfile().GetRoles();
        // IAM refused the role for the one-role limit, so a profile without
        // roles is an answer that cannot be trusted either way.
        const std::string held = roles.empty() ? "" : roles.front().GetRoleName();
        if (!roles.empty() && held == params_.role_name) {
          Finish();
          return;
        }
        call_.SetError(ErrorProto::kInvalidRequest,
                       StringPrintf("Different role %s attached to profile.", held.c_str()));
        LOG(ERROR) << call_.error_detail();
        TracePrintf(false, "%s", call_.error_detail().c_str());
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
