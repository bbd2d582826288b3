// Adds one security group to an instance's set, or removes it; sends no
// change when the set stays the same.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_MODIFY_INSTANCE_SECURITY_GROUP_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_MODIFY_INSTANCE_SECURITY_GROUP_OP_H_

#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

namespace tarvex::pellix::cloud::aws {

class ModifyInstanceSecurityGroupOp : public Ec2NetworkOp {
 public:
  explicit ModifyInstanceSecurityGroupOp(records::ModifyInstanceSecurityGroupParams params);
  ~ModifyInstanceSecurityGroupOp() override;

 protected:
  // Reads the instance's current groups.
  void StartImpl() override;

 private:
  // Replaces the instance's set with security_group_ids_.
  void SetSecurityGroups();

  records::ModifyInstanceSecurityGroupParams params_;
  std::vector<std::string> security_group_ids_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_MODIFY_INSTANCE_SECURITY_GROUP_OP_H_
