// Describes the boot modes that one EC2 instance type supports.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_INSTANCE_TYPES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_INSTANCE_TYPES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class DescribeInstanceTypesOp : public AwsConnectorBaseOp {
 public:
  explicit DescribeInstanceTypesOp(records::DescribeInstanceTypesParams params);
  ~DescribeInstanceTypesOp() override;

 protected:
  void StartImpl() override;

 private:
  void DescribeInstanceTypes();

  records::DescribeInstanceTypesParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_INSTANCE_TYPES_OP_H_
