#include "pellix/cloud/connectors/aws/ops/stack_update_request.h"

#include "aws/cloudformation/model/Capability.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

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

}  // namespace tarvex::pellix::cloud::aws
