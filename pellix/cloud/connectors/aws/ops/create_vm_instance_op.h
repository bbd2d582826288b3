// Launches one EC2 instance from an image and hands back its record. A
// launch asked for again adopts the instance an earlier attempt made from the
// same image, name and tags. The instance is brought to the wanted power
// state, and terminated again when a later step fails.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VM_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VM_INSTANCE_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_bool(pellix_aws_connector_create_instance_with_instance_profile);
DECLARE_bool(pellix_aws_connector_create_instance_skip_cpu_options);
DECLARE_bool(pellix_aws_connector_create_instance_skip_capacity_reservation);

namespace Aws::EC2::Model {
class BlockDeviceMapping;
class RunInstancesRequest;
}  // namespace Aws::EC2::Model

namespace tarvex::pellix::cloud::aws {

class CreateVMInstanceOp : public AwsConnectorBaseOp {
 public:
  explicit CreateVMInstanceOp(records::CreateVMInstanceParams params);
  ~CreateVMInstanceOp() override;

  const std::shared_ptr<records::Instance>& result() const { return params_.result; }

  // The RunInstances request and the progress text reported before it.
  // Public for tests.
  void BuildRunInstancesRequest(Aws::EC2::Model::RunInstancesRequest* request,
                                std::string* progress);

 protected:
  void StartImpl() override;

 private:
  void MaybeLaunchInstance();
  void LaunchInstancePostInstanceProfileCheck();
  // One page of the search for an instance launched before.
  void SearchLaunchedInstance(const std::string& next_token);
  void LaunchInstance();
  bool ShouldRetryWithoutCPUOptions();
  void HandleLaunchedInstance(const std::string& instance_id, int state_code);
  void HandleWaitDone(const base::Error& error);
  void StartInstance(const std::string& instance_id);
  void StopInstance(const std::string& instance_id);
  void FetchInstanceInfo(const std::string& instance_id);
  void MaybeTerminateInstanceAndFinishOp();

  records::CreateVMInstanceParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  bool block_device_names_given_ = false;
  std::unique_ptr<Aws::EC2::Model::BlockDeviceMapping> ami_block_device_mapping_;
  std::string instance_id_;
  bool skip_cpu_options_;
  // Running count of the instances the search has seen over its pages.
  int search_count_ = 0;
  int search_reservations_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VM_INSTANCE_OP_H_
