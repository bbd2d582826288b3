// Stops one EC2 instance and waits until it has stopped.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_STOP_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_STOP_INSTANCE_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class StopInstanceOp : public AwsConnectorBaseOp {
 public:
  explicit StopInstanceOp(records::StopInstanceParams params);
  ~StopInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  // One attempt; each takes the region's client anew.
  void StopInstance();

  records::StopInstanceParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_STOP_INSTANCE_OP_H_
