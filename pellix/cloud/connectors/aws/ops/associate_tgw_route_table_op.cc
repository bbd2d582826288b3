#include "pellix/cloud/connectors/aws/ops/associate_tgw_route_table_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/AssociateTransitGatewayRouteTableRequest.h"
#include "aws/ec2/model/AssociateTransitGatewayRouteTableResponse.h"
#include "aws/ec2/model/GetTransitGatewayRouteTableAssociationsRequest.h"
#include "aws/ec2/model/GetTransitGatewayRouteTableAssociationsResponse.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

DEFINE_int32(pellix_aws_connector_associate_tgw_rt_delay_msecs, 2000,
             "Wait time between each retries while associating transit gateway's route tables.");
DEFINE_int32(pellix_aws_connector_associate_tgw_rt_num_retries, 40,
             "Number of retries for associating transit gateway's route table.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

AssociateTransitGatewayRouteTableOp::AssociateTransitGatewayRouteTableOp(
    records::AssociateTransitGatewayRouteTableParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

AssociateTransitGatewayRouteTableOp::~AssociateTransitGatewayRouteTableOp() = default;

void AssociateTransitGatewayRouteTableOp::StartImpl() { AssociateTransitGatewayRouteTable(); }

void AssociateTransitGatewayRouteTableOp::AssociateTransitGatewayRouteTable() {
  CallSpec call_spec;
  call_spec.method = "AssociateTransitGatewayRouteTable";
  call_spec.error_text = "Error in associating tgw route table. Error: ";
  call_spec.finish_on_success = false;
  BeginCall(call_spec);
  using Outcome = Model::AssociateTransitGatewayRouteTableOutcome;
  auto handler = Handle<Outcome>(
      call_spec, [this] { AssociateTransitGatewayRouteTable(); },
      [this](const Outcome& outcome) {
        poll_count_ = 0;
        const auto& a = outcome.GetResult().GetAssociation();
        records::TransitGatewayAssociation& out = *params_.result;
        out.transit_gateway_route_table_id = a.GetTransitGatewayRouteTableId();
        out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
        out.resource_id = a.GetResourceId();
        out.resource_type = FromSdk(a.GetResourceType());
        out.state = FromSdk(a.GetState());
        GetTransitGatewayRouteTableAssociations();
      });
  Model::AssociateTransitGatewayRouteTableRequest req;
  if (!params_.transit_gateway_route_table_id.empty()) {
    req.SetTransitGatewayRouteTableId(params_.transit_gateway_route_table_id.c_str());
  }
  if (!params_.transit_gateway_attachment_id.empty()) {
    req.SetTransitGatewayAttachmentId(params_.transit_gateway_attachment_id.c_str());
  }
  ec2_client_->AssociateTransitGatewayRouteTableAsync(req, handler, nullptr);
}

void AssociateTransitGatewayRouteTableOp::GetTransitGatewayRouteTableAssociations() {
  CallSpec call_spec;
  call_spec.method = "GetTransitGatewayRouteTableAssociations";
  call_spec.traced = false;
  call_spec.error_text = "Error getting tgw rt associations. Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  using Outcome = Model::GetTransitGatewayRouteTableAssociationsOutcome;
  auto handler = Handle<Outcome>(
      call_spec, [this] { GetTransitGatewayRouteTableAssociations(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetAssociations();
        if (listed.empty()) {
          FinishOp();
          return;
        }
        // The last one listed decides.
        const bool done =
            listed.back().GetState() == Model::TransitGatewayAssociationState::associated;
        if (done) {
          LOG(INFO) << "Successfully associated tgw route table.";
          if (mem_tracer()) mem_tracer()->Print(0, "Successfully associated tgw route table.");
        }
        Polled(
            done, &FLAGS_pellix_aws_connector_associate_tgw_rt_delay_msecs,
            &FLAGS_pellix_aws_connector_associate_tgw_rt_num_retries,
            [this] { GetTransitGatewayRouteTableAssociations(); },
            "the association of attachment " + params_.transit_gateway_attachment_id);
      });
  Model::GetTransitGatewayRouteTableAssociationsRequest req;
  req.SetTransitGatewayRouteTableId(params_.transit_gateway_route_table_id.c_str());
  req.AddFilters(
      MakeFilter("transit-gateway-attachment-id", params_.transit_gateway_attachment_id));
  ec2_client_->GetTransitGatewayRouteTableAssociationsAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
