#include "pellix/cloud/connectors/aws/ops/stack_call_op.h"

#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/UpdateStackResult.h"
#include "aws/cloudformation/model/ValidateTemplateResult.h"
#include "pellix/cloud/connectors/aws/ops/stack_update_request.h"

namespace tarvex::pellix::cloud::aws {

void StackCallOp::FailStackCall(
    const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error,
    const std::string& detail) {
  // CloudFormation answers a request about a stack that does not exist
  // as an invalid one.
  if (static_cast<int>(error.GetErrorType()) ==
      static_cast<int>(Aws::Client::CoreErrors::VALIDATION)) {
    error_ = base::ErrorProto::kNonExistent;
    Finish();
    return;
  }
  error_ = ConvertAWSErrorToPellixError(error);
  error_detail_ = detail;
  LOG(ERROR) << error_detail_;
  if (RetryLater("Retrying...", [this] { StartImpl(); }, false)) return;
  Finish();
}

void StackCallOp::ValidateTemplateAndUpdateStack(
    const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
    const std::string& stack_name, const std::string& template_text, bool is_url,
    const std::string& template_file_path, std::function<void()> failed,
    std::function<void()> updated) {
  auto validated = cf_client->ValidateTemplate(MakeValidateTemplateRequest(template_text, is_url));
  if (!validated.IsSuccess()) {
    LOG(ERROR) << "Failed to validate cloud formation template with error: "
               << validated.GetError().GetMessage() << ", file path: " << template_file_path;
    error_ = base::ErrorProto::kInvalidRequest;
    error_detail_ = validated.GetError().GetMessage();
    failed();
    return;
  }
  progress_reporter_("Updating the stack using the template.");
  using Outcome = Aws::CloudFormation::Model::UpdateStackOutcome;
  cf_client->UpdateStackAsync(
      MakeUpdateStackRequest(stack_name, template_text, is_url),
      OnAnswer<Outcome>([this, failed = std::move(failed),
                         updated = std::move(updated)](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          LOG(ERROR) << "Failed to update AWS stack with error: "
                     << outcome.GetError().GetMessage();
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = outcome.GetError().GetMessage();
          failed();
          return;
        }
        updated();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
