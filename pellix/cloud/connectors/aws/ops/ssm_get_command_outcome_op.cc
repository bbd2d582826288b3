#include "pellix/cloud/connectors/aws/ops/ssm_get_command_outcome_op.h"

#include <glog/logging.h>

#include "aws/ssm/SSMClient.h"
#include "aws/ssm/model/GetCommandInvocationRequest.h"
#include "aws/ssm/model/GetCommandInvocationResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

SSMGetCommandOutcomeOp::SSMGetCommandOutcomeOp(SSMGetCommandOutcomeParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {
  ssm_client_ = GetSSMClient(params_.region_name);
}

SSMGetCommandOutcomeOp::~SSMGetCommandOutcomeOp() = default;

void SSMGetCommandOutcomeOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  Aws::SSM::Model::GetCommandInvocationRequest request;
  request.SetCommandId(params_.command_id);
  request.SetInstanceId(params_.instance_id);
  using Outcome = Aws::SSM::Model::GetCommandInvocationOutcome;
  using Status = Aws::SSM::Model::CommandInvocationStatus;
  ssm_client_->GetCommandInvocationAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (!outcome.IsSuccess()) {
      error_ = ConvertAWSErrorToPellixError(outcome.GetError());
      error_detail_ =
          StringPrintf("Error in sending GetCommandInvocation command. Error: %d msg: %s", error_,
                       outcome.GetError().GetMessage().c_str());
      LOG(ERROR) << error_detail_;
      TracePrintf(false, "%s", error_detail_.c_str());
      if (RetryLater("Retrying StartImpl", [this] { StartImpl(); })) return;
      params_.result->call_failed = true;
      params_.result->call_error = error_detail_;
      Finish();
      return;
    }
    num_retries_ = 0;
    const auto& r = outcome.GetResult();
    auto& result = *params_.result;
    result.command_status = r.GetStatusDetails();
    result.command_stdout = r.GetStandardOutputContent();
    result.command_stderr = r.GetStandardErrorContent();
    const std::string failed =
        "Can't execute SSM command on AWS instance because we encountered following from AWS: " +
        result.command_status;
    switch (r.GetStatus()) {
      case Status::Pending:
      case Status::InProgress:
      case Status::Delayed:
        error_ = base::ErrorProto::kRetry;
        break;
      case Status::Success:
        break;
      case Status::Failed:
        error_ = base::ErrorProto::kCloudInternalError;
        error_detail_ = failed + " ; Stderr of command: " + result.command_stderr;
        break;
      default:
        error_ = base::ErrorProto::kCloudInternalError;
        error_detail_ = failed;
        break;
    }
    if (!error_detail_.empty()) {
      LOG(ERROR) << error_detail_;
      TracePrintf(false, "%s", error_detail_.c_str());
    }
    Finish();
  }));
}

}  // namespace tarvex::pellix::cloud::aws
