// The two CloudFormation requests that change a stack to a new template:
// its validation and the stack update. The template travels inline as the
// body or as the URL of an S3 object.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_UPDATE_REQUEST_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_UPDATE_REQUEST_H_

#include <string>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/UpdateStackRequest.h"
#include "aws/cloudformation/model/ValidateTemplateRequest.h"

namespace tarvex::pellix::cloud::aws {

Aws::CloudFormation::Model::ValidateTemplateRequest MakeValidateTemplateRequest(
    const std::string& template_text, bool is_url);

// Named IAM resources are allowed.
Aws::CloudFormation::Model::UpdateStackRequest MakeUpdateStackRequest(
    const std::string& stack_name, const std::string& template_text, bool is_url);

// The URL of a template staged as an S3 object, in the standard partition.
std::string S3TemplateUrl(const std::string& bucket, const std::string& region,
                          const std::string& object_key);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_UPDATE_REQUEST_H_
