// Removes the association of a transit-gateway attachment with a route table and waits until AWS no
// longer lists it.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DISASSOCIATE_TGW_ROUTE_TABLE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DISASSOCIATE_TGW_ROUTE_TABLE_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/ops/tgw_route_table_association_op.h"

// Crosswise to their names: the first bounds the polls, the second is the
// wait between them in milliseconds.
DECLARE_int32(pellix_aws_connector_disassociate_tgw_rt_delay_msecs);
DECLARE_int32(pellix_aws_connector_disassociate_tgw_rt_num_retries);

namespace tarvex::pellix::cloud::aws {

class DisassociateTransitGatewayRouteTableOp : public TgwRouteTableAssociationOp {
 public:
  explicit DisassociateTransitGatewayRouteTableOp(
      records::DisassociateTransitGatewayRouteTableParams params);
  ~DisassociateTransitGatewayRouteTableOp() override;

 protected:
  void ChangeAssociation() override;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DISASSOCIATE_TGW_ROUTE_TABLE_OP_H_
