#include "pellix/cloud/connectors/aws/ops/describe_network_interface_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "aws/ec2/model/DescribeNetworkInterfacesRequest.h"
#include "aws/ec2/model/DescribeNetworkInterfacesResponse.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

DescribeNetworkInterfaceOp::DescribeNetworkInterfaceOp(
    records::DescribeNetworkInterfaceParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {}

DescribeNetworkInterfaceOp::~DescribeNetworkInterfaceOp() = default;

void DescribeNetworkInterfaceOp::StartImpl() { DescribeNetworkInterface(); }

void DescribeNetworkInterfaceOp::DescribeNetworkInterface() {
  CallSpec call_spec;
  call_spec.method = "DescribeNetworkInterface";
  call_spec.refresh_op_id = false;
  call_spec.error_text = "Error in DescribeNetworkInterface call for: %s.Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.with_subject = true;
  call_spec.subject = params_.network_interface_id;
  BeginCall(call_spec);
  using Outcome = Model::DescribeNetworkInterfacesOutcome;
  auto handler = Handle<Outcome>(
      call_spec, [this] { DescribeNetworkInterface(); },
      [this](const Outcome&) {
        call_.KeepAlive();
        const std::string text = "Found network interface with ID: " + params_.network_interface_id;
        LOG(INFO) << text;
        if (mem_tracer()) mem_tracer()->Print(0, text);
      },
      [this](int32_t) {
        call_.KeepAlive();
        return false;
      });
  Model::DescribeNetworkInterfacesRequest req;
  req.AddNetworkInterfaceIds(params_.network_interface_id.c_str());
  ec2_client_->DescribeNetworkInterfacesAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
