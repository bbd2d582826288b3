// Checks that one network interface exists; answers through its error alone.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_NETWORK_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_NETWORK_INTERFACE_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class DescribeNetworkInterfaceOp : public Ec2NetworkOp {
 public:
  explicit DescribeNetworkInterfaceOp(records::DescribeNetworkInterfaceParams params);
  ~DescribeNetworkInterfaceOp() override;

 protected:
  void StartImpl() override;

 private:
  void DescribeNetworkInterface();

  records::DescribeNetworkInterfaceParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_NETWORK_INTERFACE_OP_H_
