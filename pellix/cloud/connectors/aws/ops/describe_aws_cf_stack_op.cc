#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"

#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/DescribeStacksRequest.h"
#include "aws/cloudformation/model/DescribeStacksResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

DescribeAWSCFStackOp::DescribeAWSCFStackOp(Params params)
    : StackCallOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  cf_client_ = GetCloudFormationClient(params_.region);
  CHECK(cf_client_);
}

DescribeAWSCFStackOp::~DescribeAWSCFStackOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DescribeAWSCFStackOp::StartImpl() {
  if (mem_tracer_) mem_tracer_->SetAttr("Stack name: ", params_.stack_name);
  Aws::CloudFormation::Model::DescribeStacksRequest request;
  request.SetStackName(params_.stack_name);
  using Outcome = Aws::CloudFormation::Model::DescribeStacksOutcome;
  cf_client_->DescribeStacksAsync(request, OnAnswer<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      const auto& stacks = outcome.GetResult().GetStacks();
      if (stacks.empty()) {
        error_ = base::ErrorProto::kNonExistent;
        error_detail_ = "No stack in the description of: " + params_.stack_name;
        LOG(ERROR) << error_detail_;
      } else {
        stack_ = std::make_shared<Aws::CloudFormation::Model::Stack>(stacks.front());
      }
      Finish();
      return;
    }
    const auto& err = outcome.GetError();
    FailStackCall(err, StringPrintf("Failed to describe stack: %s with error: %s",
                                    params_.stack_name.c_str(), err.GetMessage().c_str()));
  }));
}

}  // namespace tarvex::pellix::cloud::aws
