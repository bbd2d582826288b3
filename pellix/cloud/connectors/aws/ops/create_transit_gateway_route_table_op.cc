#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_route_table_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/CreateTransitGatewayRouteTableRequest.h"
#include "aws/ec2/model/CreateTransitGatewayRouteTableResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayRouteTablesRequest.h"
#include "aws/ec2/model/DescribeTransitGatewayRouteTablesResponse.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

DEFINE_int32(pellix_aws_connector_create_tgw_rt_delay_msecs, 2000,
             "Wait time between each retries while creating transit gateway's "
             "route table.");
DEFINE_int32(pellix_aws_connector_create_tgw_rt_num_retries, 40,
             "Number of retries for creating transit gateway's route table.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

CreateTransitGatewayRouteTableOp::CreateTransitGatewayRouteTableOp(
    records::CreateTransitGatewayRouteTableParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

CreateTransitGatewayRouteTableOp::~CreateTransitGatewayRouteTableOp() = default;

void CreateTransitGatewayRouteTableOp::StartImpl() { CreateTransitGatewayRouteTable(); }

void CreateTransitGatewayRouteTableOp::CreateTransitGatewayRouteTable() {
  CallSpec call_spec;
  call_spec.method = "CreateTransitGatewayRouteTable";
  call_spec.error_text = "Error in creating tgw route table. Error: ";
  call_spec.finish_on_success = false;
  call_.Begin(call_spec);
  using Outcome = Model::CreateTransitGatewayRouteTableOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateTransitGatewayRouteTable(); },
      [this](const Outcome& outcome) {
        poll_count_ = 0;
        transit_gateway_route_table_id_ =
            outcome.GetResult().GetTransitGatewayRouteTable().GetTransitGatewayRouteTableId();
        // From here on the caller's record holds the id, whatever follows.
        *params_.result = records::TransitGatewayRouteTable();
        params_.result->transit_gateway_route_table_id = transit_gateway_route_table_id_;
        DescribeTransitGatewayRouteTables();
      });
  Model::CreateTransitGatewayRouteTableRequest req;
  if (!params_.transit_gateway_id.empty())
    req.SetTransitGatewayId(params_.transit_gateway_id.c_str());
  req.SetTagSpecifications(ToSdkTagSpecifications(
      params_.tag_specifications, Model::ResourceType::transit_gateway_route_table));
  ec2_client_->CreateTransitGatewayRouteTableAsync(req, handler, nullptr);
}

void CreateTransitGatewayRouteTableOp::DescribeTransitGatewayRouteTables() {
  CallSpec call_spec;
  call_spec.method = "DescribeTransitGatewayRouteTables";
  call_spec.traced = false;
  call_spec.error_text = "Error fetching tgw route tables. Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  using Outcome = Model::DescribeTransitGatewayRouteTablesOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { DescribeTransitGatewayRouteTables(); },
      [this](const Outcome& outcome) {
        const auto& listed = outcome.GetResult().GetTransitGatewayRouteTables();
        if (listed.empty()) {
          FinishOp();
          return;
        }
        // The last one listed decides.
        const bool available =
            listed.back().GetState() == Model::TransitGatewayRouteTableState::available;
        if (available) {
          LOG(INFO) << "Successfully created tgw route table.";
          if (mem_tracer()) mem_tracer()->Print(0, "Successfully created tgw route table.");
        }
        Polled(
            available, &FLAGS_pellix_aws_connector_create_tgw_rt_delay_msecs,
            &FLAGS_pellix_aws_connector_create_tgw_rt_num_retries,
            [this] { DescribeTransitGatewayRouteTables(); },
            "transit gateway route table " + transit_gateway_route_table_id_ +
                " to become available");
      });
  Model::DescribeTransitGatewayRouteTablesRequest req;
  req.AddFilters(MakeFilter("transit-gateway-route-table-id", transit_gateway_route_table_id_));
  ec2_client_->DescribeTransitGatewayRouteTablesAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
