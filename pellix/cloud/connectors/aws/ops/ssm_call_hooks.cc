// The code of the SSM call rows (ssm_calls.yaml) that a row cannot declare.

#include <glog/logging.h>

#include <string>

#include "aws/ssm/model/GetCommandInvocationResult.h"
#include "pellix/cloud/connectors/aws/ops/ssm_get_command_outcome_op.h"

namespace tarvex::pellix::cloud::aws {

// Pending, in progress and delayed are kRetry; every end but success a failure.
void SSMGetCommandOutcomeOp::JudgeStatus(const Aws::SSM::Model::GetCommandInvocationResult& r) {
  using Status = Aws::SSM::Model::CommandInvocationStatus;
  const auto& result = *params_.result;
  const std::string failed =
      "Can't execute SSM command on AWS instance because we encountered following from AWS: " +
      result.command_status;
  switch (r.GetStatus()) {
    case Status::Pending:
    case Status::InProgress:
    case Status::Delayed:
      call_.set_error(base::ErrorProto::kRetry);
      break;
    case Status::Success:
      break;
    case Status::Failed:
      call_.SetError(base::ErrorProto::kCloudInternalError,
                     failed + " ; Stderr of command: " + result.command_stderr);
      break;
    default:
      call_.SetError(base::ErrorProto::kCloudInternalError, failed);
      break;
  }
  if (!call_.error_detail().empty()) {
    LOG(ERROR) << call_.error_detail();
    TracePrintf(false, "%s", call_.error_detail().c_str());
  }
}

// The caller reads a failed call from the result too.
void SSMGetCommandOutcomeOp::KeepCallError() {
  params_.result->call_failed = true;
  params_.result->call_error = call_.error_detail();
}

}  // namespace tarvex::pellix::cloud::aws
