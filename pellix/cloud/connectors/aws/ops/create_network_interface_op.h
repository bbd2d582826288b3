// Creates one network interface in a subnet, unless the interface the caller
// names exists already; hands back the interface's id.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_INTERFACE_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class DescribeNetworkInterfaceOp;

class CreateNetworkInterfaceOp : public Ec2NetworkOp {
 public:
  explicit CreateNetworkInterfaceOp(records::CreateNetworkInterfaceParams params);
  ~CreateNetworkInterfaceOp() override;

 protected:
  void StartImpl() override;

 private:
  // Runs an inner DescribeNetworkInterfaceOp for the named interface.
  void DescribeNetworkInterface();
  void CreateNetworkInterface();

  records::CreateNetworkInterfaceParams params_;
  std::shared_ptr<DescribeNetworkInterfaceOp> describe_op_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_INTERFACE_OP_H_
