/*
 * Asks IAM for one instance profile by name and reports only whether the lookup succeeded.
 * StartImpl creates the client and SearchInstanceProfile sends a single asynchronous request; the
 * profile in the answer is not kept. Each path ends in Finish, and a failing one sets error_ and
 * error_detail_ before it.
 */
#include "pellix/cloud/connectors/aws/ops/search_instance_profile_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetInstanceProfileRequest.h"
#include "aws/iam/model/GetInstanceProfileResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

// The base class is initialized first, so params.base is read before params is moved from.
SearchInstanceProfileOp::SearchInstanceProfileOp(records::SearchInstanceProfileParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

SearchInstanceProfileOp::~SearchInstanceProfileOp() = default;

void SearchInstanceProfileOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  iam_client_ = CreateIAMClient();
  // The return matters: SearchInstanceProfile uses the client without a check of its own.
  if (!iam_client_) {
    error_ = ErrorProto::kCloudInternalError;
    error_detail_ = "Failed to create the IAM client.";
    LOG(ERROR) << error_detail_;
    TracePrintf(false, "%s", error_detail_.c_str());
    Finish();
    return;
  }
  SearchInstanceProfile();
}

void SearchInstanceProfileOp::SearchInstanceProfile() {
  const std::string text = StringPrintf("Searching for instance profile with name: %s",
                                        params_.profile_name.c_str());
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  Aws::IAM::Model::GetInstanceProfileRequest request;
  request.SetInstanceProfileName(params_.profile_name);
  using Outcome = Aws::IAM::Model::GetInstanceProfileOutcome;
  // The callback uses this, so the op must stay alive until it has run.
  iam_client_->GetInstanceProfileAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      LOG(INFO) << "Instance profile found.";
      TracePrintf(false, "Instance profile found.");
      Finish();
      return;
    }
    // The detail has the same wording for every failure; only error_ tells a missing profile from,
    // say, a denied request.
    error_ = ConvertAWSErrorToPellixError(outcome.GetError());
    error_detail_ =
        StringPrintf("IAMInstanceProfile %s attached to restoring VM is not found in target ARN",
                     params_.profile_name.c_str());
    LOG(ERROR) << error_detail_;
    TracePrintf(false, "%s", error_detail_.c_str());
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
