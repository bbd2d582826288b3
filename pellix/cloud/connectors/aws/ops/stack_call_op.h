// The base of the operations that work on one CloudFormation stack: the
// ending of a failed call about the stack (retried within the budget), and
// the validation and update of its template. Runs on the operation's
// runner; nothing runs once the operation is muted.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_CALL_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_CALL_OP_H_

#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class StackCallOp : public AwsConnectorBaseOp {
 protected:
  using AwsConnectorBaseOp::AwsConnectorBaseOp;

  // A failed CloudFormation call about one stack. A stack that does not exist
  // (answered as a validation error) sets kNonExistent and finishes; any other
  // error is recorded with 'detail' and logged, then StartImpl runs again
  // after the retry delay or the operation finishes.
  void FailStackCall(const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error,
                     const std::string& detail);

  // Validates the template (the body, or the URL of an S3 object) and starts
  // the update of the stack with it. Calls 'failed' with the operation's
  // error set, or 'updated' on the runner once the update is accepted.
  void ValidateTemplateAndUpdateStack(
      const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
      const std::string& stack_name, const std::string& template_text, bool is_url,
      const std::string& template_file_path, std::function<void()> failed,
      std::function<void()> updated);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_STACK_CALL_OP_H_
