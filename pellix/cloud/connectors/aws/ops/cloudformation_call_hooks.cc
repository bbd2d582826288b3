// The code of the CloudFormation call rows (cloudformation_calls.yaml) that
// a row cannot declare.

#include <glog/logging.h>
#include <json/value.h>

#include <memory>

#include "aws/cloudformation/model/DescribeStacksResult.h"
#include "aws/cloudformation/model/GetTemplateResult.h"
#include "aws/cloudformation/model/ListStackResourcesResult.h"
#include "open_util/json/json_reader.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"
#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"
#include "pellix/cloud/connectors/aws/ops/list_stack_instances_nano_op.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::CloudFormation::Model;

void DescribeAWSCFStackOp::NameStack() {
  if (mem_tracer_) mem_tracer_->SetAttr("Stack name: ", params_.stack_name);
}

// An answer without a stack is kNonExistent; the stack stays null then.
void DescribeAWSCFStackOp::KeepFirstStack(const Model::DescribeStacksResult& r) {
  const auto& stacks = r.GetStacks();
  if (stacks.empty()) {
    call_.SetError(base::ErrorProto::kNonExistent,
                   "No stack in the description of: " + params_.stack_name);
    LOG(ERROR) << call_.error_detail();
    return;
  }
  result_ = std::make_shared<Model::Stack>(stacks.front());
}

void GetStackTemplateNanoOp::NameStack() {
  if (mem_tracer_) mem_tracer_->SetAttr("stack_name", params_.stack_name);
}

// A body that is not JSON is kCloudInternalError.
void GetStackTemplateNanoOp::ParseTemplate(const Model::GetTemplateResult& r) {
  result_ = std::make_shared<Json::Value>();
  if (!ParseJson(r.GetTemplateBody(), result_.get())) {
    LOG(ERROR) << "Failed to convert the template body for stack: " << params_.stack_name
               << " to json value";
    call_.set_error(base::ErrorProto::kCloudInternalError);
  }
}

void ListStackInstancesNanoOp::TraceStack() {
  TracePrintf(false, "stack_name: %s", params_.stack_name.c_str());
}

void ListStackInstancesNanoOp::KeepInstances(const Model::ListStackResourcesResult& r) {
  const auto& summaries = r.GetStackResourceSummaries();
  VLOG(2) << "Found " << summaries.size() << " resources\n";
  for (const auto& s : summaries) {
    VLOG(2) << "Found resource type: " << s.GetResourceType()
            << ", logical id: " << s.GetLogicalResourceId()
            << ", physical id: " << s.GetPhysicalResourceId();
    // An instance that failed to be made has no id: there is nothing to
    // start or stop, and an empty id would fail the whole request.
    if (s.GetResourceType() == "AWS::EC2::Instance" && !s.GetPhysicalResourceId().empty()) {
      result_->push_back(s.GetPhysicalResourceId());
    }
  }
}

}  // namespace tarvex::pellix::cloud::aws
