#include "pellix/cloud/connectors/aws/ops/attach_vpn_gateway_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/model/AttachVpnGatewayRequest.h"
#include "aws/ec2/model/AttachVpnGatewayResponse.h"
#include "aws/ec2/model/DescribeVpnGatewaysRequest.h"
#include "aws/ec2/model/DescribeVpnGatewaysResponse.h"

DEFINE_int32(pellix_aws_connector_attach_vpn_gateway_delay_msecs, 1000,
             "Wait time between each retries while attaching vpn gateways.");
DEFINE_int32(pellix_aws_connector_attach_vpn_gateway_num_retries, 30,
             "Number of retries for attaching vpn gateways.");

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

namespace {

Ec2NetworkOp::CallSpec AttachSpec() {
  Ec2NetworkOp::CallSpec call_spec;
  call_spec.method = "AttachVpnGateway";
  call_spec.error_text = "Error in attaching vpn gateway. Error: ";
  call_spec.finish_on_success = false;
  return call_spec;
}

Ec2NetworkOp::CallSpec PollSpec() {
  Ec2NetworkOp::CallSpec call_spec;
  call_spec.method = "DescribeVpnGateways";
  call_spec.traced = false;
  call_spec.error_text = "Error fetching vpn gateways. Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.finish_on_success = false;
  return call_spec;
}

}  // namespace

AttachVpnGatewayOp::AttachVpnGatewayOp(records::AttachVpnGatewayParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

AttachVpnGatewayOp::~AttachVpnGatewayOp() = default;

void AttachVpnGatewayOp::StartImpl() { AttachVpnGateway(); }

void AttachVpnGatewayOp::AttachVpnGateway() {
  const CallSpec call_spec = AttachSpec();
  call_.Begin(call_spec);
  using Outcome = Model::AttachVpnGatewayOutcome;
  auto handler = call_.Handle<Outcome>(call_spec, [this] { AttachVpnGateway(); }, [this](const Outcome&) {
    poll_count_ = 0;
    DescribeVpnGateways();
  });
  Model::AttachVpnGatewayRequest req;
  req.SetVpcId(params_.vpc_id.c_str());
  req.SetVpnGatewayId(params_.vpn_gateway_id.c_str());
  ec2_client_->AttachVpnGatewayAsync(req, handler, nullptr);
}

void AttachVpnGatewayOp::DescribeVpnGateways() {
  const CallSpec call_spec = PollSpec();
  using Outcome = Model::DescribeVpnGatewaysOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { DescribeVpnGateways(); }, [this](const Outcome& outcome) {
        const auto& gateways = outcome.GetResult().GetVpnGateways();
        if (gateways.empty()) {
          FinishOp();
          return;
        }
        // The last attachment listed decides.
        std::string status;
        for (const auto& g : gateways) {
          for (const auto& a : g.GetVpcAttachments()) {
            status = a.GetState() == Model::AttachmentStatus::attached ? "attached" : "attaching";
          }
        }
        if (status != "attaching") {
          LOG(INFO) << "Successfully attached vpn gateway.";
          if (mem_tracer()) mem_tracer()->Print(0, "Successfully attached vpn gateway.");
        }
        Polled(status != "attaching", &FLAGS_pellix_aws_connector_attach_vpn_gateway_delay_msecs,
               &FLAGS_pellix_aws_connector_attach_vpn_gateway_num_retries,
               [this] { DescribeVpnGateways(); },
               "the attachment of vpn gateway " + params_.vpn_gateway_id);
      });
  Model::DescribeVpnGatewaysRequest req;
  req.AddFilters(MakeFilter("vpn-gateway-id", params_.vpn_gateway_id));
  ec2_client_->DescribeVpnGatewaysAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
