#include "pellix/cloud/connectors/aws/ops/associate_tgw_route_table_op.h"

#include <gflags/gflags.h>

#include <utility>

#include "aws/ec2/model/AssociateTransitGatewayRouteTableRequest.h"
#include "aws/ec2/model/AssociateTransitGatewayRouteTableResponse.h"

DEFINE_int32(pellix_aws_connector_associate_tgw_rt_delay_msecs, 2000,
             "Wait time between each retries while associating transit gateway's route tables.");
DEFINE_int32(pellix_aws_connector_associate_tgw_rt_num_retries, 40,
             "Number of retries for associating transit gateway's route table.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

namespace {

constexpr TgwRouteTableAssociationOp::Kind kAssociate = {
    .method = "AssociateTransitGatewayRouteTable",
    .error_text = "Error in associating tgw route table. Error: ",
    .done_text = "Successfully associated tgw route table.",
    .what = "the association of attachment ",
    .associating = true,
    .bound_flag = &FLAGS_pellix_aws_connector_associate_tgw_rt_delay_msecs,
    .interval_flag = &FLAGS_pellix_aws_connector_associate_tgw_rt_num_retries,
};

}  // namespace

AssociateTransitGatewayRouteTableOp::AssociateTransitGatewayRouteTableOp(
    records::AssociateTransitGatewayRouteTableParams params)
    : TgwRouteTableAssociationOp(params.base, params.region_name,
                                 std::move(params.transit_gateway_route_table_id),
                                 std::move(params.transit_gateway_attachment_id),
                                 std::move(params.result), kAssociate) {}

AssociateTransitGatewayRouteTableOp::~AssociateTransitGatewayRouteTableOp() = default;

void AssociateTransitGatewayRouteTableOp::ChangeAssociation() {
  Change<Model::AssociateTransitGatewayRouteTableOutcome>(
      Model::AssociateTransitGatewayRouteTableRequest(), [this](const auto& req, const auto& handler) {
        ec2_client_->AssociateTransitGatewayRouteTableAsync(req, handler, nullptr);
      });
}

}  // namespace tarvex::pellix::cloud::aws
