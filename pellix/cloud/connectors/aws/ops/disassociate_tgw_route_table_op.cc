/*
 * Supplies what is specific to disassociating; the common flow belongs to
 * TgwRouteTableAssociationOp. The constructor hands that base class the ids, the result and the
 * kDisassociate table of texts and flags. ChangeAssociation then gives Change the request type and
 * the EC2 call that sends it. The table holds the addresses of the flags, not their values, so it
 * can be a constant although the flags are set at run time.
 */
#include "pellix/cloud/connectors/aws/ops/disassociate_tgw_route_table_op.h"

#include <gflags/gflags.h>

#include <utility>

#include "aws/ec2/model/DisassociateTransitGatewayRouteTableRequest.h"
#include "aws/ec2/model/DisassociateTransitGatewayRouteTableResponse.h"

// Handed over as bound_flag, so the default allows 2000 polls.
DEFINE_int32(pellix_aws_connector_disassociate_tgw_rt_delay_msecs, 2000,
             "Wait time between each retries while disassociating transit gateway's route tables.");
// Handed over as interval_flag: 40 milliseconds between polls, which over 2000 polls makes about
// 80 seconds of waiting.
DEFINE_int32(pellix_aws_connector_disassociate_tgw_rt_num_retries, 40,
             "Number of retries for disassociating transit gateway's route table.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

namespace {

// Gone once no association is listed, whatever the state of one that is.
constexpr TgwRouteTableAssociationOp::Kind kDisassociate = {
    .method = "DisassociateTransitGatewayRouteTable",
    .error_text = "Error in disassociating tgw route table. Error: ",
    .done_text = "Successfully disassociated tgw route table.",
    .what = "the disassociation of attachment ",
    .associating = false,
    .bound_flag = &FLAGS_pellix_aws_connector_disassociate_tgw_rt_delay_msecs,
    .interval_flag = &FLAGS_pellix_aws_connector_disassociate_tgw_rt_num_retries,
};

}  // namespace

DisassociateTransitGatewayRouteTableOp::DisassociateTransitGatewayRouteTableOp(
    records::DisassociateTransitGatewayRouteTableParams params)
    : TgwRouteTableAssociationOp(params.base, params.region_name,
                                 std::move(params.transit_gateway_route_table_id),
                                 std::move(params.transit_gateway_attachment_id),
                                 std::move(params.result), kDisassociate) {}

DisassociateTransitGatewayRouteTableOp::~DisassociateTransitGatewayRouteTableOp() = default;

// The request is passed on without ids; those went to the base class in the constructor.
void DisassociateTransitGatewayRouteTableOp::ChangeAssociation() {
  Change<Model::DisassociateTransitGatewayRouteTableOutcome>(
      Model::DisassociateTransitGatewayRouteTableRequest(),
      [this](const auto& req, const auto& handler) {
        ec2_client_->DisassociateTransitGatewayRouteTableAsync(req, handler, nullptr);
      });
}

}  // namespace tarvex::pellix::cloud::aws
