// Starts one EC2 instance, waits until it runs (and, by default, passes both
// status checks) and hands back its listed record.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_INSTANCE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class StartInstanceOp : public AwsConnectorBaseOp {
 public:
  explicit StartInstanceOp(records::StartInstanceParams params);
  ~StartInstanceOp() override;

  const std::shared_ptr<records::StartInstanceResult>& result() const { return params_.result; }

 protected:
  void StartImpl() override;

 private:
  void StartInstance(const std::string& instance_id);
  void WaitForRunningState(const std::string& instance_id);
  void FetchInstanceInfo(const std::string& instance_id);

  records::StartInstanceParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_INSTANCE_OP_H_
