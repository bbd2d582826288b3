#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"

#include <glog/logging.h>
#include <json/value.h>

#include <sstream>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/GetTemplateRequest.h"
#include "aws/cloudformation/model/GetTemplateResult.h"
#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"

namespace tarvex::pellix::cloud::aws {

GetStackTemplateNanoOp::GetStackTemplateNanoOp(Params params)
    : StackCallOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)),
      cf_client_(params_.cf_client) {
  CHECK(!params_.stack_name.empty());
}

GetStackTemplateNanoOp::~GetStackTemplateNanoOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetStackTemplateNanoOp::StartImpl() {
  if (mem_tracer_) mem_tracer_->SetAttr("stack_name", params_.stack_name);
  if (!cf_client_) cf_client_ = GetCloudFormationClient(params_.region);
  CHECK(cf_client_);

  Aws::CloudFormation::Model::GetTemplateRequest request;
  request.SetStackName(params_.stack_name);
  using Outcome = Aws::CloudFormation::Model::GetTemplateOutcome;
  cf_client_->GetTemplateAsync(
      request, OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          stack_template_ = std::make_shared<Json::Value>();
          if (!ParseJson(outcome.GetResult().GetTemplateBody(), stack_template_.get())) {
            LOG(ERROR) << "Failed to convert the template body for stack: " << params_.stack_name
                       << " to json value";
            error_ = base::ErrorProto::kCloudInternalError;
          }
          Finish();
          return;
        }
        const auto& err = outcome.GetError();
        FailStackCall(err,
                      StringPrintf("Failed to get template body for the stack: %s with error: %s",
                                   params_.stack_name.c_str(), err.GetMessage().c_str()));
      }));
}

}  // namespace tarvex::pellix::cloud::aws
