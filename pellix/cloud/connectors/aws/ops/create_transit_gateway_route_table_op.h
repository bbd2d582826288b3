// Creates a transit-gateway route table and waits until AWS reports it
// available.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_ROUTE_TABLE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_ROUTE_TABLE_OP_H_

#include <gflags/gflags_declare.h>

#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_create_tgw_rt_delay_msecs);
DECLARE_int32(pellix_aws_connector_create_tgw_rt_num_retries);

namespace tarvex::pellix::cloud::aws {

class CreateTransitGatewayRouteTableOp : public Ec2NetworkOp {
 public:
  explicit CreateTransitGatewayRouteTableOp(records::CreateTransitGatewayRouteTableParams params);
  ~CreateTransitGatewayRouteTableOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateTransitGatewayRouteTable();
  // One poll of the new resource's state.
  void DescribeTransitGatewayRouteTables();

  records::CreateTransitGatewayRouteTableParams params_;
  std::string transit_gateway_route_table_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_ROUTE_TABLE_OP_H_
