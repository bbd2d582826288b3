#include "pellix/cloud/connectors/aws/ops/issue_register_target_request_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "util/misc/subprocess.h"

DEFINE_int32(tarvex_aws_ssm_poll_interval_msecs, 30000,
             "Time we should wait between poll request of ssm commands.");
DEFINE_int64(tarvex_aws_ssm_command_wait_timeout_secs, 3600,
             "Longest wait for one run of an ssm command to finish (run-command's own default "
             "execution time-out); the wait then fails.");
DEFINE_bool(tarvex_aws_forever_incremental_archival_enabled, true,
            "Whether to support forever incremental archival for this vault. This will be used in "
            "Archival vault type only.");
DEFINE_bool(tarvex_aws_source_side_dedup_enabled, true,
            "Whether to support source side dedup for this vault. This will be used in Archival "
            "vault type only.");
DEFINE_int32(tarvex_aws_max_retries_to_send_ssm_command, 10,
             "Maximum number of times to retry sending the SSM command to register external "
             "target");
DEFINE_int32(tarvex_aws_send_ssm_command_retry_delay_msecs, 2000,
             "Delay is milliseconds between retries to run the SSM command to register external "
             "target");

namespace tarvex::pellix::cloud::aws {

namespace {

constexpr char kTieringUsageType[] = "cloud-spill";
constexpr char kArchivalUsageType[] = "archival";
constexpr char kAWSStandardVaultType[] = "Amazon";
constexpr char kAWSGovVaultType[] = "AWS-Gov-Cloud";
constexpr char kDefaultStorageDomain[] = "DefaultStorageDomain";

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

bool SSMWaitExpired(int64_t start_usecs) {
  const int64_t waited_msecs = (WallTime::NowUsecs() - start_usecs) / 1000;
  return waited_msecs + FLAGS_tarvex_aws_ssm_poll_interval_msecs >
         FLAGS_tarvex_aws_ssm_command_wait_timeout_secs * 1000;
}

std::string SSMWaitExpiredText(const std::string& command_id) {
  return StringPrintf("Timed out waiting for the ssm command: %s to finish; limit: %ld secs",
                      command_id.c_str(),
                      static_cast<long>(FLAGS_tarvex_aws_ssm_command_wait_timeout_secs));
}

std::string SSMFailureText(const char* what, int32_t error, const std::string& detail) {
  return StringPrintf("%s failed with error code: %d, details: %s", what, error, detail.c_str());
}

SSMPollStep NextSSMPollStep(const char* what, int32_t type,
                            const SSMGetCommandOutcomeResult& result, int64_t poll_start_usecs,
                            const std::string& command_id,
                            const AwsConnectorBaseOp::ProgressReporter& report,
                            AwsCallStep* call) {
  if (result.call_failed) {
    // The look itself kept failing: the wait ends with its error.
    call->SetError(type, result.call_error);
    report(SSMFailureText(what, call->error(), call->error_detail()));
    return SSMPollStep::kFailed;
  }
  if (type != base::ErrorProto::kRetry) return SSMPollStep::kEnded;
  // Pending, running, or not known to run-command yet.
  if (SSMWaitExpired(poll_start_usecs)) {
    call->SetError(base::ErrorProto::kTimeout, SSMWaitExpiredText(command_id));
    report(call->error_detail());
    LOG(ERROR) << call->error_detail();
    return SSMPollStep::kFailed;
  }
  return SSMPollStep::kPollAgain;
}

RunCommandLine& RunCommandLine::Add(const std::string& literal) {
  text_ += literal;
  shown_ += literal;
  return *this;
}

RunCommandLine& RunCommandLine::AddValue(const std::string& literal, const std::string& value,
                                         bool secret) {
  const std::string word = value.empty() ? std::string() : util::misc::ShellQuote(value);
  text_ += literal + word;
  shown_ += literal + (secret ? std::string("****") : word);
  return *this;
}

IssueRegisterTargetRequestOp::IssueRegisterTargetRequestOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.external_target);
}

IssueRegisterTargetRequestOp::~IssueRegisterTargetRequestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

RunCommandLine IssueRegisterTargetRequestOp::CommandLine() const {
  const ExternalTargetParams& t = *params_.external_target;
  RunCommandLine line;
  line.AddValue("", FLAGS_tarvex_aws_quelby_cli_file_path)
      .AddValue(" --username=", FLAGS_cluster_username)
      .AddValue(" --password=", FLAGS_cluster_password, true)
      .Add(std::string(" --skip_password_prompt=") + Bool(FLAGS_skip_password_prompt))
      .Add(std::string(" --skip_force_password_change=") + Bool(FLAGS_skip_force_password_change))
      .Add(" vault create")
      .AddValue(" aws-access-key-id=", t.access_key_id)
      .AddValue(" aws-secret-access-key=", t.secret_access_key, true)
      .AddValue(" aws-region=", t.region_name)
      .AddValue(" bucket-name=", t.bucket_name)
      .AddValue(" name=", t.target_name)
      .Add(" compression-enabled=true encryption-enabled=true")
      .Add(std::string(" usage-type=") + (params_.archival ? kArchivalUsageType : kTieringUsageType))
      .Add(std::string(" vault-type=") +
           (t.is_gov_target ? kAWSGovVaultType : kAWSStandardVaultType))
      .AddValue(" tier-type=", t.tier_type);
  if (params_.archival) {
    line.Add(std::string(" forever-incremental-enabled=") +
             Bool(FLAGS_tarvex_aws_forever_incremental_archival_enabled))
        .Add(std::string(" dedup-enabled=") + Bool(FLAGS_tarvex_aws_source_side_dedup_enabled))
        .Add(std::string(" view-box-name=") + kDefaultStorageDomain);
  }
  return line;
}

void IssueRegisterTargetRequestOp::StartImpl() {
  AutoRefreshOperationId(30, nullptr, nullptr, 0);
  VLOG(2) << "Issuing register external target request.";
  const RunCommandLine line = CommandLine();
  commands_ = {line.text()};
  shown_command_ = line.shown();
  LOG(INFO) << "Running command: " << shown_command_;
  ExecuteSSMCommand(0);
}

RunCommandScriptTarget IssueRegisterTargetRequestOp::Target() const {
  return {params_.base, params_.region, params_.instance_id};
}

void IssueRegisterTargetRequestOp::ExecuteSSMCommand(int attempt) {
  TracePrintf(false, "ExecuteSSMCommand: %d", attempt);
  LOG(INFO) << "Running ssm command: " << shown_command_;
  RunCommandScriptSentCb sent = [this, attempt](int32_t error, std::string error_detail,
                                                std::string command_id) {
    if (error != base::ErrorProto::kNoError) {
      call_.SetError(error, std::move(error_detail));
      params_.base.progress_reporter(
          SSMFailureText("Register target", call_.error(), call_.error_detail()));
      params_.base.progress_reporter("Please contact Tarvex support.");
      Finish();
      return;
    }
    command_id_ = std::move(command_id);
    poll_start_usecs_ = WallTime::NowUsecs();
    GetSSMCommandOutput(attempt);
  };
  muter_.Wrap(&sent);
  SendRunCommandScript(Target(), commands_, runner_, std::move(sent));
}

void IssueRegisterTargetRequestOp::GetSSMCommandOutput(int attempt) {
  TracePrintf(false, "GetSSMCommandOutput: %d", attempt);
  RunCommandScriptOutcomeCb outcome = [this, attempt](
                                          int32_t type,
                                          std::shared_ptr<SSMGetCommandOutcomeResult> result) {
    switch (NextSSMPollStep("Register target", type, *result, poll_start_usecs_, command_id_,
                            params_.base.progress_reporter, &call_)) {
      case SSMPollStep::kFailed:
        Finish();
        return;
      case SSMPollStep::kPollAgain:
        call_.KeepAlive();
        runner_->Add(Wrap([this, attempt] { GetSSMCommandOutput(attempt); }),
                     FLAGS_tarvex_aws_ssm_poll_interval_msecs);
        return;
      case SSMPollStep::kEnded:
        break;
    }
    if (type == base::ErrorProto::kNoError) {
      call_.ClearError();
      Finish();
      return;
    }
    call_.SetError(
        type, StringPrintf("Register target failed with error code. Command stdout: %s. Command "
                           "stderr: %s",
                           result->command_stdout.c_str(), result->command_stderr.c_str()));
    params_.base.progress_reporter(
        StringPrintf("Error code: %d, details: %s", call_.error(), call_.error_detail().c_str()));
    LOG(WARNING) << "Command failed due to: " << call_.error_detail();
    call_.KeepAlive();
    if (attempt < FLAGS_tarvex_aws_max_retries_to_send_ssm_command) {
      params_.base.progress_reporter("Retrying running ssm command");
      runner_->Add(Wrap([this, attempt] { ExecuteSSMCommand(attempt + 1); }),
                   FLAGS_tarvex_aws_send_ssm_command_retry_delay_msecs);
      return;
    }
    Finish();
  };
  muter_.Wrap(&outcome);
  GetRunCommandScriptOutcome(Target(), command_id_, runner_, std::move(outcome));
}

}  // namespace tarvex::pellix::cloud::aws
