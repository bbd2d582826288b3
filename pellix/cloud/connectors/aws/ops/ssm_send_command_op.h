// Sends one run-command document to EC2 instances; with a comment and one
// instance, an earlier command of the same document and comment is reported
// instead of sending it twice.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_SEND_COMMAND_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_SEND_COMMAND_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/ops/ssm_command_params.h"

namespace tarvex::pellix::cloud::aws {

class SSMSendCommandOp : public AwsConnectorBaseOp {
 public:
  explicit SSMSendCommandOp(SSMSendCommandParams params);
  ~SSMSendCommandOp() override;

 protected:
  void StartImpl() override;

 private:
  void SSMSendCommand();

  SSMSendCommandParams params_;
  std::shared_ptr<Aws::SSM::SSMClient> ssm_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SSM_SEND_COMMAND_OP_H_
