#include "pellix/cloud/connectors/aws/ops/create_network_interface_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "aws/ec2/model/CreateNetworkInterfaceRequest.h"
#include "aws/ec2/model/CreateNetworkInterfaceResponse.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/describe_network_interface_op.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;
using base::ErrorProto;

CreateNetworkInterfaceOp::CreateNetworkInterfaceOp(records::CreateNetworkInterfaceParams params)
    : Ec2NetworkOp(params.base, params.region_name), params_(std::move(params)) {
  if (!params_.result) params_.result = std::make_shared<records::CreateNetworkInterfaceResult>();
}

CreateNetworkInterfaceOp::~CreateNetworkInterfaceOp() = default;

void CreateNetworkInterfaceOp::StartImpl() {
  if (params_.network_interface.network_interface_id.empty()) {
    CreateNetworkInterface();
  } else {
    DescribeNetworkInterface();
  }
}

void CreateNetworkInterfaceOp::DescribeNetworkInterface() {
  records::DescribeNetworkInterfaceParams p;
  p.base.base_op_context = params_.base.base_op_context;
  p.base.connector_context = params_.base.connector_context;
  p.base.progress_reporter = params_.base.progress_reporter;
  p.region_name = params_.region_name;
  p.network_interface_id = params_.network_interface.network_interface_id;
  describe_op_ = std::make_shared<DescribeNetworkInterfaceOp>(std::move(p));
  std::function<void()> done = [this] {
    const int32_t type = describe_op_->error();
    const std::string detail = describe_op_->error_detail();
    const std::string& id = params_.network_interface.network_interface_id;
    if (type == ErrorProto::kNoError) {
      const std::string text = "DescribeNetworkInterfaceOp finished without error for: " + id +
                               ". Skipping creation of this network interface as it already exists";
      LOG(INFO) << text;
      if (mem_tracer()) mem_tracer()->Print(0, text);
      params_.result->network_interface_id = id;
      FinishOp();
    } else if (type == ErrorProto::kNonExistent) {
      CreateNetworkInterface();
    } else {
      call_.SetError(type, detail);
      FinishOp();
    }
  };
  muter_.Wrap(&done);
  describe_op_->Start(std::move(done), true);
}

void CreateNetworkInterfaceOp::CreateNetworkInterface() {
  const records::NetworkInterface& nic = params_.network_interface;
  CallSpec call_spec;
  call_spec.method = "CreateNetworkInterface";
  call_spec.refresh_op_id = false;
  call_spec.error_text = "Error creating network interface with description: %s.Error: %d msg: %s";
  call_spec.formatted = true;
  call_spec.with_subject = true;
  call_spec.subject = nic.description;
  call_.Begin(call_spec);
  using Outcome = Model::CreateNetworkInterfaceOutcome;
  auto handler = call_.Handle<Outcome>(
      call_spec, [this] { CreateNetworkInterface(); },
      [this](const Outcome& outcome) {
        call_.KeepAlive();
        const std::string id = outcome.GetResult().GetNetworkInterface().GetNetworkInterfaceId();
        const std::string text = "Created network interface with ID: " + id;
        LOG(INFO) << text;
        if (mem_tracer()) mem_tracer()->Print(0, text);
        params_.result->network_interface_id = id;
      },
      [this](int32_t) {
        call_.KeepAlive();
        return false;
      });
  Model::CreateNetworkInterfaceRequest req;
  req.SetDescription(nic.description.c_str());
  req.SetSubnetId(nic.subnet_id.c_str());
  for (const auto& address : nic.private_ip_addresses) {
    Model::PrivateIpAddressSpecification spec_address;
    spec_address.SetPrivateIpAddress(address.private_ip_address.c_str());
    spec_address.SetPrimary(address.primary);
    req.AddPrivateIpAddresses(spec_address);
  }
  for (const auto& group : nic.security_group_ids) req.AddGroups(group.c_str());
  for (const auto& v6 : nic.ipv6_addresses) {
    Model::InstanceIpv6Address address;
    address.SetIpv6Address(v6.c_str());
    req.AddIpv6Addresses(address);
  }
  ec2_client_->CreateNetworkInterfaceAsync(req, handler, nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
