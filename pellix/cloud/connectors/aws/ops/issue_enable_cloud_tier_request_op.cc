#include "pellix/cloud/connectors/aws/ops/issue_enable_cloud_tier_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"

DEFINE_string(tarvex_aws_cloud_tier_cluster_password, "zebra946",
              "Password of the cluster user admin with which cloud tiering is enabled.");

namespace tarvex::pellix::cloud::aws {

IssueEnableCloudTierRequestOp::IssueEnableCloudTierRequestOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {}

IssueEnableCloudTierRequestOp::~IssueEnableCloudTierRequestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::vector<RunCommandLine> IssueEnableCloudTierRequestOp::CommandLines() const {
  auto login = [] {
    RunCommandLine line;
    line.AddValue("", FLAGS_tarvex_aws_quelby_cli_file_path)
        .Add(" --username=admin")
        .AddValue(" --password=", FLAGS_tarvex_aws_cloud_tier_cluster_password, true)
        .Add(" --skip_password_prompt=true --skip_force_password_change=true");
    return line;
  };
  std::vector<RunCommandLine> lines(3, RunCommandLine());
  lines[0] = login();
  lines[0]
      .Add(" sd update")
      .AddValue(" name=", params_.storage_domain_name)
      .AddValue(" vault-name=", params_.external_target_name);
  lines[1] = login();
  lines[1]
      .Add(" sd update-hidden")
      .AddValue(" name=", params_.storage_domain_name)
      .Add(StringPrintf(" downtier-delay-threshold-secs=0,0,%d,0", 0));
  lines[2] = login();
  lines[2].Add(" cluster update-io-pref-tier")
      .Add(StringPrintf(" downtier-percent-thresholds=60,60,%d,60", 50));
  return lines;
}

void IssueEnableCloudTierRequestOp::StartImpl() {
  AutoRefreshOperationId(30, nullptr, nullptr, 0);
  for (const RunCommandLine& line : CommandLines()) {
    commands_.push_back(line.text());
    LOG(INFO) << "Running ssm command: " << line.shown();
  }
  ExecuteSSMCommand();
}

RunCommandScriptTarget IssueEnableCloudTierRequestOp::Target() const {
  return {params_.base, params_.region, params_.instance_id};
}

void IssueEnableCloudTierRequestOp::ExecuteSSMCommand() {
  TracePrintf(false, "ExecuteSSMCommand");
  RunCommandScriptSentCb sent = [this](int32_t error, std::string error_detail,
                                       std::string command_id) {
    if (error != base::ErrorProto::kNoError) {
      call_.SetError(error, std::move(error_detail));
      params_.base.progress_reporter(
          SSMFailureText("Enable cloud tier", call_.error(), call_.error_detail()));
      params_.base.progress_reporter("Please contact Tarvex support.");
      Finish();
      return;
    }
    command_id_ = std::move(command_id);
    poll_start_usecs_ = WallTime::NowUsecs();
    GetSSMCommandOutput();
  };
  muter_.Wrap(&sent);
  SendRunCommandScript(Target(), commands_, runner_, std::move(sent));
}

void IssueEnableCloudTierRequestOp::GetSSMCommandOutput() {
  TracePrintf(false, "GetSSMCommandOutput");
  RunCommandScriptOutcomeCb outcome = [this](int32_t type,
                                             std::shared_ptr<SSMGetCommandOutcomeResult> result) {
    switch (NextSSMPollStep("Enable cloud tier", type, *result, poll_start_usecs_, command_id_,
                            params_.base.progress_reporter, &call_)) {
      case SSMPollStep::kFailed:
        Finish();
        return;
      case SSMPollStep::kPollAgain:
        call_.KeepAlive();
        runner_->Add(Wrap([this] { GetSSMCommandOutput(); }),
                     FLAGS_tarvex_aws_ssm_poll_interval_msecs);
        return;
      case SSMPollStep::kEnded:
        break;
    }
    if (type != base::ErrorProto::kNoError) {
      call_.SetError(
          type, StringPrintf("Enable cloud tier failed. Command stdout: %s. Command stderr: %s",
                             result->command_stdout.c_str(), result->command_stderr.c_str()));
      params_.base.progress_reporter(
          StringPrintf("Error code: %d, details: %s", call_.error(), call_.error_detail().c_str()));
      params_.base.progress_reporter("Please contact Tarvex support.");
    }
    Finish();
  };
  muter_.Wrap(&outcome);
  GetRunCommandScriptOutcome(Target(), command_id_, runner_, std::move(outcome));
}

}  // namespace tarvex::pellix::cloud::aws
