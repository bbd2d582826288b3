/*
 * Asks IAM for one role by name and reports only whether the lookup succeeded. StartImpl creates
 * the client, then SearchRole sends one asynchronous request whose callback records an error, if
 * there is one, and finishes the op.
 */
#include "pellix/cloud/connectors/aws/ops/search_role_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

SearchRoleOp::SearchRoleOp(records::SearchRoleParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

SearchRoleOp::~SearchRoleOp() = default;

void SearchRoleOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  iam_client_ = CreateIAMClient();
  // A missing client ends the whole process here instead of failing the op.
  CHECK(iam_client_) << "Failed to create the IAM client.";
  SearchRole();
}

void SearchRoleOp::SearchRole() {
  TracePrintf(false, "SearchRole");
  Aws::IAM::Model::GetRoleRequest request;
  request.SetRoleName(params_.role_name);
  using Outcome = Aws::IAM::Model::GetRoleOutcome;
  iam_client_->GetRoleAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      error_ = ConvertAWSErrorToPellixError(outcome.GetError());
      error_detail_ = StringPrintf("IAMRole %s attached to restoring VM is not found in target ARN",
                                   params_.role_name.c_str());
      LOG(ERROR) << error_detail_;
      TracePrintf(false, "%s", error_detail_.c_str());
    }
    // Shared by both outcomes; on success error_ has not been touched here.
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
