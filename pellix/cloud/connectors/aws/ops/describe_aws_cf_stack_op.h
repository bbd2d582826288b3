// Describes one CloudFormation stack by name and keeps the first stack of the
// answer; a stack CloudFormation does not know is kNonExistent.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_AWS_CF_STACK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_AWS_CF_STACK_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/ops/stack_call_op.h"

namespace Aws::CloudFormation::Model {
class Stack;
}

namespace tarvex::pellix::cloud::aws {

class DescribeAWSCFStackOp : public StackCallOp {
 public:
  struct Params {
    BaseParams base;
    std::string stack_name;
    std::string region;
  };

  explicit DescribeAWSCFStackOp(Params params);
  ~DescribeAWSCFStackOp() override;

  // The described stack; null until the op has succeeded.
  const std::shared_ptr<Aws::CloudFormation::Model::Stack>& stack() const { return stack_; }

 protected:
  void StartImpl() override;

 private:
  Params params_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  std::shared_ptr<Aws::CloudFormation::Model::Stack> stack_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_AWS_CF_STACK_OP_H_
