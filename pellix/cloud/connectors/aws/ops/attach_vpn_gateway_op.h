// Attaches a VPN gateway to a VPC, then polls the gateway while its VPC
// attachment is reported in progress, within a bounded number of polls.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_VPN_GATEWAY_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_VPN_GATEWAY_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/ec2_network_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_attach_vpn_gateway_delay_msecs);
DECLARE_int32(pellix_aws_connector_attach_vpn_gateway_num_retries);

namespace tarvex::pellix::cloud::aws {

class AttachVpnGatewayOp : public Ec2NetworkOp {
 public:
  explicit AttachVpnGatewayOp(records::AttachVpnGatewayParams params);
  ~AttachVpnGatewayOp() override;

 protected:
  void StartImpl() override;

 private:
  void AttachVpnGateway();
  void DescribeVpnGateways();

  records::AttachVpnGatewayParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_VPN_GATEWAY_OP_H_
