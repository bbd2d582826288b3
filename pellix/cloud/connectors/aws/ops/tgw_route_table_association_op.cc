/*
 * Runs an association change from its first call to the end of its wait. StartImpl hands over to
 * the subclass's ChangeAssociation, whose Change<> records the answer in the caller's result and
 * sends the first poll. From then on the handler of each poll either ends the operation or leaves
 * the next step to Polled, with kind_ supplying the goal, the texts and the limits.
 */
#include "pellix/cloud/connectors/aws/ops/tgw_route_table_association_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/GetTransitGatewayRouteTableAssociationsRequest.h"
#include "aws/ec2/model/GetTransitGatewayRouteTableAssociationsResponse.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

TgwRouteTableAssociationOp::TgwRouteTableAssociationOp(
    const records::AWSBaseParams& base, const std::string& region_name, std::string route_table_id,
    std::string attachment_id, std::shared_ptr<records::TransitGatewayAssociation> result,
    const Kind& kind)
    : Ec2NetworkOp(base, region_name),
      route_table_id_(std::move(route_table_id)),
      attachment_id_(std::move(attachment_id)),
      result_(std::move(result)),
      kind_(kind) {}

TgwRouteTableAssociationOp::~TgwRouteTableAssociationOp() = default;

void TgwRouteTableAssociationOp::StartImpl() { ChangeAssociation(); }

// Change<> calls this with the changing call's answer; polls don't, so the caller may end with
// state associating although a later poll saw associated.
void TgwRouteTableAssociationOp::Record(const Model::TransitGatewayAssociation& a) {
  records::TransitGatewayAssociation& out = *result_;
  out.transit_gateway_route_table_id = a.GetTransitGatewayRouteTableId();
  out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
  out.resource_id = a.GetResourceId();
  out.resource_type = FromSdk(a.GetResourceType());
  out.state = FromSdk(a.GetState());
}

void TgwRouteTableAssociationOp::GetTransitGatewayRouteTableAssociations() {
  CallSpec call_spec;
  call_spec.method = "GetTransitGatewayRouteTableAssociations";
  call_spec.traced = false;
  call_spec.error_text = "Error getting tgw rt associations. Error: %d msg: %s";
  call_spec.formatted = true;
  // A successful answer may still show the old state, so the handler below decides whether the
  // operation ends.
  call_spec.finish_on_success = false;
  using Outcome = Model::GetTransitGatewayRouteTableAssociationsOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { GetTransitGatewayRouteTableAssociations(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetAssociations();
        bool done = listed.empty();
        if (kind_.associating) {
          // Ends without done_text, as no association was seen to reach the goal. It also keeps
          // back() off an empty list.
          if (listed.empty()) {
            FinishOp();
            return;
          }
          // The last one listed decides.
          done = listed.back().GetState() == Model::TransitGatewayAssociationState::associated;
        }
        if (done) {
          LOG(INFO) << kind_.done_text;
          if (mem_tracer()) mem_tracer()->Print(0, kind_.done_text);
        }
        // The count checked against the bound is poll_count_, which Change<> sets to 0 before the
        // first poll.
        Polled(
            done, kind_.bound_flag, kind_.interval_flag,
            [this] { GetTransitGatewayRouteTableAssociations(); },
            kind_.what + attachment_id_);
      });
  Model::GetTransitGatewayRouteTableAssociationsRequest req;
  req.SetTransitGatewayRouteTableId(route_table_id_.c_str());
  req.AddFilters(MakeFilter("transit-gateway-attachment-id", attachment_id_));
  ec2_client_->GetTransitGatewayRouteTableAssociationsAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
