// The code of the EC2 network rows (ec2_network_calls.yaml) that a row
// cannot declare: choices by attribute name, nested request shapes and an
// answer filtered on its attachments.

#include <string>

#include "aws/ec2/model/AttributeBooleanValue.h"
#include "aws/ec2/model/CreateDhcpOptionsRequest.h"
#include "aws/ec2/model/CreateFlowLogsRequest.h"
#include "aws/ec2/model/CreateNetworkAclEntryRequest.h"
#include "aws/ec2/model/DescribeEgressOnlyInternetGatewaysResponse.h"
#include "aws/ec2/model/DescribeVpcAttributeResponse.h"
#include "aws/ec2/model/IcmpTypeCode.h"
#include "aws/ec2/model/ModifySubnetAttributeRequest.h"
#include "aws/ec2/model/ModifyVpcAttributeRequest.h"
#include "aws/ec2/model/PortRange.h"
#include "pellix/cloud/connectors/aws/ops/create_dhcp_options_op.h"
#include "pellix/cloud/connectors/aws/ops/create_flow_logs_op.h"
#include "pellix/cloud/connectors/aws/ops/create_network_acl_entry_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_egress_internet_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpc_attribute_op.h"
#include "pellix/cloud/connectors/aws/ops/modify_subnet_attribute_op.h"
#include "pellix/cloud/connectors/aws/ops/modify_vpc_attribute_op.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

namespace {

// Wraps a plain bool in the shape that the SDK's attribute setters take. SetValue is called for
// false too, so turning an attribute off is sent as an explicit false and not left out of the
// request.
Model::AttributeBooleanValue Flag(bool v) {
  Model::AttributeBooleanValue value;
  value.SetValue(v);
  return value;
}

}  // namespace

// Copies the one attribute that was asked for from the answer to the caller's result. With any
// other attribute name the result keeps the value it had.
void FetchVpcAttributeOp::ReadAttribute(const Model::DescribeVpcAttributeResponse& r) {
  if (params_.attribute == records::kVpcAttributeEnableDnsHostnames) {
    *params_.result = r.GetEnableDnsHostnames().GetValue();
  } else if (params_.attribute == records::kVpcAttributeEnableDnsSupport) {
    *params_.result = r.GetEnableDnsSupport().GetValue();
  }
}

void ModifyVpcAttributeOp::SetAttribute(Model::ModifyVpcAttributeRequest& req) {
  if (params_.attribute == "enableDnsHostname") {
    req.SetEnableDnsHostnames(Flag(params_.value));
  } else {
    req.SetEnableDnsSupport(Flag(params_.value));
  }
}

// Sets just the field that the attribute names, so the other flags in the parameters are not sent
// even if they are filled in. An unknown name leaves the request without an attribute.
void ModifySubnetAttributeOp::SetAttribute(Model::ModifySubnetAttributeRequest& req) {
  const auto& p = params_;
  if (p.attribute == "assign_ipv6_address_on_creation") {
    req.SetAssignIpv6AddressOnCreation(Flag(p.assign_ipv6_address_on_creation));
  } else if (p.attribute == "map_public_ip_on_launch") {
    req.SetMapPublicIpOnLaunch(Flag(p.map_public_ip_on_launch));
  } else if (p.attribute == "map_customer_owned_ip_on_launch") {
    req.SetMapCustomerOwnedIpOnLaunch(Flag(p.map_customer_owned_ip_on_launch));
  } else if (p.attribute == "customer_owned_ipv4_pool" && !p.customer_owned_ipv4_pool.empty()) {
    req.SetCustomerOwnedIpv4Pool(p.customer_owned_ipv4_pool.c_str());
  }
}

// Keeps the order and the grouping of the records: a key with two values becomes one configuration
// holding both, not two configurations.
void CreateDhcpOptionsOp::AddConfigurations(Model::CreateDhcpOptionsRequest& req) {
  Aws::Vector<Model::NewDhcpConfiguration> configs;
  for (const auto& c : params_.dhcp_configurations) {
    Model::NewDhcpConfiguration config;
    // Aws::String may be another type than std::string, depending on how the SDK was built, so
    // strings cross over through c_str().
    config.SetKey(c.key.c_str());
    Aws::Vector<Aws::String> values;
    for (const auto& v : c.values) values.push_back(v.value.c_str());
    config.SetValues(values);
    configs.push_back(config);
  }
  req.SetDhcpConfigurations(configs);
}

// Fills both shapes without looking at the protocol. Fields that are zero are sent as zero,
// because the SDK counts a field as given once its setter has run.
void CreateNetworkAclEntryOp::SetIcmpAndPorts(Model::CreateNetworkAclEntryRequest& req) {
  Model::IcmpTypeCode icmp;
  icmp.SetCode(params_.icmp_code);
  icmp.SetType(params_.icmp_type);
  req.SetIcmpTypeCode(icmp);
  Model::PortRange ports;
  ports.SetFrom(params_.port_range_from);
  ports.SetTo(params_.port_range_to);
  req.SetPortRange(ports);
}

void CreateFlowLogsOp::TagVpcFlowLogs(Model::CreateFlowLogsRequest& req) {
  // One tag set holding every tag given; only a VPC's flow logs are tagged.
  if (params_.resource_type != records::FlowLogsResourceType::kVpc) return;
  Model::TagSpecification flow_log_tags;
  flow_log_tags.SetResourceType(Model::ResourceType::vpc_flow_log);
  flow_log_tags.SetTags(Aws::Vector<Model::Tag>());
  // The tags of all the records are flattened into the one set, and a record's own resource type
  // is not read. Two records with two tags and one tag give a single specification of three tags.
  for (const auto& s : params_.tag_specifications) {
    for (const auto& t : s.tags) {
      Model::Tag tag;
      tag.SetKey(t.key.c_str());
      tag.SetValue(t.value.c_str());
      flow_log_tags.AddTags(tag);
    }
  }
  req.AddTagSpecifications(flow_log_tags);
}

// Adds at most one gateway to the result: the first in the answer that is attached to
// params_.vpc_id. If none is, the result stays as it was and no error is set here.
void FetchEgressOnlyInternetGatewaysOp::KeepFirstAttached(
    const Model::DescribeEgressOnlyInternetGatewaysResponse& r) {
  for (const auto& g : r.GetEgressOnlyInternetGateways()) {
    bool attached = false;
    // One matching attachment is enough. The comparison binds tighter than the assignment, so a
    // later attachment to another VPC cannot turn a match back to false. The attachment's state is
    // not looked at.
    for (const auto& a : g.GetAttachments()) attached |= a.GetVpcId() == params_.vpc_id;
    if (!attached) continue;
    records::EgressOnlyInternetGateway out;
    out.egress_only_internet_gateway_id = g.GetEgressOnlyInternetGatewayId();
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(FromSdkTags(g.GetTags(), kResourceTypeEgressOnlyInternetGateway));
    params_.result->push_back(out);
    // Gateways after the first match are left out, even if they are attached to the same VPC.
    return;
  }
}

}  // namespace tarvex::pellix::cloud::aws
