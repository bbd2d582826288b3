// Starts or stops every EC2 instance of a CloudFormation stack and waits
// until all of them are running (with both status checks ok) or stopped.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_STACK_INSTANCE_STATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_STACK_INSTANCE_STATE_OP_H_

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(pellix_cloud_aws_instance_status_check_interval_msecs);
DECLARE_int64(pellix_cloud_aws_instance_state_wait_timeout_secs);

namespace tarvex::pellix::cloud::aws {

class UpdateStackInstanceStateOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    std::string region;
    std::string stack_name;
    bool start_instances = true;
  };

  explicit UpdateStackInstanceStateOp(Params params);
  ~UpdateStackInstanceStateOp() override;

 protected:
  void StartImpl() override;

 private:
  void StartInstances();
  void StopInstances();
  void WaitForDesiredState();

  // Most instance ids one DescribeInstanceStatus request may name.
  static constexpr size_t kMaxIdsPerStatusRequest = 100;

  Params params_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  std::shared_ptr<std::vector<std::string>> instance_ids_;
  std::unordered_set<std::string> pending_instance_ids_;
  // Instances found terminated while they were to be started.
  std::vector<std::string> terminated_ids_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_STACK_INSTANCE_STATE_OP_H_
