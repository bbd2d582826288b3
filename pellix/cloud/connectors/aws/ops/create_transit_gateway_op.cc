#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/CreateTransitGatewayRequest.h"
#include "aws/ec2/model/CreateTransitGatewayResponse.h"
#include "aws/ec2/model/DescribeTransitGatewaysRequest.h"
#include "aws/ec2/model/DescribeTransitGatewaysResponse.h"
#include "aws/ec2/model/TransitGatewayRequestOptions.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

DEFINE_int32(pellix_aws_connector_create_transit_gateway_delay_msecs, 2000,
             "Wait time between each retries while creating transit gateway.");
DEFINE_int32(pellix_aws_connector_create_transit_gateway_num_retries, 40,
             "Number of retries for creating transit gateway.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

CreateTransitGatewayOp::CreateTransitGatewayOp(records::CreateTransitGatewayParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

CreateTransitGatewayOp::~CreateTransitGatewayOp() = default;

void CreateTransitGatewayOp::StartImpl() { CreateTransitGateway(); }

void CreateTransitGatewayOp::CreateTransitGateway() {
  CallSpec call_spec;
  call_spec.method = "CreateTransitGateway";
  call_spec.error_text = "Error in creating transit gateway. Error: ";
  call_spec.finish_on_success = false;
  call_.Begin(call_spec);
  using Outcome = Model::CreateTransitGatewayOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateTransitGateway(); },
      [this](const Outcome& outcome) {
        poll_count_ = 0;
        transit_gateway_id_ = outcome.GetResult().GetTransitGateway().GetTransitGatewayId();
        // From here on the caller's record holds the id, whatever follows.
        *params_.result = records::TransitGateway();
        params_.result->transit_gateway_id = transit_gateway_id_;
        DescribeTransitGateways();
      });
  Model::CreateTransitGatewayRequest req;
  if (!params_.description.empty()) req.SetDescription(params_.description.c_str());
  const records::TransitGatewayCreateOptions& o = params_.options;
  Model::TransitGatewayRequestOptions options;
  options.SetAmazonSideAsn(o.amazon_side_asn);
  options.SetAutoAcceptSharedAttachments(
      ToSdkOption<Model::AutoAcceptSharedAttachmentsValue>(o.auto_accept_shared_attachments));
  options.SetDefaultRouteTableAssociation(
      ToSdkOption<Model::DefaultRouteTableAssociationValue>(o.default_route_table_association));
  options.SetDefaultRouteTablePropagation(
      ToSdkOption<Model::DefaultRouteTablePropagationValue>(o.default_route_table_propagation));
  options.SetVpnEcmpSupport(ToSdkOption<Model::VpnEcmpSupportValue>(o.vpn_ecmp_support));
  options.SetDnsSupport(ToSdkOption<Model::DnsSupportValue>(o.dns_support));
  options.SetMulticastSupport(ToSdkOption<Model::MulticastSupportValue>(o.multicast_support));
  options.SetTransitGatewayCidrBlocks(Aws::Vector<Aws::String>(
      o.transit_gateway_cidr_blocks.begin(), o.transit_gateway_cidr_blocks.end()));
  req.SetOptions(options);
  req.SetTagSpecifications(
      ToSdkTagSpecifications(params_.tag_specifications, Model::ResourceType::transit_gateway));
  ec2_client_->CreateTransitGatewayAsync(req, handler, nullptr);
}

void CreateTransitGatewayOp::DescribeTransitGateways() {
  CallSpec call_spec;
  call_spec.method = "DescribeTransitGateways";
  call_spec.traced = false;
  call_spec.error_text = "Error fetching transit gateways. Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  using Outcome = Model::DescribeTransitGatewaysOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { DescribeTransitGateways(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetTransitGateways();
        if (listed.empty()) {
          FinishOp();
          return;
        }
        // The last one listed decides.
        const bool available = listed.back().GetState() == Model::TransitGatewayState::available;
        if (available) {
          LOG(INFO) << "Successfully created transit gateway.";
          if (mem_tracer()) mem_tracer()->Print(0, "Successfully created transit gateway.");
        }
        Polled(
            available, &FLAGS_pellix_aws_connector_create_transit_gateway_delay_msecs,
            &FLAGS_pellix_aws_connector_create_transit_gateway_num_retries,
            [this] { DescribeTransitGateways(); },
            "transit gateway " + transit_gateway_id_ + " to become available");
      });
  Model::DescribeTransitGatewaysRequest req;
  req.AddFilters(MakeFilter("transit-gateway-id", transit_gateway_id_));
  ec2_client_->DescribeTransitGatewaysAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
