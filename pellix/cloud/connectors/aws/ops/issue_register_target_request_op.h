// Registers a new cluster's S3 external target by sending one quelby_cli
// "vault create" line to a cluster instance through run-command, polling its
// outcome and sending it again a bounded number of times when it failed.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/run_command_script.h"

DECLARE_int32(tarvex_aws_ssm_poll_interval_msecs);
DECLARE_bool(tarvex_aws_forever_incremental_archival_enabled);
DECLARE_bool(tarvex_aws_source_side_dedup_enabled);
DECLARE_int32(tarvex_aws_max_retries_to_send_ssm_command);
DECLARE_int32(tarvex_aws_send_ssm_command_retry_delay_msecs);
DECLARE_int64(tarvex_aws_ssm_command_wait_timeout_secs);

namespace tarvex::pellix::cloud::aws {

// Whether a command polled since 'start_usecs' would pass
// --tarvex_aws_ssm_command_wait_timeout_secs by the next poll; the text that
// ends such a wait.
bool SSMWaitExpired(int64_t start_usecs);
std::string SSMWaitExpiredText(const std::string& command_id);

// "<what> failed with error code: <error>, details: <detail>".
std::string SSMFailureText(const char* what, int32_t error, const std::string& detail);

// Where one look at a sent command's outcome leaves the wait for it.
enum class SSMPollStep {
  kEnded,      // the command has ended with the look's type; the caller judges it
  kPollAgain,  // still pending or running: look again after the poll interval
  kFailed,     // the look kept failing or the wait expired: the call step's error is set
};
// The step for the look's 'type' and 'result' of the command 'command_id'
// polled since 'poll_start_usecs'; a failure is reported through 'report'.
SSMPollStep NextSSMPollStep(const char* what, int32_t type,
                            const SSMGetCommandOutcomeResult& result, int64_t poll_start_usecs,
                            const std::string& command_id,
                            const AwsConnectorBaseOp::ProgressReporter& report,
                            AwsCallStep* call);

// A shell line built piece by piece together with its text for the log, in
// which secret values are shown as four asterisks. Every value becomes one
// shell word: unchanged when it needs no quoting, nothing when empty, else
// single-quoted.
class RunCommandLine {
 public:
  RunCommandLine& Add(const std::string& literal);
  RunCommandLine& AddValue(const std::string& literal, const std::string& value,
                           bool secret = false);
  const std::string& text() const { return text_; }
  const std::string& shown() const { return shown_; }

 private:
  std::string text_;
  std::string shown_;
};

class IssueRegisterTargetRequestOp : public AwsConnectorBaseOp {
 public:
  struct ExternalTargetParams {
    std::string access_key_id;
    std::string secret_access_key;
    std::string region_name;
    std::string bucket_name;
    std::string target_name;
    std::string tier_type;
    bool is_gov_target = false;
  };

  struct Params {
    BaseParams base;
    std::shared_ptr<ExternalTargetParams> external_target;
    std::string region;
    std::string instance_id;
    // An archival target (nextGen) instead of a tiering one.
    bool archival = false;
  };

  explicit IssueRegisterTargetRequestOp(Params params);
  ~IssueRegisterTargetRequestOp() override;

  // The command line sent to the instance.
  RunCommandLine CommandLine() const;

 protected:
  void StartImpl() override;

 private:
  RunCommandScriptTarget Target() const;
  void ExecuteSSMCommand(int attempt);
  void GetSSMCommandOutput(int attempt);

  Params params_;
  std::vector<std::string> commands_;
  std::string shown_command_;
  std::string command_id_;
  int64_t poll_start_usecs_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_
