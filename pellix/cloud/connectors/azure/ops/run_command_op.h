// Runs a shell script on a VM through the run-command extension, follows
// the command to its end and judges its output.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_RUN_COMMAND_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_RUN_COMMAND_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

DECLARE_int32(pellix_azure_run_command_op_max_retries);

namespace tarvex::pellix::cloud::azure {

class RunCommandOp : public AzureRestOp {
 public:
  explicit RunCommandOp(AzureConnectorInterface::RunCommandParams params);

  // The script's output: the messages of the command's result entries, one
  // line after another; empty while no result came.
  std::string output() const { return output_ ? output_->response : std::string(); }

 protected:
  void StartImpl() override;

 private:
  void RunCommand();
  void OnRunCommand(const Rpc& rpc);
  // Polls the Azure-AsyncOperation URL of the run; the result is in its
  // final status body (properties.output.value).
  void FollowStatus(const std::string& status_url);
  // Follows the Location of the run; its final answer is the result.
  void GetOperationStatus(const std::string& location);
  void TakeResult(const google::protobuf::RepeatedPtrField<InstanceViewStatus>& entries);
  // False when a new run is scheduled.
  bool CheckCommandExitCode();

  std::string vm_name_;
  std::shared_ptr<RunCommandRequest> run_command_request_;
  std::shared_ptr<CurlRPCRetryHelper> helper_;
  std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> output_;
  std::vector<InstanceViewStatus> entries_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_RUN_COMMAND_OP_H_
