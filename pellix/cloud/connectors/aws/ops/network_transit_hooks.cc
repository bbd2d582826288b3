// The code of the EC2 network rows (network_ops.yaml) that a row cannot
// declare: transit gateways: listings, propagation and static routes.

#include <string>
#include <vector>

#include "aws/ec2/model/CreateTransitGatewayRouteResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayAttachmentsResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayMulticastDomainsResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayRouteTablesResponse.h"
#include "aws/ec2/model/DescribeTransitGatewayVpcAttachmentsResponse.h"
#include "aws/ec2/model/DescribeTransitGatewaysResponse.h"
#include "aws/ec2/model/EnableTransitGatewayRouteTablePropagationResponse.h"
#include "aws/ec2/model/GetTransitGatewayRouteTableAssociationsResponse.h"
#include "aws/ec2/model/GetTransitGatewayRouteTablePropagationsResponse.h"
#include "aws/ec2/model/SearchTransitGatewayRoutesResponse.h"
#include "pellix/cloud/connectors/aws/ops/create_tgw_route_op.h"
#include "pellix/cloud/connectors/aws/ops/enable_tgw_route_table_propagation_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_tgw_vpc_attachments_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_transit_gateway_attachments_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_transit_gateway_multicast_domains_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_transit_gateway_route_tables_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_transit_gateways_op.h"
#include "pellix/cloud/connectors/aws/ops/get_tgw_route_table_associations_op.h"
#include "pellix/cloud/connectors/aws/ops/get_tgw_route_table_propagations_op.h"
#include "pellix/cloud/connectors/aws/ops/search_tgw_routes_op.h"
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// Copies transit gateway answers into the connector's records: gateways, route tables, multicast
// domains, attachments, associations, propagations and routes. Each hook reads one response and
// writes through params_.result, which must point at a live object. SDK enums pass through the
// FromSdk and FromSdkOption helpers, some calls adding a second argument that others leave out.
// The larger listings resize the list and fill it by index, leaving it as it was on an empty
// answer, while associations and propagations are appended. The two hooks for changes store only
// part of their answer.
void FetchTransitGatewaysOp::ReadAnswer(const Model::DescribeTransitGatewaysResponse& r) {
  auto& p = params_;
  const auto& gateways = r.GetTransitGateways();
  if (gateways.empty()) return;
  p.result->resize(gateways.size());
  for (size_t i = 0; i < gateways.size(); ++i) {
    const auto& g = gateways[i];
    records::TransitGateway& out = (*p.result)[i];
    out.transit_gateway_id = g.GetTransitGatewayId();
    out.transit_gateway_arn = g.GetTransitGatewayArn();
    out.state = FromSdk(g.GetState());
    out.description = g.GetDescription();
    const auto& o = g.GetOptions();
    // The options are collected in a local and assigned in one step, so a reused record gets its
    // options replaced and the CIDR blocks do not pile up. The tag set below is appended and has
    // no such protection.
    records::TransitGatewayOptions options;
    options.amazon_side_asn = o.GetAmazonSideAsn();
    for (const auto& c : o.GetTransitGatewayCidrBlocks()) options.transit_gateway_cidr_blocks.push_back(c);
    // The on/off settings use FromSdkOption with no second argument.
    // FetchTransitGatewayVpcAttachmentsOp passes an explicit one, so the two sets of calls are not
    // interchangeable.
    options.auto_accept_shared_attachments = FromSdkOption(o.GetAutoAcceptSharedAttachments());
    options.default_route_table_association = FromSdkOption(o.GetDefaultRouteTableAssociation());
    // Copied even when empty. An empty id means the answer named no default table for
    // associations; the propagation id below works the same way.
    options.association_default_route_table_id = o.GetAssociationDefaultRouteTableId();
    options.default_route_table_propagation = FromSdkOption(o.GetDefaultRouteTablePropagation());
    options.propagation_default_route_table_id = o.GetPropagationDefaultRouteTableId();
    options.vpn_ecmp_support = FromSdkOption(o.GetVpnEcmpSupport());
    options.dns_support = FromSdkOption(o.GetDnsSupport());
    options.multicast_support = FromSdkOption(o.GetMulticastSupport());
    out.options = options;
    out.name = GetEntityNameFromTags(g.GetTags());
    out.tag_specifications.push_back(FromSdkTags(g.GetTags(), kResourceTypeTransitGateway));
  }
}

// Fills one record per route table, in the order of the answer.
void FetchTransitGatewayRouteTablesOp::ReadAnswer(
    const Model::DescribeTransitGatewayRouteTablesResponse& r) {
  auto& p = params_;
  const auto& tables = r.GetTransitGatewayRouteTables();
  if (tables.empty()) return;
  p.result->resize(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    records::TransitGatewayRouteTable& out = (*p.result)[i];
    out.transit_gateway_route_table_id = t.GetTransitGatewayRouteTableId();
    out.transit_gateway_id = t.GetTransitGatewayId();
    // The two flags are independent: one table can be the gateway's default for associations, for
    // propagations, for both or for neither.
    out.default_association_route_table = t.GetDefaultAssociationRouteTable();
    out.default_propagation_route_table = t.GetDefaultPropagationRouteTable();
    out.state = FromSdk(t.GetState());
    out.name = GetEntityNameFromTags(t.GetTags());
    out.tag_specifications.push_back(FromSdkTags(t.GetTags(), kResourceTypeTransitGatewayRouteTable));
  }
}

// Lists multicast domains. The options are written field by field into the record's own member,
// not through a local as for gateways; each one is overwritten, so nothing is carried over from a
// reused record.
void FetchTransitGatewayMulticastDomainsOp::ReadAnswer(
    const Model::DescribeTransitGatewayMulticastDomainsResponse& r) {
  auto& p = params_;
  const auto& domains = r.GetTransitGatewayMulticastDomains();
  if (domains.empty()) return;
  p.result->resize(domains.size());
  for (size_t i = 0; i < domains.size(); ++i) {
    const auto& d = domains[i];
    records::TransitGatewayMulticastDomain& out = (*p.result)[i];
    out.transit_gateway_multicast_domain_id = d.GetTransitGatewayMulticastDomainId();
    out.transit_gateway_id = d.GetTransitGatewayId();
    out.transit_gateway_multicast_domain_arn = d.GetTransitGatewayMulticastDomainArn();
    out.name = GetEntityNameFromTags(d.GetTags());
    out.state = FromSdk(d.GetState());
    out.options.igmpv2_support = FromSdkOption(d.GetOptions().GetIgmpv2Support());
    out.options.static_sources_support = FromSdkOption(d.GetOptions().GetStaticSourcesSupport());
    out.options.auto_accept_shared_associations =
        FromSdkOption(d.GetOptions().GetAutoAcceptSharedAssociations());
    out.tag_specifications.push_back(
        FromSdkTags(d.GetTags(), kResourceTypeTransitGatewayMulticastDomain));
  }
}

// Covers attachments of every resource kind, so it stores a resource type and id where the VPC
// listing has a VPC id. The owner of the gateway and the owner of the resource are kept apart
// because they can be different accounts.
void FetchTransitGatewayAttachmentsOp::ReadAnswer(
    const Model::DescribeTransitGatewayAttachmentsResponse& r) {
  auto& p = params_;
  const auto& attachments = r.GetTransitGatewayAttachments();
  if (attachments.empty()) return;
  p.result->resize(attachments.size());
  for (size_t i = 0; i < attachments.size(); ++i) {
    const auto& a = attachments[i];
    records::TransitGatewayAttachment& out = (*p.result)[i];
    out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
    out.transit_gateway_id = a.GetTransitGatewayId();
    out.transit_gateway_owner_id = a.GetTransitGatewayOwnerId();
    out.resource_owner_id = a.GetResourceOwnerId();
    // This call passes kTgwPeering as second argument, whereas the association and route hooks
    // convert the same kind of value without one. Dropping it could change how some types are
    // recorded.
    out.resource_type = FromSdk(a.GetResourceType(), records::TransitGatewayResourceType::kTgwPeering);
    out.resource_id = a.GetResourceId();
    out.state = FromSdk(a.GetState());
    // Every attachment gets an association, even if the answer has none. The SDK then returns a
    // default object, so the table id is empty, and that is the sign that no route table is
    // associated.
    records::TransitGatewayAttachmentAssociation association;
    association.state = FromSdk(a.GetAssociation().GetState(),
                                records::TransitGatewayAssociationState::kDisassociated);
    association.transit_gateway_route_table_id = a.GetAssociation().GetTransitGatewayRouteTableId();
    out.association = association;
    out.name = GetEntityNameFromTags(a.GetTags());
    out.tag_specifications.push_back(FromSdkTags(a.GetTags(), kResourceTypeTransitGatewayAttachment));
  }
}

// Lists VPC attachments with their subnets and options. The ids and states match those of the
// general attachment listing, so records from both can be joined on transit_gateway_attachment_id.
void FetchTransitGatewayVpcAttachmentsOp::ReadAnswer(
    const Model::DescribeTransitGatewayVpcAttachmentsResponse& r) {
  auto& p = params_;
  using records::TransitGatewayOptionValue;
  const auto& attachments = r.GetTransitGatewayVpcAttachments();
  if (attachments.empty()) return;
  p.result->resize(attachments.size());
  for (size_t i = 0; i < attachments.size(); ++i) {
    const auto& a = attachments[i];
    records::TransitGatewayVpcAttachment& out = (*p.result)[i];
    out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
    out.transit_gateway_id = a.GetTransitGatewayId();
    out.vpc_id = a.GetVpcId();
    out.vpc_owner_id = a.GetVpcOwnerId();
    out.state = FromSdk(a.GetState());
    records::TransitGatewayVpcAttachmentOptions options;
    // Passed to all three conversions below, in place of the helper's behavior without a second
    // argument.
    const auto unset = TransitGatewayOptionValue::kOptionValueNotSet;
    options.dns_support = FromSdkOption(a.GetOptions().GetDnsSupport(), unset);
    options.ipv6_support = FromSdkOption(a.GetOptions().GetIpv6Support(), unset);
    options.appliance_mode_support = FromSdkOption(a.GetOptions().GetApplianceModeSupport(), unset);
    out.options = options;
    out.name = GetEntityNameFromTags(a.GetTags());
    // Appended, so the record's subnet list has to start empty to hold only this attachment's
    // subnets.
    for (const auto& s : a.GetSubnetIds()) out.subnet_ids.push_back(s);
    // Uses the same resource type as the general attachment listing, since EC2 tags a VPC
    // attachment as a transit gateway attachment.
    out.tag_specifications.push_back(FromSdkTags(a.GetTags(), kResourceTypeTransitGatewayAttachment));
  }
}

// Appends one record per attachment associated with the route table. An empty answer adds nothing,
// and results of several calls add up in one list.
void GetTransitGatewayRouteTableAssociationsOp::ReadAnswer(
    const Model::GetTransitGatewayRouteTableAssociationsResponse& r) {
  auto& p = params_;
  for (const auto& a : r.GetAssociations()) {
    records::TransitGatewayRouteTableAssociation out;
    out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
    out.resource_id = a.GetResourceId();
    out.resource_type = FromSdk(a.GetResourceType());
    out.state = FromSdk(a.GetState());
    p.result->push_back(out);
  }
}

// Appends the attachments that propagate routes into the table, keeping only attachment id and
// state. To learn the resource behind one, look up its id in the attachment listing.
void GetTransitGatewayRouteTablePropagationsOp::ReadAnswer(
    const Model::GetTransitGatewayRouteTablePropagationsResponse& r) {
  auto& p = params_;
  for (const auto& a : r.GetTransitGatewayRouteTablePropagations()) {
    records::TransitGatewayRouteTablePropagation out;
    out.transit_gateway_attachment_id = a.GetTransitGatewayAttachmentId();
    out.state = FromSdk(a.GetState());
    p.result->push_back(out);
  }
}

// Fills one record per route found. Writing starts at index 0, so the routes of an earlier search
// in the same list are overwritten.
void SearchTransitGatewayRoutesOp::ReadAnswer(const Model::SearchTransitGatewayRoutesResponse& r) {
  auto& p = params_;
  const auto& routes = r.GetRoutes();
  if (routes.empty()) return;
  p.result->resize(routes.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    const auto& route = routes[i];
    records::TransitGatewayRoute& out = (*p.result)[i];
    out.destination_cidr_block = route.GetDestinationCidrBlock();
    // A route's destination is either a CIDR block or a prefix list. Both fields are copied as
    // they are, so the one that does not apply is empty.
    out.prefix_list_id = route.GetPrefixListId();
    // A route can have several attachments when traffic is spread over equal-cost paths, and none
    // when it is a blackhole route, in which case the list stays empty.
    for (const auto& a : route.GetTransitGatewayAttachments()) {
      // Filled by position: resource id, attachment id, type. The first two are both strings, so
      // changing the order of the record's fields would swap them without a compile error.
      out.transit_gateway_attachments.push_back(
          {a.GetResourceId(), a.GetTransitGatewayAttachmentId(), FromSdk(a.GetResourceType())});
    }
    out.state = FromSdk(route.GetState());
    out.type = FromSdk(route.GetType());
  }
}

// The result is a bare string holding the id of the resource behind the attachment, not the
// attachment id. The propagation's state is not passed on, so it has to be read through
// GetTransitGatewayRouteTablePropagationsOp.
void EnableTransitGatewayRouteTablePropagationOp::ReadAnswer(
    const Model::EnableTransitGatewayRouteTablePropagationResponse& r) {
  auto& p = params_;
  *p.result = r.GetPropagation().GetResourceId();
}

// Updates the record in place rather than replacing it with a fresh one as the gateway creates do.
// This keeps the type and state the caller put there: a record arriving with a state and two
// attachments leaves with the same state, the answer's CIDR block and no attachments.
void CreateTransitGatewayRouteOp::ReadAnswer(const Model::CreateTransitGatewayRouteResponse& r) {
  auto& p = params_;
  // type and state are not taken from the answer.
  p.result->destination_cidr_block = r.GetRoute().GetDestinationCidrBlock();
  // Cleared explicitly because the record is not rebuilt; otherwise a prefix list or attachments
  // from an earlier use would appear to belong to the new route.
  p.result->prefix_list_id.clear();
  p.result->transit_gateway_attachments.clear();
}

}  // namespace tarvex::pellix::cloud::aws
