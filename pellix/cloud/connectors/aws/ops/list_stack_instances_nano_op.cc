#include "pellix/cloud/connectors/aws/ops/list_stack_instances_nano_op.h"

#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/ListStackResourcesRequest.h"
#include "aws/cloudformation/model/ListStackResourcesResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

ListStackInstancesNanoOp::ListStackInstancesNanoOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cf_client);
  CHECK(!params_.stack_name.empty());
}

ListStackInstancesNanoOp::~ListStackInstancesNanoOp() = default;

void ListStackInstancesNanoOp::StartImpl() {
  TracePrintf(false, "stack_name: %s", params_.stack_name.c_str());
  instance_ids_ = std::make_shared<std::vector<std::string>>();
  ListStackResources();
}

void ListStackInstancesNanoOp::ListStackResources() {
  TracePrintf(false, "ListStackResources");
  Aws::CloudFormation::Model::ListStackResourcesRequest request;
  request.SetStackName(params_.stack_name);
  if (!next_token_.empty()) request.SetNextToken(next_token_);
  using Outcome = Aws::CloudFormation::Model::ListStackResourcesOutcome;
  params_.cf_client->ListStackResourcesAsync(
      request, OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ =
              StringPrintf("Failed to list resources associated with the stack: %s, with error: %s",
                           params_.stack_name.c_str(), outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          if (RetryLater("Retrying...", [this] { ListStackResources(); }, false)) return;
          Finish();
          return;
        }
        num_retries_ = 0;
        const auto& summaries = outcome.GetResult().GetStackResourceSummaries();
        VLOG(2) << "Found " << summaries.size() << " resources\n";
        for (const auto& s : summaries) {
          VLOG(2) << "Found resource type: " << s.GetResourceType()
                  << ", logical id: " << s.GetLogicalResourceId()
                  << ", physical id: " << s.GetPhysicalResourceId();
          if (s.GetResourceType() == "AWS::EC2::Instance") {
            instance_ids_->push_back(s.GetPhysicalResourceId());
          }
        }
        next_token_ = outcome.GetResult().GetNextToken();
        if (!next_token_.empty()) {
          runner_->ExecuteOrAdd(Wrap([this] { ListStackResources(); }));
          return;
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
