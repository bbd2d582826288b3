/*
 * Settles the identity from three sources in a fixed order: the configured role ARN, the C2S
 * agency, mission and role, and last a GetUser request. The first two finish inside StartImpl,
 * while the third is asynchronous and may be retried. The outcome goes both to user_name_ and to
 * params_.result, which the caller must allocate before starting the op.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_info_op.h"

#include <glog/logging.h>

#include <vector>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetUserRequest.h"
#include "aws/iam/model/GetUserResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

// Empty fields are kept so that positions stay fixed: arn:aws:iam::123:user/bob gives six fields,
// with an empty region at index 3, the account at 4 and user/bob at 5. Text without a colon gives
// a single field.
std::vector<std::string> SplitArn(const std::string& arn) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = arn.find(':', start);
    // For the last field colon is npos, and the oversized count makes substr take the rest of the
    // string.
    fields.push_back(arn.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return fields;
}

}  // namespace

FetchIAMUserInfoOp::FetchIAMUserInfoOp(records::FetchIAMUserInfoParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

FetchIAMUserInfoOp::~FetchIAMUserInfoOp() = default;

std::string FetchIAMUserInfoOp::GetUserName(const std::string& arn) {
  LOG(INFO) << "Resource ARN: " << arn;
  const std::vector<std::string> fields = SplitArn(arn);
  if (fields.size() < 6) return "";
  const std::string& account = fields[4];
  const std::string& resource = fields[5];
  const size_t slash = resource.find('/');
  // The substring keeps its leading slash, so only the resource type is replaced by the account.
  if (slash != std::string::npos) return account + resource.substr(slash);
  // Without a slash, a seventh field is taken as the name: account 123 with function:f gives
  // 123/f. Otherwise the sixth field serves, so root gives 123/root.
  return account + "/" + (fields.size() == 7 ? fields[6] : resource);
}

std::string FetchIAMUserInfoOp::GetAccountId(const std::string& arn) {
  VLOG(2) << "Resource ARN: " << arn;
  const std::vector<std::string> fields = SplitArn(arn);
  return fields.size() < 5 ? "" : fields[4];
}

std::string FetchIAMUserInfoOp::GetC2SUserName() const {
  return connector_context_->c2s_cap_agency() + "/" + connector_context_->c2s_cap_mission() +
         "/" + connector_context_->c2s_cap_role();
}

void FetchIAMUserInfoOp::StartImpl() {
  iam_client_ = CreateIAMClient();
  CHECK(iam_client_) << "Failed to create IAM client.";

  const std::string& role_arn = connector_context_->iam_role_arn();
  if (!role_arn.empty()) {
    const std::string name = GetUserName(role_arn);
    if (name.empty()) {
      // Nothing to name the identity by.
      call_.SetError(ErrorProto::kInvalidRequest, "Invalid IAM role ARN: " + role_arn);
      LOG(ERROR) << call_.error_detail();
      Finish();
      return;
    }
    user_name_ = name;
    params_.result->user_name = name;
    params_.result->arn = role_arn;
    if (params_.use_account_id_as_display_name) {
      const std::string account = GetAccountId(role_arn);
      VLOG(1) << "Setting account id " << account << " as the display name for Zelvaas";
      // Replaces the name in the result only; user_name_ keeps the account/name form.
      params_.result->user_name = account;
    }
    Finish();
    return;
  }

  if (connector_context_->subscription_type() == kAWSC2S) {
    const std::string name = GetC2SUserName();
    user_name_ = name;
    params_.result->user_name = name;
    params_.result->arn = name;
    Finish();
    return;
  }

  Aws::IAM::Model::GetUserRequest request;
  using Outcome = Aws::IAM::Model::GetUserOutcome;
  iam_client_->GetUserAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      const auto& user = outcome.GetResult().GetUser();
      // IAM requests take the plain user name, while the result gets the account-qualified form
      // built from the ARN. The two are not interchangeable.
      user_name_ = user.GetUserName();
      params_.result->user_name = GetUserName(user.GetArn());
      params_.result->arn = user.GetArn();
      Finish();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    call_.set_error_detail(StringPrintf("Error fetching IAM user info. Error: %d msg: %s",
                                        call_.error(), err.GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    // A retry runs StartImpl from the top, so the client is created again and the identity sources
    // are checked anew.
    call_.RetryOrFinish("Retrying StartImpl", [this] { StartImpl(); });
  }));
}

}  // namespace tarvex::pellix::cloud::aws
