// Terminates one EC2 instance, given by id or as the first instance made
// from an image, and optionally waits until it is terminated. An instance
// that does not exist counts as terminated.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TERMINATE_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TERMINATE_INSTANCE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class TerminateInstanceOp : public AwsConnectorBaseOp {
 public:
  explicit TerminateInstanceOp(records::TerminateInstanceParams params);
  ~TerminateInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  void TerminateInstance(const std::string& instance_id);
  // One page of the instances made from the image.
  void FindInstanceIdUsingAMIId(const std::string& next_token);

  records::TerminateInstanceParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TERMINATE_INSTANCE_OP_H_
