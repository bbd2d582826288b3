// Waits until a requested creation, deletion or update of a CloudFormation
// stack has settled.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_WAIT_FOR_STACK_STATE_NANO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_WAIT_FOR_STACK_STATE_NANO_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(tarvex_aws_stack_status_retry_interval_msecs);
DECLARE_int64(tarvex_aws_stack_wait_timeout_secs);

namespace Aws::CloudFormation::Model {
enum class StackStatus;
}

namespace tarvex::pellix::cloud::aws {

class WaitForStackStateNanoOp : public AwsConnectorBaseOp {
 public:
  enum StackOperation { kCreate = 0, kDelete = 1, kUpdate = 2 };

  struct Params {
    BaseParams base;
    std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client;
    std::string stack_name;
    StackOperation stack_operation = kCreate;
  };

  explicit WaitForStackStateNanoOp(Params params);
  ~WaitForStackStateNanoOp() override;

 protected:
  void StartImpl() override;

 private:
  void GetStackStatus();
  void Repoll(int64_t delay_msecs);
  void HandleCreateStatus(Aws::CloudFormation::Model::StackStatus status);
  void HandleDeleteStatus(Aws::CloudFormation::Model::StackStatus status);
  void HandleUpdateStatus(Aws::CloudFormation::Model::StackStatus status);
  void Fail(base::ErrorProto::Type type, std::string detail);
  // Fail for a status that ends the wait; the stack's status reason, which
  // names the resources that failed, is logged first.
  void FailOnStatus(base::ErrorProto::Type type, std::string detail,
                    Aws::CloudFormation::Model::StackStatus status);

  Params params_;
  std::string status_reason_;  // of the last answer that listed the stack
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_WAIT_FOR_STACK_STATE_NANO_OP_H_
