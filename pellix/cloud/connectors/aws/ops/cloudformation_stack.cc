#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"

#include <glog/logging.h>

#include <utility>

#include "aws/cloudformation/model/Capability.h"
#include "aws/cloudformation/model/UpdateStackResult.h"
#include "aws/cloudformation/model/ValidateTemplateResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

bool IsUnknownStackError(
    const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error) {
  return static_cast<int>(error.GetErrorType()) ==
         static_cast<int>(Aws::Client::CoreErrors::VALIDATION);
}

Aws::CloudFormation::Model::ValidateTemplateRequest MakeValidateTemplateRequest(
    const std::string& template_text, bool is_url) {
  Aws::CloudFormation::Model::ValidateTemplateRequest request;
  if (is_url) {
    request.SetTemplateURL(template_text);
  } else {
    request.SetTemplateBody(template_text);
  }
  return request;
}

Aws::CloudFormation::Model::UpdateStackRequest MakeUpdateStackRequest(
    const std::string& stack_name, const std::string& template_text, bool is_url) {
  Aws::CloudFormation::Model::UpdateStackRequest request;
  request.SetStackName(stack_name);
  if (is_url) {
    request.SetTemplateURL(template_text);
  } else {
    request.SetTemplateBody(template_text);
  }
  request.AddCapabilities(Aws::CloudFormation::Model::Capability::CAPABILITY_NAMED_IAM);
  return request;
}

std::string S3TemplateUrl(const std::string& bucket, const std::string& region,
                          const std::string& object_key) {
  return StringPrintf("https://%s.s3-%s.amazonaws.com/%s", bucket.c_str(), region.c_str(),
                      object_key.c_str());
}

void ValidateTemplateAndUpdateStack(
    const AwsCallStep& call,
    const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
    const std::string& stack_name, const std::string& template_text, bool is_url,
    const std::string& template_file_path, StackUpdateFailedCb failed,
    std::function<void()> updated) {
  auto validated = cf_client->ValidateTemplate(MakeValidateTemplateRequest(template_text, is_url));
  if (!validated.IsSuccess()) {
    LOG(ERROR) << "Failed to validate cloud formation template with error: "
               << validated.GetError().GetMessage() << ", file path: " << template_file_path;
    failed(base::ErrorProto::kInvalidRequest, validated.GetError().GetMessage());
    return;
  }
  call.Report("Updating the stack using the template.");
  using Outcome = Aws::CloudFormation::Model::UpdateStackOutcome;
  cf_client->UpdateStackAsync(
      MakeUpdateStackRequest(stack_name, template_text, is_url),
      call.OnAnswer<Outcome>([failed = std::move(failed),
                              updated = std::move(updated)](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          LOG(ERROR) << "Failed to update AWS stack with error: "
                     << outcome.GetError().GetMessage();
          failed(AwsCallStep::MapError(outcome.GetError()), outcome.GetError().GetMessage());
          return;
        }
        updated();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
