#include "pellix/cloud/connectors/aws/ops/set_role_tags_op.h"

#include <glog/logging.h>

#include <unordered_set>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "aws/iam/model/TagRoleRequest.h"
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::IAM::Model;

SetRoleTagsOp::SetRoleTagsOp(records::SetRoleTagsParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

SetRoleTagsOp::~SetRoleTagsOp() = default;

std::string SetRoleTagsOp::Detail(const char* lead_in, const std::string& message) const {
  std::string detail = lead_in + params_.role_name;
  if (!params_.bucket_name.empty()) detail += ", Bucket: " + params_.bucket_name;
  return detail + ", region: " + params_.region_name + " error: " + std::to_string(call_.error()) +
         ", msg: " + message;
}

void SetRoleTagsOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  iam_client_ = CreateIAMClient();
  if (!iam_client_) {
    call_.SetError(ErrorProto::kCloudInternalError, "Failed to create the IAM client.");
    LOG(ERROR) << call_.error_detail();
    TracePrintf(false, "%s", call_.error_detail().c_str());
    Finish();
    return;
  }
  if (params_.role_name.empty()) {
    params_.role_name = ConstructVMImportRoleName(params_.bucket_name);
  }
  LOG(INFO) << "AWS role: " << params_.role_name << ", bucket: " << params_.bucket_name;
  TracePrintf(false, "AWS role: %s, bucket: %s", params_.role_name.c_str(),
              params_.bucket_name.c_str());
  GetRoleAndSetTags();
}

void SetRoleTagsOp::GetRoleAndSetTags() {
  TracePrintf(false, "%s, role: %s", "GetRoleAndSetTags", params_.role_name.c_str());
  Model::GetRoleRequest request;
  request.SetRoleName(params_.role_name);
  using Outcome = Model::GetRoleOutcome;
  iam_client_->GetRoleAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      SetRoleTags();
      return;
    }
    // The detail names the type just set.
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail(Detail("Unable to get role. Role: ", outcome.GetError().GetMessage()));
    LOG(ERROR) << call_.error_detail();
    TracePrintf(false, "%s", call_.error_detail().c_str());
    call_.RetryOrFinish("Retrying GetRoleAndSetTags...", [this] { GetRoleAndSetTags(); }, false);
  }));
}

void SetRoleTagsOp::SetRoleTags() {
  TracePrintf(false, "SetRoleTags");
  Model::TagRoleRequest request;
  request.SetRoleName(params_.role_name);
  std::unordered_set<std::string> keys;
  Aws::Vector<Model::Tag> tags;
  for (const records::Tag& tag : FilterAwsTags(params_.tags, &keys)) {
    tags.push_back(ToSdkTag<Model::Tag>(tag));
  }
  request.SetTags(std::move(tags));
  using Outcome = Model::TagRoleOutcome;
  iam_client_->TagRoleAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      call_.ClearError();
      Finish();
      return;
    }
    // The detail names the type just set.
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail(Detail("Unable to tag role. Role: ", outcome.GetError().GetMessage()));
    LOG(ERROR) << call_.error_detail();
    TracePrintf(false, "%s", call_.error_detail().c_str());
    call_.RetryOrFinish("Retrying SetRoleTags...", [this] { SetRoleTags(); }, false);
  }));
}

}  // namespace tarvex::pellix::cloud::aws
