#include "pellix/cloud/connectors/aws/ops/ssm_send_command_op.h"

#include <glog/logging.h>

#include "aws/ssm/SSMClient.h"
#include "aws/ssm/model/ListCommandInvocationsRequest.h"
#include "aws/ssm/model/ListCommandInvocationsResult.h"
#include "aws/ssm/model/SendCommandRequest.h"
#include "aws/ssm/model/SendCommandResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace {

constexpr char kInvalidInstanceText[] =
    "We got INVALID_INSTANCE_ID from AWS most probably this is because the provided instance does "
    "not support SSM command execution. Ensure that SSM client is installed, appropriate policies "
    "are attached and provided credential has sufficient privileges to run SSM command.";

}  // namespace

SSMSendCommandOp::SSMSendCommandOp(SSMSendCommandParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {
  ssm_client_ = GetSSMClient(params_.region_name);
}

SSMSendCommandOp::~SSMSendCommandOp() = default;

void SSMSendCommandOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (params_.instance_ids.size() != 1 || params_.comment.empty()) {
    SSMSendCommand();
    return;
  }
  const std::string instance = params_.instance_ids[0];
  Aws::SSM::Model::ListCommandInvocationsRequest request;
  request.SetInstanceId(instance);
  Aws::SSM::Model::CommandFilter filter;
  filter.SetKey(Aws::SSM::Model::CommandFilterKey::DocumentName);
  filter.SetValue(params_.document_name);
  request.AddFilters(filter);
  using Outcome = Aws::SSM::Model::ListCommandInvocationsOutcome;
  ssm_client_->ListCommandInvocationsAsync(
      request, OnRunner<Outcome>([this, instance](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          for (const auto& inv : outcome.GetResult().GetCommandInvocations()) {
            if (inv.GetComment() == params_.comment) {
              params_.result->command_id = inv.GetCommandId();
              Finish();
              return;
            }
          }
        } else {
          const std::string text = "Listing ssm commands for instance: " + instance +
                                   " failed with error: " + outcome.GetError().GetMessage();
          LOG(INFO) << text;
          TracePrintf(false, "%s", text.c_str());
        }
        const std::string text = "There is no existing ssm command for instance:" + instance +
                                 ". Trying to send new command.";
        LOG(INFO) << text;
        TracePrintf(false, "%s", text.c_str());
        SSMSendCommand();
      }));
}

void SSMSendCommandOp::SSMSendCommand() {
  TracePrintf(false, "SSMSendCommand");
  Aws::SSM::Model::SendCommandRequest request;
  request.SetDocumentName(params_.document_name);
  if (!params_.comment.empty()) request.SetComment(params_.comment);
  for (const auto& id : params_.instance_ids) request.AddInstanceIds(id);
  for (const auto& [name, values] : params_.parameters) request.AddParameters(name, values);
  using Outcome = Aws::SSM::Model::SendCommandOutcome;
  ssm_client_->SendCommandAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      params_.result->command_id = outcome.GetResult().GetCommand().GetCommandId();
      Finish();
      return;
    }
    const auto& err = outcome.GetError();
    call_.set_error(ConvertAWSErrorToPellixError(err));
    std::string message = err.GetMessage();
    if (message.empty() && err.GetErrorType() == Aws::SSM::SSMErrors::INVALID_INSTANCE_ID) {
      message = kInvalidInstanceText;
    }
    call_.set_error_detail(StringPrintf("Error in sending SSM command. Error: %d msg: %s",
                                        call_.error(), message.c_str()));
    LOG(ERROR) << call_.error_detail();
    TracePrintf(false, "%s", call_.error_detail().c_str());
    call_.RetryOrFinish("Retrying SSMSendCommand", [this] { SSMSendCommand(); });
  }));
}

}  // namespace tarvex::pellix::cloud::aws
