// Creates one transit gateway and waits until AWS reports it available.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_OP_H_

#include <gflags/gflags_declare.h>

#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_create_transit_gateway_delay_msecs);
DECLARE_int32(pellix_aws_connector_create_transit_gateway_num_retries);

namespace tarvex::pellix::cloud::aws {

class CreateTransitGatewayOp : public Ec2NetworkOp {
 public:
  explicit CreateTransitGatewayOp(records::CreateTransitGatewayParams params);
  ~CreateTransitGatewayOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateTransitGateway();
  // One poll of the new resource's state.
  void DescribeTransitGateways();

  records::CreateTransitGatewayParams params_;
  std::string transit_gateway_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_OP_H_
