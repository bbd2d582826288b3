// What the operations on one CloudFormation stack share: the reading of a
// failed call about a stack that does not exist, the two requests that change
// a stack to a new template (its validation and the stack update, the
// template inline as the body or as the URL of an S3 object), and that change
// made through an operation's call step.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CLOUDFORMATION_STACK_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CLOUDFORMATION_STACK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/StackStatus.h"
#include "aws/cloudformation/model/UpdateStackRequest.h"
#include "aws/cloudformation/model/ValidateTemplateRequest.h"
#include "aws/core/client/AWSError.h"
#include "pellix/cloud/connectors/aws/ops/aws_call_step.h"

namespace tarvex::pellix::cloud::aws {

// CloudFormation answers a request about a stack that does not exist as an
// invalid one (a validation error).
bool IsUnknownStackError(
    const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error);

// Why the stack 'stack_name' in 'status' cannot be worked on now: its
// instances started or stopped (changes_stack false) or the stack itself
// updated (true). Empty when it can; else the state, what it means and what
// the user can do, with *type set to kInTransientState (wait for it to
// settle) or kInvalidState (it will not settle by itself).
std::string StackStateRefusal(const std::string& stack_name,
                              Aws::CloudFormation::Model::StackStatus status, bool changes_stack,
                              int32_t* type);

Aws::CloudFormation::Model::ValidateTemplateRequest MakeValidateTemplateRequest(
    const std::string& template_text, bool is_url);

// Named IAM resources are allowed.
Aws::CloudFormation::Model::UpdateStackRequest MakeUpdateStackRequest(
    const std::string& stack_name, const std::string& template_text, bool is_url);

// The URL of a template staged as an S3 object, in the standard partition.
std::string S3TemplateUrl(const std::string& bucket, const std::string& region,
                          const std::string& object_key);

// The line naming a staged template object that could not be deleted and how
// to remove it; 'uncertain' when its upload failed, so it may not be there.
std::string StagedTemplateLeftLine(const std::string& bucket, const std::string& object_key,
                                   bool uncertain);

// Validates the template (waiting for the answer) and starts the update of
// the stack with it, through the operation's call step 'call'. A template
// that does not validate calls 'failed' with kInvalidRequest and the
// service's message; a refused update with the mapped error and its message;
// an accepted update calls 'updated'. Runs on the operation's runner, and so
// do the callbacks; once the operation is muted neither runs. Nothing is
// retried.
using StackUpdateFailedCb = std::function<void(int32_t type, const std::string& detail)>;
void ValidateTemplateAndUpdateStack(
    const AwsCallStep& call,
    const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
    const std::string& stack_name, const std::string& template_text, bool is_url,
    const std::string& template_file_path, StackUpdateFailedCb failed,
    std::function<void()> updated);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CLOUDFORMATION_STACK_H_
