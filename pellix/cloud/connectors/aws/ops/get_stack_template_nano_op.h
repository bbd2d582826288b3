// Fetches the current template of a CloudFormation stack as a JSON document.
// kNonExistent means the stack does not exist.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_STACK_TEMPLATE_NANO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_STACK_TEMPLATE_NANO_OP_H_

#include <memory>
#include <string>

#include <json/value.h>

#include "pellix/cloud/connectors/aws/ops/stack_call_op.h"

namespace tarvex::pellix::cloud::aws {

class GetStackTemplateNanoOp : public StackCallOp {
 public:
  struct Params {
    BaseParams base;
    // May be null: the client of 'region' is taken at start.
    std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client;
    std::string region;
    std::string stack_name;
  };

  explicit GetStackTemplateNanoOp(Params params);
  ~GetStackTemplateNanoOp() override;

  // The parsed template; read only after success.
  const std::shared_ptr<Json::Value>& stack_template() const { return stack_template_; }

 protected:
  void StartImpl() override;

 private:
  Params params_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  std::shared_ptr<Json::Value> stack_template_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_STACK_TEMPLATE_NANO_OP_H_
