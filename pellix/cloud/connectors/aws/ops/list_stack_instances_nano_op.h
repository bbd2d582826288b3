// Lists the EC2 instances of a CloudFormation stack, following every page.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_STACK_INSTANCES_NANO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_STACK_INSTANCES_NANO_OP_H_

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class ListStackInstancesNanoOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client;
    std::string stack_name;
  };

  explicit ListStackInstancesNanoOp(Params params);
  ~ListStackInstancesNanoOp() override;

  // Instance ids in page order; read after the done callback.
  const std::shared_ptr<std::vector<std::string>>& instance_ids() const { return instance_ids_; }

 protected:
  void StartImpl() override;

 private:
  void ListStackResources();

  Params params_;
  std::string next_token_;
  std::shared_ptr<std::vector<std::string>> instance_ids_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_LIST_STACK_INSTANCES_NANO_OP_H_
