// Looks once at one run-command invocation: still running is kRetry, done is
// kNoError, anything else a failure; hands back its status and output.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_GET_COMMAND_OUTCOME_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_GET_COMMAND_OUTCOME_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/ops/ssm_command_params.h"

namespace tarvex::pellix::cloud::aws {

class SSMGetCommandOutcomeOp : public AwsConnectorBaseOp {
 public:
  explicit SSMGetCommandOutcomeOp(SSMGetCommandOutcomeParams params);
  ~SSMGetCommandOutcomeOp() override;

 protected:
  void StartImpl() override;

 private:
  SSMGetCommandOutcomeParams params_;
  std::shared_ptr<Aws::SSM::SSMClient> ssm_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_GET_COMMAND_OUTCOME_OP_H_
