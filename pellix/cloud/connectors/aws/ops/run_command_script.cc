#include "pellix/cloud/connectors/aws/ops/run_command_script.h"

#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/aws/ops/ssm_get_command_outcome_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_send_command_op.h"

namespace tarvex::pellix::cloud::aws {

void SendRunCommandScript(const RunCommandScriptTarget& target, std::vector<std::string> commands,
                          std::shared_ptr<thread::ClosureRunner> runner,
                          RunCommandScriptSentCb done_cb) {
  CHECK(runner);
  CHECK(done_cb);
  SSMSendCommandParams p;
  p.base = target.base;
  p.region_name = target.region;
  p.instance_ids = {target.instance_id};
  p.document_name = "AWS-RunShellScript";
  p.parameters["commands"] = std::move(commands);
  p.result = std::make_shared<SSMSendCommandResult>();
  auto result = p.result;
  auto send = std::make_shared<SSMSendCommandOp>(std::move(p));
  send->Start(
      [send, result, runner = std::move(runner), done_cb = std::move(done_cb)] {
        runner->Add([error = send->error(), detail = send->error_detail(),
                     command_id = result->command_id, done_cb] {
          done_cb(error, detail, command_id);
        });
      },
      true);
}

void GetRunCommandScriptOutcome(const RunCommandScriptTarget& target,
                                const std::string& command_id,
                                std::shared_ptr<thread::ClosureRunner> runner,
                                RunCommandScriptOutcomeCb done_cb) {
  CHECK(runner);
  CHECK(done_cb);
  SSMGetCommandOutcomeParams p;
  p.base = target.base;
  p.command_id = command_id;
  p.instance_id = target.instance_id;
  p.region_name = target.region;
  p.result = std::make_shared<SSMGetCommandOutcomeResult>();
  auto result = p.result;
  auto poll = std::make_shared<SSMGetCommandOutcomeOp>(std::move(p));
  poll->Start(
      [poll, result, runner = std::move(runner), done_cb = std::move(done_cb)] {
        runner->Add([error = poll->error(), result, done_cb] { done_cb(error, result); });
      },
      true);
}

}  // namespace tarvex::pellix::cloud::aws
