#include "pellix/cloud/connectors/aws/ops/set_resources_tags_op.h"

#include <glog/logging.h>

#include <unordered_set>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateTagsRequest.h"
#include "pellix/cloud/connectors/aws/ops/aws_tag_filter.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

SetResourcesTagsOp::SetResourcesTagsOp(records::SetResourcesTagsParams params)
    : AwsConnectorBaseOp(params.base), params_(std::move(params)) {}

SetResourcesTagsOp::~SetResourcesTagsOp() = default;

void SetResourcesTagsOp::StartImpl() {
  const char* missing = nullptr;
  if (params_.region_name.empty()) {
    missing = "AWS region is not provided";
  } else if (params_.resource_ids.empty()) {
    missing = "Resource ids are not provided";
  } else if (params_.tags.empty()) {
    missing = "Tags are not provided";
  }
  if (missing) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = missing;
    Finish();
    return;
  }
  SetTags();
}

void SetResourcesTagsOp::SetTags() {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  CHECK(!params_.resource_ids.empty());
  CHECK(!params_.tags.empty());
  Aws::EC2::Model::CreateTagsRequest request;
  for (const std::string& id : params_.resource_ids) request.AddResources(id);
  std::unordered_set<std::string> keys;
  for (const records::Tag& tag : FilterAwsTags(params_.tags, &keys)) {
    Aws::EC2::Model::Tag t;
    t.SetKey(tag.key);
    t.SetValue(tag.value);
    request.AddTags(std::move(t));
  }
  progress_reporter_("Setting tags...");
  using Outcome = Aws::EC2::Model::CreateTagsOutcome;
  ec2_client_->CreateTagsAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      Finish();
      return;
    }
    error_ = ConvertAWSErrorToPellixError(outcome.GetError());
    error_detail_ = "Error setting tags. Error: " + outcome.GetError().GetMessage();
    LOG(ERROR) << error_detail_;
    if (RetryLater("Retrying set tags...", [this] { SetTags(); }, false)) return;
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
