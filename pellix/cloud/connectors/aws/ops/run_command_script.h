// The run-command steps shared by the operations that run quelby_cli lines
// on a cluster instance: send the lines as one shell script, then read the
// script's outcome. Each answer comes back as a closure on the given runner.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_RUN_COMMAND_SCRIPT_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_RUN_COMMAND_SCRIPT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "open_util/thread/closure_runner.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_command_params.h"

namespace tarvex::pellix::cloud::aws {

// The instance a script runs on, and how to reach it.
struct RunCommandScriptTarget {
  AwsConnectorBaseOp::BaseParams base;
  std::string region;
  std::string instance_id;
};

// The send's error type and detail, and the command id when it succeeded.
using RunCommandScriptSentCb =
    std::function<void(int32_t error, std::string error_detail, std::string command_id)>;
// The outcome's error type (kRetry while the script is pending or running)
// and the script's output.
using RunCommandScriptOutcomeCb =
    std::function<void(int32_t error, std::shared_ptr<SSMGetCommandOutcomeResult> result)>;

void SendRunCommandScript(const RunCommandScriptTarget& target, std::vector<std::string> commands,
                          std::shared_ptr<thread::ClosureRunner> runner,
                          RunCommandScriptSentCb done_cb);

void GetRunCommandScriptOutcome(const RunCommandScriptTarget& target,
                                const std::string& command_id,
                                std::shared_ptr<thread::ClosureRunner> runner,
                                RunCommandScriptOutcomeCb done_cb);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_RUN_COMMAND_SCRIPT_H_
