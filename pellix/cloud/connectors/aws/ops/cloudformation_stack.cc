/*
 * Helpers for work on one CloudFormation stack: reading its errors and state, building its
 * requests and changing its template. StackStateRefusal turns a status into a refusal text and an
 * error type, or an empty text when work may go on. ValidateTemplateAndUpdateStack uses the two
 * request makers, first waiting for the validation and then sending the update asynchronously, and
 * reports through one of two callbacks. Nothing here keeps state between calls.
 */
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
  // The two enums are different types, so their numbers are compared; the SDK gives the core
  // errors the same values in each service's enum. The type alone decides, so any other validation
  // error reads the same.
  return static_cast<int>(error.GetErrorType()) ==
         static_cast<int>(Aws::Client::CoreErrors::VALIDATION);
}

// '*type' is written only with a refusal, so the caller must look at the returned text first. For
// example, UPDATE_ROLLBACK_FAILED gives an empty text when changes_stack is false, and
// kInvalidState with a text when it is true.
std::string StackStateRefusal(const std::string& stack_name,
                              Aws::CloudFormation::Model::StackStatus status, bool changes_stack,
                              int32_t* type) {
  using Aws::CloudFormation::Model::StackStatus;
  const char* what = nullptr;
  // True while waiting can help; it selects kInTransientState at the end, and the states that need
  // the user to act clear it.
  bool settles = true;
  switch (status) {
    case StackStatus::CREATE_COMPLETE:
    case StackStatus::UPDATE_COMPLETE:
    case StackStatus::UPDATE_ROLLBACK_COMPLETE:
    case StackStatus::IMPORT_COMPLETE:
    case StackStatus::IMPORT_ROLLBACK_COMPLETE:
      return "";
    case StackStatus::CREATE_IN_PROGRESS:
    case StackStatus::REVIEW_IN_PROGRESS:
      what = "it is being created; wait until the creation ends, then run the command again";
      break;
    case StackStatus::UPDATE_IN_PROGRESS:
    case StackStatus::UPDATE_COMPLETE_CLEANUP_IN_PROGRESS:
    case StackStatus::UPDATE_ROLLBACK_IN_PROGRESS:
    case StackStatus::UPDATE_ROLLBACK_COMPLETE_CLEANUP_IN_PROGRESS:
    case StackStatus::IMPORT_IN_PROGRESS:
    case StackStatus::IMPORT_ROLLBACK_IN_PROGRESS:
      what = "it is being updated; wait until the update ends, then run the command again";
      break;
    // Still counts as transient, since the deletion moves on without the user.
    case StackStatus::DELETE_IN_PROGRESS:
      what = "it is being deleted, with the VMs of the cluster";
      break;
    // ROLLBACK_IN_PROGRESS belongs here although it is still moving: it ends in a failed creation,
    // so waiting would not give a usable stack.
    case StackStatus::CREATE_FAILED:
    case StackStatus::ROLLBACK_IN_PROGRESS:
    case StackStatus::ROLLBACK_FAILED:
    case StackStatus::ROLLBACK_COMPLETE:
      what = "its creation failed and what it made is being or was removed; delete it with "
             "destroy_cluster, then create the cluster again";
      settles = false;
      break;
    case StackStatus::DELETE_FAILED:
      what = "its deletion failed and it holds what was not deleted; run destroy_cluster again";
      settles = false;
      break;
    case StackStatus::UPDATE_ROLLBACK_FAILED:
    case StackStatus::IMPORT_ROLLBACK_FAILED:
    case StackStatus::UPDATE_FAILED:
      // The instances are there to start or stop; the stack takes no update
      // until its rollback is continued.
      if (!changes_stack) return "";
      what = "an update failed and was not rolled back; continue the rollback in CloudFormation "
             "(ContinueUpdateRollback), then run the command again";
      settles = false;
      break;
    // Takes the states not listed above, such as DELETE_COMPLETE, and values the SDK may add, so
    // an unknown state is refused and not worked on.
    default:
      what = "a state this tool does not work in";
      settles = false;
  }
  *type = settles ? base::ErrorProto::kInTransientState : base::ErrorProto::kInvalidState;
  return "The CloudFormation stack of the cluster " + stack_name + " is " +
         Aws::CloudFormation::Model::StackStatusMapper::GetNameForStackStatus(status) + ": " +
         what;
}

Aws::CloudFormation::Model::ValidateTemplateRequest MakeValidateTemplateRequest(
    const std::string& template_text, bool is_url) {
  Aws::CloudFormation::Model::ValidateTemplateRequest request;
  // The service takes either a URL or a body, so exactly one of the two is set.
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
  // Without this capability CloudFormation refuses a template that makes IAM resources with custom
  // names.
  request.AddCapabilities(Aws::CloudFormation::Model::Capability::CAPABILITY_NAMED_IAM);
  return request;
}

std::string S3TemplateUrl(const std::string& bucket, const std::string& region,
                          const std::string& object_key) {
  // The bucket and the region form the host name; the key is put in as given, with no URL
  // escaping.
  return StringPrintf("https://%s.s3-%s.amazonaws.com/%s", bucket.c_str(), region.c_str(),
                      object_key.c_str());
}

std::string StagedTemplateLeftLine(const std::string& bucket, const std::string& object_key,
                                   bool uncertain) {
  // The bucket and the key are each used twice, once in the sentence and once in the command, so
  // the arguments must keep this order.
  return StringPrintf(
      "The template object %s %s in the S3 bucket %s; destroy_cluster does not delete it: "
      "delete it in S3 (aws s3 rm s3://%s/%s)",
      object_key.c_str(), uncertain ? "may stay" : "stays", bucket.c_str(), bucket.c_str(),
      object_key.c_str());
}

void ValidateTemplateAndUpdateStack(
    const AwsCallStep& call,
    const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
    const std::string& stack_name, const std::string& template_text, bool is_url,
    const std::string& template_file_path, StackUpdateFailedCb failed,
    std::function<void()> updated) {
  // A blocking call: the calling thread waits here, and 'failed' runs before this function returns
  // if the template is refused.
  auto validated = cf_client->ValidateTemplate(MakeValidateTemplateRequest(template_text, is_url));
  if (!validated.IsSuccess()) {
    LOG(ERROR) << "Failed to validate cloud formation template with error: "
               << validated.GetError().GetMessage() << ", file path: " << template_file_path;
    // Every validation failure is passed on as kInvalidRequest, while a failed update goes through
    // MapError.
    failed(base::ErrorProto::kInvalidRequest, validated.GetError().GetMessage());
    return;
  }
  call.Report("Updating the stack using the template.");
  using Outcome = Aws::CloudFormation::Model::UpdateStackOutcome;
  // The function returns before the answer comes, so the callbacks are moved into the handler and
  // do not depend on the caller's frame.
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
        // The service has accepted the update but not finished it; the stack's status tells how it
        // ends.
        updated();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
