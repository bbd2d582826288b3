// The code of the EC2 network rows (network_ops.yaml) that a row cannot
// declare: VPCs, subnets, route tables and DHCP option sets.

#include <string>
#include <vector>

#include "aws/ec2/model/AttributeBooleanValue.h"
#include "aws/ec2/model/CreateDhcpOptionsRequest.h"
#include "aws/ec2/model/CreateDhcpOptionsResponse.h"
#include "aws/ec2/model/CreateRouteResponse.h"
#include "aws/ec2/model/CreateRouteTableResponse.h"
#include "aws/ec2/model/CreateSubnetResponse.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "aws/ec2/model/DescribeDhcpOptionsResponse.h"
#include "aws/ec2/model/DescribeRouteTablesResponse.h"
#include "aws/ec2/model/DescribeSubnetsResponse.h"
#include "aws/ec2/model/DescribeVpcAttributeRequest.h"
#include "aws/ec2/model/DescribeVpcAttributeResponse.h"
#include "aws/ec2/model/DescribeVpcClassicLinkDnsSupportResponse.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"
#include "aws/ec2/model/ModifySubnetAttributeRequest.h"
#include "aws/ec2/model/ModifyVpcAttributeRequest.h"
#include "pellix/cloud/connectors/aws/ops/create_dhcp_options_op.h"
#include "pellix/cloud/connectors/aws/ops/create_route_op.h"
#include "pellix/cloud/connectors/aws/ops/create_route_table_op.h"
#include "pellix/cloud/connectors/aws/ops/create_subnet_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vpc_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_dhcp_options_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_route_tables_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_subnets_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpc_attribute_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpc_classic_link_dns_support_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpcs_op.h"
#include "pellix/cloud/connectors/aws/ops/modify_subnet_attribute_op.h"
#include "pellix/cloud/connectors/aws/ops/modify_vpc_attribute_op.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

void CreateVPCOp::FillRequest(Model::CreateVpcRequest& req) const {
  const auto& p = params_;
  switch (p.instance_tenancy) {
    case records::kTenancyDefault: req.SetInstanceTenancy(Model::Tenancy::default_); break;
    case records::kTenancyDedicated: req.SetInstanceTenancy(Model::Tenancy::dedicated); break;
    case records::kTenancySdkNotSet: req.SetInstanceTenancy(Model::Tenancy::NOT_SET); break;
    default: req.SetInstanceTenancy(Model::Tenancy::host); break;
  }
}

void CreateVPCOp::ReadAnswer(const Model::CreateVpcResponse& r) {
  auto& p = params_;
  *p.result = records::VPC();
  p.result->vpc_id = r.GetVpc().GetVpcId();
}

void FetchVPCsOp::ReadAnswer(const Model::DescribeVpcsResponse& r) {
  auto& p = params_;
  for (const auto& vpc : r.GetVpcs()) {
    if (!p.vpc_id.empty() && p.vpc_id != vpc.GetVpcId()) continue;
    records::VPC out;
    out.vpc_id = vpc.GetVpcId();
    out.cidr_block = vpc.GetCidrBlock();
    out.dhcp_options_id = vpc.GetDhcpOptionsId();
    out.owner_id = vpc.GetOwnerId();
    out.is_default = vpc.GetIsDefault();
    out.name = GetEntityNameFromTags(vpc.GetTags());
    switch (vpc.GetInstanceTenancy()) {
      case Model::Tenancy::NOT_SET: out.instance_tenancy = records::kTenancyNotSet; break;
      case Model::Tenancy::default_: out.instance_tenancy = records::kTenancyDefault; break;
      case Model::Tenancy::dedicated: out.instance_tenancy = records::kTenancyDedicated; break;
      default: out.instance_tenancy = records::kTenancyHost; break;
    }
    // The last association of the set is the one kept.
    for (const auto& a : vpc.GetIpv6CidrBlockAssociationSet()) {
      records::VpcIpv6CidrBlockAssociation assoc;
      if (!a.GetAssociationId().empty()) assoc.association_id = a.GetAssociationId();
      if (!a.GetIpv6CidrBlock().empty()) assoc.ipv6_cidr_block = a.GetIpv6CidrBlock();
      if (!a.GetNetworkBorderGroup().empty()) assoc.network_border_group = a.GetNetworkBorderGroup();
      if (!a.GetIpv6Pool().empty()) assoc.ipv6_pool = a.GetIpv6Pool();
      out.ipv6_cidr_block_association = assoc;
    }
    out.tag_specifications.push_back(FromSdkTags(vpc.GetTags(), kResourceTypeVPC));
    p.result->push_back(out);
  }
}

void FetchVpcAttributeOp::FillRequest(Model::DescribeVpcAttributeRequest& req) const {
  const auto& p = params_;
  switch (p.attribute) {
    case records::kVpcAttributeEnableDnsSupport:
      req.SetAttribute(Model::VpcAttributeName::enableDnsSupport);
      break;
    case records::kVpcAttributeEnableDnsHostnames:
      req.SetAttribute(Model::VpcAttributeName::enableDnsHostnames);
      break;
    default: req.SetAttribute(Model::VpcAttributeName::NOT_SET); break;
  }
}

void FetchVpcAttributeOp::ReadAnswer(const Model::DescribeVpcAttributeResponse& r) {
  auto& p = params_;
  if (p.attribute == records::kVpcAttributeEnableDnsHostnames) {
    *p.result = r.GetEnableDnsHostnames().GetValue();
  } else if (p.attribute == records::kVpcAttributeEnableDnsSupport) {
    *p.result = r.GetEnableDnsSupport().GetValue();
  }
}

void ModifyVpcAttributeOp::FillRequest(Model::ModifyVpcAttributeRequest& req) const {
  const auto& p = params_;
  Model::AttributeBooleanValue value;
  value.SetValue(p.value);
  if (p.attribute == "enableDnsHostname") {
    req.SetEnableDnsHostnames(value);
  } else {
    req.SetEnableDnsSupport(value);
  }
}

void FetchVpcClassicLinkDnsSupportOp::ReadAnswer(
    const Model::DescribeVpcClassicLinkDnsSupportResponse& r) {
  auto& p = params_;
  for (const auto& vpc : r.GetVpcs()) {
    if (vpc.GetVpcId() == p.vpc_id) p.result->push_back(vpc.GetClassicLinkDnsSupported());
  }
}

void CreateSubnetOp::ReadAnswer(const Model::CreateSubnetResponse& r) {
  auto& p = params_;
  *p.result = records::Subnet();
  p.result->subnet_id = r.GetSubnet().GetSubnetId();
}

void FetchSubnetsOp::ReadAnswer(const Model::DescribeSubnetsResponse& r) {
  auto& p = params_;
  const auto& subnets = r.GetSubnets();
  if (subnets.empty()) return;
  p.result->resize(subnets.size());
  for (size_t i = 0; i < subnets.size(); ++i) {
    const auto& s = subnets[i];
    records::Subnet& out = (*p.result)[i];
    out.subnet_id = s.GetSubnetId();
    out.availability_zone = s.GetAvailabilityZone();
    out.cidr_block = s.GetCidrBlock();
    out.availability_zone_id = s.GetAvailabilityZoneId();
    out.default_for_az = s.GetDefaultForAz();
    out.map_public_ip_on_launch = s.GetMapPublicIpOnLaunch();
    out.map_customer_owned_ip_on_launch = s.GetMapCustomerOwnedIpOnLaunch();
    out.assign_ipv6_address_on_creation = s.GetAssignIpv6AddressOnCreation();
    if (!s.GetCustomerOwnedIpv4Pool().empty()) out.customer_owned_ipv4_pool = s.GetCustomerOwnedIpv4Pool();
    if (!s.GetSubnetArn().empty()) out.subnet_arn = s.GetSubnetArn();
    if (!s.GetOutpostArn().empty()) out.outpost_arn = s.GetOutpostArn();
    out.name = GetEntityNameFromTags(s.GetTags());
    for (const auto& a : s.GetIpv6CidrBlockAssociationSet()) {
      records::SubnetIpv6CidrBlockAssociation assoc;
      if (!a.GetAssociationId().empty()) assoc.association_id = a.GetAssociationId();
      if (!a.GetIpv6CidrBlock().empty()) assoc.ipv6_cidr_block = a.GetIpv6CidrBlock();
      out.ipv6_cidr_block_associations.push_back(assoc);
    }
    out.tag_specifications.push_back(FromSdkTags(s.GetTags(), kResourceTypeSubnet));
  }
}

void ModifySubnetAttributeOp::FillRequest(Model::ModifySubnetAttributeRequest& req) const {
  const auto& p = params_;
  auto flag = [](bool v) {
    Model::AttributeBooleanValue value;
    value.SetValue(v);
    return value;
  };
  if (p.attribute == "assign_ipv6_address_on_creation") {
    req.SetAssignIpv6AddressOnCreation(flag(p.assign_ipv6_address_on_creation));
  } else if (p.attribute == "map_public_ip_on_launch") {
    req.SetMapPublicIpOnLaunch(flag(p.map_public_ip_on_launch));
  } else if (p.attribute == "map_customer_owned_ip_on_launch") {
    req.SetMapCustomerOwnedIpOnLaunch(flag(p.map_customer_owned_ip_on_launch));
  } else if (p.attribute == "customer_owned_ipv4_pool" && !p.customer_owned_ipv4_pool.empty()) {
    req.SetCustomerOwnedIpv4Pool(p.customer_owned_ipv4_pool.c_str());
  }
}

void CreateRouteTableOp::ReadAnswer(const Model::CreateRouteTableResponse& r) {
  auto& p = params_;
  *p.result = records::RouteTable();
  p.result->route_table_id = r.GetRouteTable().GetRouteTableId();
}

void FetchRouteTablesOp::ReadAnswer(const Model::DescribeRouteTablesResponse& r) {
  auto& p = params_;
  const auto& tables = r.GetRouteTables();
  if (tables.empty()) return;
  p.result->resize(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    records::RouteTable& out = (*p.result)[i];
    out.route_table_id = t.GetRouteTableId();
    for (const auto& route : t.GetRoutes()) {
      records::Route rec;
      auto copy = [](std::string* to, const std::string& from) { if (!from.empty()) *to = from; };
      copy(&rec.destination_cidr_block, route.GetDestinationCidrBlock());
      copy(&rec.destination_ipv6_cidr_block, route.GetDestinationIpv6CidrBlock());
      copy(&rec.destination_prefix_list_id, route.GetDestinationPrefixListId());
      copy(&rec.egress_only_internet_gateway_id, route.GetEgressOnlyInternetGatewayId());
      copy(&rec.gateway_id, route.GetGatewayId());
      copy(&rec.nat_gateway_id, route.GetNatGatewayId());
      copy(&rec.transit_gateway_id, route.GetTransitGatewayId());
      copy(&rec.carrier_gateway_id, route.GetCarrierGatewayId());
      copy(&rec.local_gateway_id, route.GetLocalGatewayId());
      copy(&rec.vpc_peering_connection_id, route.GetVpcPeeringConnectionId());
      out.routes.push_back(rec);
    }
    for (const auto& a : t.GetAssociations()) {
      records::Association rec;
      if (!a.GetSubnetId().empty()) rec.subnet_id = a.GetSubnetId();
      if (!a.GetGatewayId().empty()) rec.gateway_id = a.GetGatewayId();
      if (!a.GetRouteTableAssociationId().empty()) rec.route_table_association_id = a.GetRouteTableAssociationId();
      out.associations.push_back(rec);
    }
    for (const auto& vgw : t.GetPropagatingVgws()) out.propagating_vgws.push_back({vgw.GetGatewayId()});
    out.name = GetEntityNameFromTags(t.GetTags());
    out.tag_specifications.push_back(FromSdkTags(t.GetTags(), kResourceTypeRouteTable));
  }
}

void CreateRouteOp::ReadAnswer(const Model::CreateRouteResponse& r) {
  auto& p = params_;
  *p.result = r.GetReturn();
}

void CreateDhcpOptionsOp::FillRequest(Model::CreateDhcpOptionsRequest& req) const {
  const auto& p = params_;
  Aws::Vector<Model::NewDhcpConfiguration> configs;
  for (const auto& c : p.dhcp_configurations) {
    Model::NewDhcpConfiguration config;
    config.SetKey(c.key.c_str());
    Aws::Vector<Aws::String> values;
    for (const auto& v : c.values) values.push_back(v.value.c_str());
    config.SetValues(values);
    configs.push_back(config);
  }
  req.SetDhcpConfigurations(configs);
}

void CreateDhcpOptionsOp::ReadAnswer(const Model::CreateDhcpOptionsResponse& r) {
  auto& p = params_;
  *p.result = records::DhcpOption();
  p.result->dhcp_options_id = r.GetDhcpOptions().GetDhcpOptionsId();
}

void FetchDhcpOptionsOp::ReadAnswer(const Model::DescribeDhcpOptionsResponse& r) {
  auto& p = params_;
  const auto& sets = r.GetDhcpOptions();
  if (sets.empty()) return;
  p.result->resize(sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    const auto& s = sets[i];
    records::DhcpOption& out = (*p.result)[i];
    out.dhcp_options_id = s.GetDhcpOptionsId();
    out.name = GetEntityNameFromTags(s.GetTags());
    for (const auto& c : s.GetDhcpConfigurations()) {
      records::DhcpConfiguration config;
      config.key = c.GetKey();
      for (const auto& v : c.GetValues()) config.values.push_back({v.GetValue()});
      out.dhcp_configurations.push_back(config);
    }
    out.tag_specifications.push_back(FromSdkTags(s.GetTags(), kResourceTypeDhcpOption));
  }
}

}  // namespace tarvex::pellix::cloud::aws
