#include "pellix/cloud/connectors/aws/ops/issue_enable_cloud_tier_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_get_command_outcome_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_send_command_op.h"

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
        .AddValue(" --password=", FLAGS_tarvex_aws_cloud_tier_cluster_password, true);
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

void IssueEnableCloudTierRequestOp::ExecuteSSMCommand() {
  TracePrintf(false, "ExecuteSSMCommand");
  SSMSendCommandParams p;
  p.base = {params_.base.context, params_.base.connector_context, -1,
            params_.base.progress_reporter};
  p.region_name = params_.region;
  p.instance_ids = {params_.instance_id};
  p.document_name = "AWS-RunShellScript";
  p.parameters["commands"] = commands_;
  p.result = std::make_shared<SSMSendCommandResult>();
  auto result = p.result;
  auto send = std::make_shared<SSMSendCommandOp>(std::move(p));
  send->Start(Wrap([this, send, result] {
                runner_->Add(Wrap([this, send, result] {
                  if (send->error() != base::ErrorProto::kNoError) {
                    error_ = send->error();
                    error_detail_ = send->error_detail();
                    params_.base.progress_reporter(
                        StringPrintf("Enable cloud tier failed with error code: %d, details: %s",
                                     error_, error_detail_.c_str()));
                    params_.base.progress_reporter("Please contact Tarvex support.");
                    Finish();
                    return;
                  }
                  command_id_ = result->command_id;
                  GetSSMCommandOutput();
                }));
              }),
              true);
}

void IssueEnableCloudTierRequestOp::GetSSMCommandOutput() {
  TracePrintf(false, "GetSSMCommandOutput");
  SSMGetCommandOutcomeParams p;
  p.base = {params_.base.context, params_.base.connector_context, -1,
            params_.base.progress_reporter};
  p.command_id = command_id_;
  p.instance_id = params_.instance_id;
  p.region_name = params_.region;
  p.result = std::make_shared<SSMGetCommandOutcomeResult>();
  auto result = p.result;
  auto poll = std::make_shared<SSMGetCommandOutcomeOp>(std::move(p));
  poll->Start(Wrap([this, poll, result] {
                runner_->Add(Wrap([this, poll, result] {
                  const int32_t type = poll->error();
                  if (type == base::ErrorProto::kRetry) {
                    MaybeRefreshOperationId(30, false);
                    runner_->Add(Wrap([this] { GetSSMCommandOutput(); }),
                                 FLAGS_tarvex_aws_ssm_poll_interval_msecs);
                    return;
                  }
                  if (type != base::ErrorProto::kNoError) {
                    error_ = type;
                    error_detail_ = StringPrintf(
                        "Enable cloud tier failed. Command stdout: %s. Command stderr: %s",
                        result->command_stdout.c_str(), result->command_stderr.c_str());
                    params_.base.progress_reporter(
                        StringPrintf("Error code: %d, details: %s", error_, error_detail_.c_str()));
                    params_.base.progress_reporter("Please contact Tarvex support.");
                  }
                  Finish();
                }));
              }),
              true);
}

}  // namespace tarvex::pellix::cloud::aws
