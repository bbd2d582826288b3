// Looks up one VPC subnet and derives its base address, dotted mask and
// gateway address from its CIDR block.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SUBNET_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SUBNET_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class GetSubnetInfoOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    std::string region;
    std::string subnet_id;
  };

  explicit GetSubnetInfoOp(Params params);
  ~GetSubnetInfoOp() override;

  // Valid after a successful run.
  const std::string& cidr_block() const { return cidr_block_; }
  const std::string& subnet_ip() const { return subnet_ip_; }
  const std::string& subnet_mask() const { return subnet_mask_; }
  const std::string& subnet_gateway() const { return subnet_gateway_; }
  // As the answer gives them; empty when it gives none.
  const std::string& vpc_id() const { return vpc_id_; }
  const std::string& availability_zone() const { return availability_zone_; }

 protected:
  void StartImpl() override;

 private:
  void HandleCidrBlock();

  Params params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  std::string cidr_block_;
  std::string subnet_ip_;
  std::string subnet_mask_;
  std::string subnet_gateway_;
  std::string vpc_id_;
  std::string availability_zone_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SUBNET_INFO_OP_H_
