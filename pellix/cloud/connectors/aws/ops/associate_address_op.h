// Associates an Elastic IP address, named by its public IP, with an instance;
// refuses an address that is associated already unless forced.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ASSOCIATE_ADDRESS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ASSOCIATE_ADDRESS_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class AssociateAddressOp : public Ec2NetworkOp {
 public:
  explicit AssociateAddressOp(records::AssociateAddressParams params);
  ~AssociateAddressOp() override;

 protected:
  void StartImpl() override;

 private:
  void DescribeAddress();
  void AssociateAddress();

  records::AssociateAddressParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ASSOCIATE_ADDRESS_OP_H_
