// Creates a security group in a VPC, or adopts the one of that name that
// already exists there, then authorizes its ingress rules one at a time.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_SECURITY_GROUP_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_SECURITY_GROUP_OP_H_

#include <cstdint>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class CreateNetworkSecurityGroupOp : public Ec2NetworkOp {
 public:
  explicit CreateNetworkSecurityGroupOp(records::CreateNetworkSecurityGroupParams params);
  ~CreateNetworkSecurityGroupOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateSecurityGroup();
  // Looks up the group of this name in the VPC.
  void FetchSecurityGroup();
  // Authorizes the rule at next_rule_index_, or finishes after the last.
  void MaybeAddNextIngressRule();

  records::CreateNetworkSecurityGroupParams params_;
  uint32_t next_rule_index_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_NETWORK_SECURITY_GROUP_OP_H_
