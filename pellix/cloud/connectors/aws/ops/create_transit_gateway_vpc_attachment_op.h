// Attaches a VPC to a transit gateway and waits until AWS reports the
// attachment available.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_VPC_ATTACHMENT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_VPC_ATTACHMENT_OP_H_

#include <gflags/gflags_declare.h>

#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_create_tgw_vpc_attachment_delay_msecs);
DECLARE_int32(pellix_aws_connector_create_tgw_vpc_attachment_num_retries);

namespace tarvex::pellix::cloud::aws {

class CreateTransitGatewayVpcAttachmentOp : public Ec2NetworkOp {
 public:
  explicit CreateTransitGatewayVpcAttachmentOp(
      records::CreateTransitGatewayVpcAttachmentParams params);
  ~CreateTransitGatewayVpcAttachmentOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateTransitGatewayVpcAttachment();
  // One poll of the new resource's state.
  void DescribeTransitGatewayAttachments();

  records::CreateTransitGatewayVpcAttachmentParams params_;
  std::string transit_gateway_attachment_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_VPC_ATTACHMENT_OP_H_
