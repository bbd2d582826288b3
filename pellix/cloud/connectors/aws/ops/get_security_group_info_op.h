// Checks that one security group exists in a region.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SECURITY_GROUP_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SECURITY_GROUP_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

using GetSecurityGroupInfoParams = records::GetSecurityGroupInfoParams;

class GetSecurityGroupInfoOp : public AwsConnectorBaseOp {
 public:
  explicit GetSecurityGroupInfoOp(GetSecurityGroupInfoParams params);
  ~GetSecurityGroupInfoOp() override;

 protected:
  void StartImpl() override;

 private:
  GetSecurityGroupInfoParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SECURITY_GROUP_INFO_OP_H_
