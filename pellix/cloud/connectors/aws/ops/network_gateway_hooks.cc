// The code of the EC2 network rows (network_ops.yaml) that a row cannot
// declare: internet, egress-only, NAT, carrier, VPN and customer gateways; VPN connections.

#include <string>
#include <vector>

#include "aws/ec2/model/CreateCarrierGatewayResponse.h"
#include "aws/ec2/model/CreateCustomerGatewayRequest.h"
#include "aws/ec2/model/CreateCustomerGatewayResponse.h"
#include "aws/ec2/model/CreateEgressOnlyInternetGatewayResponse.h"
#include "aws/ec2/model/CreateInternetGatewayResponse.h"
#include "aws/ec2/model/CreateNatGatewayResponse.h"
#include "aws/ec2/model/CreateVpnGatewayRequest.h"
#include "aws/ec2/model/CreateVpnGatewayResponse.h"
#include "aws/ec2/model/DescribeCarrierGatewaysResponse.h"
#include "aws/ec2/model/DescribeCustomerGatewaysResponse.h"
#include "aws/ec2/model/DescribeEgressOnlyInternetGatewaysResponse.h"
#include "aws/ec2/model/DescribeInternetGatewaysResponse.h"
#include "aws/ec2/model/DescribeNatGatewaysResponse.h"
#include "aws/ec2/model/DescribeVpnConnectionsResponse.h"
#include "aws/ec2/model/DescribeVpnGatewaysResponse.h"
#include "pellix/cloud/connectors/aws/ops/create_carrier_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_customer_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_egress_internet_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_internet_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_nat_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vpn_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_carrier_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_customer_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_egress_internet_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_internet_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_nat_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpn_connections_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpn_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/vpn_connection_records.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// Translates between the EC2 SDK's gateway and VPN types and the connector's own records.
// FillRequest hooks turn a record constant held in params_ into an SDK enum on the outgoing
// request; ReadAnswer hooks copy a response into the object behind params_.result, which the
// caller must have pointed at a live object. A create hook replaces the whole record with a fresh
// one and then stores just the new id. A listing hook fills a list and leaves it untouched when
// the answer has nothing for it, so an empty answer does not clear earlier contents.
void CreateInternetGatewayOp::ReadAnswer(const Model::CreateInternetGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::InternetGateway();
  p.result->internet_gateway_id = r.GetInternetGateway().GetInternetGatewayId();
}

// Slot i of the result receives gateway i, so the answer's order is kept. Writing starts at index
// 0, which means a second answer read into the same list overwrites the first instead of extending
// it.
void FetchInternetGatewaysOp::ReadAnswer(const Model::DescribeInternetGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetInternetGateways();
  // An empty answer returns before the resize, so a list that already held records keeps them.
  // Callers that need "none found" to read as empty have to pass in an empty list.
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    records::InternetGateway& out = (*p.result)[i];
    out.internet_gateway_id = gateways[i].GetInternetGatewayId();
    out.name = GetEntityNameFromTags(gateways[i].GetTags());
    // Appends one tag set per gateway. resize keeps the records already present, so a reused
    // record would gain a second tag set here while its id and name are simply overwritten.
    out.tag_specifications.push_back(
        FromSdkTags(gateways[i].GetTags(), kResourceTypeInternetGateway));
  }
}

// Any field the caller had set in the record is lost, because the record is rebuilt before the id
// is stored. Name and tags stay at their defaults after a create.
void CreateEgressOnlyInternetGatewayOp::ReadAnswer(
    const Model::CreateEgressOnlyInternetGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::EgressOnlyInternetGateway();
  p.result->egress_only_internet_gateway_id =
      r.GetEgressOnlyInternetGateway().GetEgressOnlyInternetGatewayId();
}

// Picks the gateway of one VPC out of the answer by comparing attachments with p.vpc_id, so the
// result grows by at most one record per call. With gateways attached to vpc-a, vpc-b and vpc-b
// and a vpc_id of vpc-b, the second is appended and the third is never examined.
void FetchEgressOnlyInternetGatewaysOp::ReadAnswer(
    const Model::DescribeEgressOnlyInternetGatewaysResponse& r) {
  auto& p = params_;
  for (const auto& g : r.GetEgressOnlyInternetGateways()) {
    bool attached = false;
    // One matching attachment is enough. A gateway without attachments leaves the flag false and
    // is skipped.
    for (const auto& a : g.GetAttachments()) attached |= a.GetVpcId() == p.vpc_id;
    if (!attached) continue;
    records::EgressOnlyInternetGateway out;
    out.egress_only_internet_gateway_id = g.GetEgressOnlyInternetGatewayId();
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(
        FromSdkTags(g.GetTags(), kResourceTypeEgressOnlyInternetGateway));
    p.result->push_back(out);
    // Stops at the first match. Without this break, later gateways attached to the same VPC would
    // be appended as well.
    break;
  }
}

void CreateNatGatewayOp::ReadAnswer(const Model::CreateNatGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::NatGateway();
  p.result->nat_gateway_id = r.GetNatGateway().GetNatGatewayId();
}

// Same index-by-index fill as the internet gateway listing, with the subnet added.
void FetchNatGatewaysOp::ReadAnswer(const Model::DescribeNatGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetNatGateways();
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    const auto& g = gateways[i];
    records::NatGateway& out = (*p.result)[i];
    out.nat_gateway_id = g.GetNatGatewayId();
    // The subnet id is assigned only when the answer has one, so the field otherwise keeps the
    // value the record started with instead of becoming an explicit empty string.
    if (!g.GetSubnetId().empty()) out.subnet_id = g.GetSubnetId();
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(FromSdkTags(g.GetTags(), kResourceTypeNatGateway));
  }
}

void CreateCarrierGatewayOp::ReadAnswer(const Model::CreateCarrierGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::CarrierGateway();
  p.result->carrier_gateway_id = r.GetCarrierGateway().GetCarrierGatewayId();
}

// Takes id and name only. Tags are read for the name but, unlike in the NAT and internet gateway
// listings, are not stored as a tag set.
void FetchCarrierGatewaysOp::ReadAnswer(const Model::DescribeCarrierGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetCarrierGateways();
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    (*p.result)[i].carrier_gateway_id = gateways[i].GetCarrierGatewayId();
    (*p.result)[i].name = GetEntityNameFromTags(gateways[i].GetTags());
  }
}

// Only kGatewayTypeIpsec1 selects ipsec_1; every other value becomes NOT_SET.
// CreateCustomerGatewayOp::FillRequest defaults the other way, so the two conditions cannot be
// shared.
void CreateVpnGatewayOp::FillRequest(Model::CreateVpnGatewayRequest& req) const {
  const auto& p = params_;
  req.SetType(p.type == records::kGatewayTypeIpsec1 ? Model::GatewayType::ipsec_1
                                                     : Model::GatewayType::NOT_SET);
}

void CreateVpnGatewayOp::ReadAnswer(const Model::CreateVpnGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::VpnGateway();
  p.result->vpn_gateway_id = r.GetVpnGateway().GetVpnGatewayId();
}

void FetchVpnGatewaysOp::ReadAnswer(const Model::DescribeVpnGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetVpnGateways();
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    const auto& g = gateways[i];
    records::VpnGateway& out = (*p.result)[i];
    out.vpn_gateway_id = g.GetVpnGatewayId();
    out.availability_zone = g.GetAvailabilityZone();
    out.amazon_side_asn = g.GetAmazonSideAsn();
    // The reverse of the mapping in FillRequest, but keyed on NOT_SET: whatever type the SDK
    // reports other than NOT_SET is recorded as kGatewayTypeIpsec1.
    out.type = g.GetType() != Model::GatewayType::NOT_SET ? records::kGatewayTypeIpsec1
                                                         : records::kGatewayTypeNone;
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(FromSdkTags(g.GetTags(), kResourceTypeVpnGateway));
  }
}

// Flattens each connection into one record with nested lists for static routes and tunnel
// telemetry. Enum values go through constants or VpnStateCode, so readers of the record need no
// SDK types. The tags supply the name and are not kept otherwise.
void FetchVpnConnectionsOp::ReadAnswer(const Model::DescribeVpnConnectionsResponse& r) {
  auto& p = params_;
  const auto& connections = r.GetVpnConnections();
  if (connections.empty()) return;
  p.result->resize(connections.size());
  for (size_t i = 0; i < connections.size(); ++i) {
    const auto& c = connections[i];
    records::VpnConnection& out = (*p.result)[i];
    out.customer_gateway_configuration = c.GetCustomerGatewayConfiguration();
    out.customer_gateway_id = c.GetCustomerGatewayId();
    out.category = c.GetCategory();
    out.vpn_connection_id = c.GetVpnConnectionId();
    out.vpn_gateway_id = c.GetVpnGatewayId();
    out.transit_gateway_id = c.GetTransitGatewayId();
    out.name = GetEntityNameFromTags(c.GetTags());
    out.type = c.GetType() != Model::GatewayType::NOT_SET ? records::kGatewayTypeIpsec1
                                                         : records::kGatewayTypeNone;
    // The same helper converts the connection's state here and each route's state below, so both
    // use one set of codes.
    out.state = VpnStateCode(c.GetState());
    for (const auto& route : c.GetRoutes()) {
      records::VpnStaticRoute rec;
      // Optional text in routes and telemetry is copied only when non-empty, which leaves the
      // record's default in place. The connection's own ids above are copied even when empty, for
      // example vpn_gateway_id on a connection that ends at a transit gateway.
      if (!route.GetDestinationCidrBlock().empty()) rec.destination_cidr_block = route.GetDestinationCidrBlock();
      rec.source = route.GetSource() == Model::VpnStaticRouteSource::NOT_SET
                       ? records::kVpnStaticRouteSourceNotSet
                       : records::kVpnStaticRouteSourceStatic;
      rec.state = VpnStateCode(route.GetState());
      out.routes.push_back(rec);
    }
    for (const auto& t : c.GetVgwTelemetry()) {
      records::VgwTelemetry rec;
      rec.accepted_route_count = t.GetAcceptedRouteCount();
      if (!t.GetOutsideIpAddress().empty()) rec.outside_ip_address = t.GetOutsideIpAddress();
      if (!t.GetStatusMessage().empty()) rec.status_message = t.GetStatusMessage();
      if (!t.GetCertificateArn().empty()) rec.certificate_arn = t.GetCertificateArn();
      // Three outcomes, tested in order: UP, then NOT_SET, and whatever remains is down. A tunnel
      // with no reported status is therefore kept apart from one reported as down.
      rec.status = t.GetStatus() == Model::TelemetryStatus::UP ? records::kTelemetryStatusUp
                   : t.GetStatus() == Model::TelemetryStatus::NOT_SET ? records::kTelemetryStatusNotSet
                                                                     : records::kTelemetryStatusDown;
      out.vgw_telemetry.push_back(rec);
    }
    // The nested tunnel options are converted as a whole by the helper, and the result replaces
    // the record's options instead of adding to them.
    out.options = VpnOptions(c.GetOptions());
  }
}

// Only kGatewayTypeSdkNotSet yields NOT_SET; any other value asks for ipsec_1. A caller that
// leaves the type at some other value thus still requests an IPsec gateway.
void CreateCustomerGatewayOp::FillRequest(Model::CreateCustomerGatewayRequest& req) const {
  const auto& p = params_;
  req.SetType(p.type == records::kGatewayTypeSdkNotSet ? Model::GatewayType::NOT_SET
                                                       : Model::GatewayType::ipsec_1);
}

void CreateCustomerGatewayOp::ReadAnswer(const Model::CreateCustomerGatewayResponse& r) {
  auto& p = params_;
  *p.result = records::CustomerGateway();
  p.result->customer_gateway_id = r.GetCustomerGateway().GetCustomerGatewayId();
}

// Fills the list by index like the VPN gateway listing, with the device's address, name,
// certificate and BGP number added.
void FetchCustomerGatewaysOp::ReadAnswer(const Model::DescribeCustomerGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetCustomerGateways();
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    const auto& g = gateways[i];
    records::CustomerGateway& out = (*p.result)[i];
    out.customer_gateway_id = g.GetCustomerGatewayId();
    out.bgp_asn = g.GetBgpAsn();
    out.certificate_arn = g.GetCertificateArn();
    out.device_name = g.GetDeviceName();
    out.ip_address = g.GetIpAddress();
    // Stored exactly as answered, with no mapping to the kGatewayType constants, so this field is
    // not comparable with the type that the VPN gateway listing stores.
    out.type = g.GetType();
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(FromSdkTags(g.GetTags(), kResourceTypeCustomerGateway));
  }
}

}  // namespace tarvex::pellix::cloud::aws
