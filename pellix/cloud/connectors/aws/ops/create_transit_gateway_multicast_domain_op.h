// Creates a transit-gateway multicast domain and waits until AWS reports it
// available.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_MULTICAST_DOMAIN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_MULTICAST_DOMAIN_OP_H_

#include <gflags/gflags_declare.h>

#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_create_tgw_multicast_domain_delay_msecs);
DECLARE_int32(pellix_aws_connector_create_tgw_multicast_num_retries);

namespace tarvex::pellix::cloud::aws {

class CreateTransitGatewayMulticastDomainOp : public Ec2NetworkOp {
 public:
  explicit CreateTransitGatewayMulticastDomainOp(
      records::CreateTransitGatewayMulticastDomainParams params);
  ~CreateTransitGatewayMulticastDomainOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateTransitGatewayMulticastDomain();
  // One poll of the new resource's state.
  void DescribeTransitGatewayMulticastDomains();

  records::CreateTransitGatewayMulticastDomainParams params_;
  std::string transit_gateway_multicast_domain_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_TRANSIT_GATEWAY_MULTICAST_DOMAIN_OP_H_
