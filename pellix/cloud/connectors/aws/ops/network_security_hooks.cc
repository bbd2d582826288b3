// The code of the EC2 network rows (network_ops.yaml) that a row cannot
// declare: security groups, network ACLs, endpoints, prefix lists and flow logs.

#include <string>
#include <vector>

#include "aws/ec2/model/CreateFlowLogsRequest.h"
#include "aws/ec2/model/CreateFlowLogsResponse.h"
#include "aws/ec2/model/CreateNetworkAclEntryRequest.h"
#include "aws/ec2/model/CreateNetworkAclResponse.h"
#include "aws/ec2/model/CreateVpcEndpointRequest.h"
#include "aws/ec2/model/CreateVpcEndpointResponse.h"
#include "aws/ec2/model/DescribeFlowLogsResponse.h"
#include "aws/ec2/model/DescribeManagedPrefixListsResponse.h"
#include "aws/ec2/model/DescribeNetworkAclsResponse.h"
#include "aws/ec2/model/DescribeSecurityGroupsResponse.h"
#include "aws/ec2/model/DescribeVpcEndpointServicesResponse.h"
#include "aws/ec2/model/DescribeVpcEndpointsResponse.h"
#include "aws/ec2/model/IcmpTypeCode.h"
#include "aws/ec2/model/PortRange.h"
#include "aws/ec2/model/ReplaceNetworkAclAssociationResponse.h"
#include "pellix/cloud/connectors/aws/ops/create_flow_logs_op.h"
#include "pellix/cloud/connectors/aws/ops/create_network_acl_entry_op.h"
#include "pellix/cloud/connectors/aws/ops/create_network_acl_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vpc_endpoint_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_flow_logs_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_managed_prefix_lists_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_network_acls_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_network_security_groups_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpc_endpoint_services_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpc_endpoints_op.h"
#include "pellix/cloud/connectors/aws/ops/replace_network_acl_association_op.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

// Converts security group, network ACL, VPC endpoint, prefix list and flow log data between
// params_ and the EC2 SDK. Where a create needs two hooks, FillRequest and FillRequest2 set
// different request fields, so neither depends on the other having run. ReadAnswer then writes
// through params_.result, which must point at a live object. Most listings size the list to the
// answer and fill it by index, returning early and leaving it alone when the answer is empty,
// while the flow log hooks append. Enum switches name the expected values and send the rest to a
// chosen fallback, which differs from field to field.
void FetchNetworkSecurityGroupsOp::ReadAnswer(const Model::DescribeSecurityGroupsResponse& r) {
  auto& p = params_;
  const auto& groups = r.GetSecurityGroups();
  if (groups.empty()) return;
  p.result->resize(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    (*p.result)[i].group_name = groups[i].GetGroupName();
    (*p.result)[i].group_id = groups[i].GetGroupId();
  }
}

// Starts from a fresh record, so the associations and entries of a reused one are dropped and only
// the new ACL's id is known afterwards. The entries of the new ACL have to be fetched separately.
void CreateNetworkAclOp::ReadAnswer(const Model::CreateNetworkAclResponse& r) {
  auto& p = params_;
  *p.result = records::NetworkAcl();
  p.result->network_acl_id = r.GetNetworkAcl().GetNetworkAclId();
}

// Builds the nested parts of an ACL rule that are not plain values. The ICMP pair and the port
// range are both set whatever the rule's protocol is; for a rule on port 443 the range is 443 to
// 443 and the ICMP values go along as they stand in params_.
void CreateNetworkAclEntryOp::FillRequest(Model::CreateNetworkAclEntryRequest& req) const {
  const auto& p = params_;
  Model::IcmpTypeCode icmp;
  icmp.SetCode(p.icmp_code);
  icmp.SetType(p.icmp_type);
  req.SetIcmpTypeCode(icmp);
  Model::PortRange ports;
  // Both ends are passed on unchecked and in the order given, so a single port needs the same
  // number in both fields.
  ports.SetFrom(p.port_range_from);
  ports.SetTo(p.port_range_to);
  req.SetPortRange(ports);
  // Allow and deny are matched explicitly, and any other action is sent as NOT_SET, so an unset
  // action is never turned into an allow or a deny here.
  req.SetRuleAction(p.rule_action == records::RuleAction::kAllow  ? Model::RuleAction::allow
                    : p.rule_action == records::RuleAction::kDeny ? Model::RuleAction::deny
                                                                  : Model::RuleAction::NOT_SET);
}

// The result is a bare string, not a record. EC2 gives the subnet a new association id when its
// ACL is replaced, so the id used for the request is stale afterwards and this one must be kept
// for the next replacement.
void ReplaceNetworkAclAssociationOp::ReadAnswer(
    const Model::ReplaceNetworkAclAssociationResponse& r) {
  auto& p = params_;
  *p.result = r.GetNewAssociationId();
}

// Rebuilds each ACL with its subnet associations and its rules. Both nested lists are appended to,
// so a record that already held entries would keep them in front of the new ones; pass in an empty
// list.
void FetchNetworkAclsOp::ReadAnswer(const Model::DescribeNetworkAclsResponse& r) {
  auto& p = params_;
  const auto& acls = r.GetNetworkAcls();
  if (acls.empty()) return;
  p.result->resize(acls.size());
  for (size_t i = 0; i < acls.size(); ++i) {
    const auto& acl = acls[i];
    records::NetworkAcl& out = (*p.result)[i];
    out.network_acl_id = acl.GetNetworkAclId();
    for (const auto& a : acl.GetAssociations()) {
      records::NetworkAclAssociation rec;
      if (!a.GetSubnetId().empty()) rec.subnet_id = a.GetSubnetId();
      // This association id, rather than the ACL id, identifies the link between subnet and ACL
      // that ReplaceNetworkAclAssociationOp changes.
      if (!a.GetNetworkAclAssociationId().empty()) rec.network_acl_association_id = a.GetNetworkAclAssociationId();
      out.associations.push_back(rec);
    }
    for (const auto& e : acl.GetEntries()) {
      records::NetworkAclEntry rec;
      // A rule normally carries either an IPv4 or an IPv6 block. Assigning only the non-empty one
      // leaves the other at its default, so the two kinds can be told apart.
      if (!e.GetCidrBlock().empty()) rec.cidr_block = e.GetCidrBlock();
      if (!e.GetIpv6CidrBlock().empty()) rec.ipv6_cidr_block = e.GetIpv6CidrBlock();
      if (!e.GetProtocol().empty()) rec.protocol = e.GetProtocol();
      rec.egress = e.GetEgress();
      // When the answer has no port range or ICMP part, the SDK returns a default object whose
      // numbers are zero. A range of 0 to 0 can therefore mean that no ports were given, and it
      // has to be read together with the protocol.
      rec.port_range_from = e.GetPortRange().GetFrom();
      rec.port_range_to = e.GetPortRange().GetTo();
      rec.icmp_code = e.GetIcmpTypeCode().GetCode();
      rec.icmp_type = e.GetIcmpTypeCode().GetType();
      // NOT_SET and deny are tested first, which leaves allow as the remaining case.
      rec.rule_action = e.GetRuleAction() == Model::RuleAction::NOT_SET ? records::RuleAction::kRuleActionNotSet
                        : e.GetRuleAction() == Model::RuleAction::deny  ? records::RuleAction::kDeny
                                                                        : records::RuleAction::kAllow;
      // Rules are stored in the order of the answer and are not sorted here. EC2 evaluates them by
      // ascending rule number, so code that works out which rule wins has to compare this field.
      rec.rule_number = e.GetRuleNumber();
      out.entries.push_back(rec);
    }
    out.name = GetEntityNameFromTags(acl.GetTags());
    out.tag_specifications.push_back(FromSdkTags(acl.GetTags(), kResourceTypeNetworkAcl));
  }
}

// Maps the endpoint type to the SDK enum. A value outside the three named kinds, including
// kEndpointTypeNotSet, is sent as NOT_SET.
void CreateVpcEndpointOp::FillRequest(Model::CreateVpcEndpointRequest& req) const {
  const auto& p = params_;
  switch (p.vpc_endpoint_type) {
    case records::VpcEndpointType::kInterface: req.SetVpcEndpointType(Model::VpcEndpointType::Interface); break;
    case records::VpcEndpointType::kGateway: req.SetVpcEndpointType(Model::VpcEndpointType::Gateway); break;
    case records::VpcEndpointType::kGatewayLoadBalancer: req.SetVpcEndpointType(Model::VpcEndpointType::GatewayLoadBalancer); break;
    default: req.SetVpcEndpointType(Model::VpcEndpointType::NOT_SET); break;
  }
}

// Copies the three id lists element by element, because the SDK takes its own vector and string
// types. All three are set for every endpoint type, and an empty list is set as an empty list.
void CreateVpcEndpointOp::FillRequest2(Model::CreateVpcEndpointRequest& req) const {
  const auto& p = params_;
  req.SetSubnetIds(Aws::Vector<Aws::String>(p.subnet_ids.begin(), p.subnet_ids.end()));
  req.SetRouteTableIds(Aws::Vector<Aws::String>(p.route_table_ids.begin(), p.route_table_ids.end()));
  req.SetSecurityGroupIds(Aws::Vector<Aws::String>(p.security_group_ids.begin(), p.security_group_ids.end()));
}

void CreateVpcEndpointOp::ReadAnswer(const Model::CreateVpcEndpointResponse& r) {
  auto& p = params_;
  *p.result = records::VpcEndpoint();
  p.result->vpc_endpoint_id = r.GetVpcEndpoint().GetVpcEndpointId();
}

// Fills one record per endpoint. The subnet, route table, group and DNS lists are appended to, so
// they hold only this answer's values when the record starts out empty.
void FetchVpcEndpointsOp::ReadAnswer(const Model::DescribeVpcEndpointsResponse& r) {
  auto& p = params_;
  const auto& endpoints = r.GetVpcEndpoints();
  if (endpoints.empty()) return;
  p.result->resize(endpoints.size());
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const auto& e = endpoints[i];
    records::VpcEndpoint& out = (*p.result)[i];
    out.vpc_endpoint_id = e.GetVpcEndpointId();
    switch (e.GetVpcEndpointType()) {
      case Model::VpcEndpointType::Interface: out.vpc_endpoint_type = records::VpcEndpointType::kInterface; break;
      case Model::VpcEndpointType::Gateway: out.vpc_endpoint_type = records::VpcEndpointType::kGateway; break;
      case Model::VpcEndpointType::NOT_SET: out.vpc_endpoint_type = records::VpcEndpointType::kEndpointTypeNotSet; break;
      // The default stands for gateway load balancer endpoints, since interface, gateway and
      // NOT_SET are named above. This is the opposite of the request side, where the default is
      // NOT_SET.
      default: out.vpc_endpoint_type = records::VpcEndpointType::kGatewayLoadBalancer; break;
    }
    out.service_name = e.GetServiceName();
    out.policy_document = e.GetPolicyDocument();
    for (const auto& id : e.GetSubnetIds()) out.subnet_ids.push_back(id);
    for (const auto& id : e.GetRouteTableIds()) out.route_table_ids.push_back(id);
    // The braces fill the record by position: name first, then id. Both are strings, so reordering
    // the record's fields would still compile and would silently swap them. The DNS entries below
    // rely on position in the same way.
    for (const auto& g : e.GetGroups()) out.groups.push_back({g.GetGroupName(), g.GetGroupId()});
    for (const auto& d : e.GetDnsEntries()) out.dns_entries.push_back({d.GetDnsName(), d.GetHostedZoneId()});
    out.name = GetEntityNameFromTags(e.GetTags());
  }
}

// Describes the services an endpoint can connect to. Each has several nested lists, and its enums
// are mapped to the same record enums the endpoint hooks use where they overlap.
void FetchVpcEndpointServicesOp::ReadAnswer(const Model::DescribeVpcEndpointServicesResponse& r) {
  auto& p = params_;
  const auto& services = r.GetServiceDetails();
  if (services.empty()) return;
  p.result->resize(services.size());
  // The SDK has a separate ServiceType enum for services, so the endpoint switch cannot be reused.
  // This one maps to the same VpcEndpointType records with the same fallback, which keeps services
  // and endpoints comparable.
  auto type_of = [](Model::ServiceType t) {
    switch (t) {
      case Model::ServiceType::Interface: return records::VpcEndpointType::kInterface;
      case Model::ServiceType::Gateway: return records::VpcEndpointType::kGateway;
      case Model::ServiceType::NOT_SET: return records::VpcEndpointType::kEndpointTypeNotSet;
      default: return records::VpcEndpointType::kGatewayLoadBalancer;
    }
  };
  for (size_t i = 0; i < services.size(); ++i) {
    const auto& s = services[i];
    records::VpcEndpointService& out = (*p.result)[i];
    out.service_name = s.GetServiceName();
    out.service_id = s.GetServiceId();
    out.private_dns_name = s.GetPrivateDnsName();
    for (const auto& z : s.GetAvailabilityZones()) out.availability_zones.push_back(z);
    for (const auto& n : s.GetBaseEndpointDnsNames()) out.base_endpoint_dns_names.push_back(n);
    // A service can offer more than one type, so the types are a list and each is converted on its
    // own.
    for (const auto& t : s.GetServiceType()) out.service_type.push_back({type_of(t.GetServiceType())});
    for (const auto& n : s.GetPrivateDnsNames()) out.private_dns_names.push_back({n.GetPrivateDnsName()});
    out.vpc_endpoint_policy_supported = s.GetVpcEndpointPolicySupported();
    out.acceptance_required = s.GetAcceptanceRequired();
    out.manages_vpc_endpoints = s.GetManagesVpcEndpoints();
    switch (s.GetPrivateDnsNameVerificationState()) {
      case Model::DnsNameState::pendingVerification: out.private_dns_name_verification_state = records::DnsNameState::kPendingVerification; break;
      case Model::DnsNameState::verified: out.private_dns_name_verification_state = records::DnsNameState::kVerified; break;
      case Model::DnsNameState::NOT_SET: out.private_dns_name_verification_state = records::DnsNameState::kDnsNameStateNotSet; break;
      // Failed is the fallback here: pending, verified and NOT_SET are named, and everything else
      // counts as failed verification.
      default: out.private_dns_name_verification_state = records::DnsNameState::kFailed; break;
    }
  }
}

// Copies the description of each prefix list but not its entries.
void FetchManagedPrefixListsOp::ReadAnswer(const Model::DescribeManagedPrefixListsResponse& r) {
  auto& p = params_;
  const auto& lists = r.GetPrefixLists();
  if (lists.empty()) return;
  p.result->resize(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) {
    const auto& l = lists[i];
    records::ManagedPrefixList& out = (*p.result)[i];
    out.prefix_list_id = l.GetPrefixListId();
    out.prefix_list_name = l.GetPrefixListName();
    out.address_family = l.GetAddressFamily();
    out.state_message = l.GetStateMessage();
    out.prefix_list_arn = l.GetPrefixListArn();
    out.version = l.GetVersion();
    // This is the capacity set for the list, not the number of entries it now holds.
    out.max_entries = l.GetMaxEntries();
  }
}

// Sets what to log and where to send it. The resource ids must all be of the one kind given by
// resource_type, because the request carries a single type for the whole list.
void CreateFlowLogsOp::FillRequest(Model::CreateFlowLogsRequest& req) const {
  const auto& p = params_;
  req.SetResourceIds(Aws::Vector<Aws::String>(p.resource_ids.begin(), p.resource_ids.end()));
  switch (p.resource_type) {
    case records::FlowLogsResourceType::kVpc: req.SetResourceType(Model::FlowLogsResourceType::VPC); break;
    case records::FlowLogsResourceType::kSubnet: req.SetResourceType(Model::FlowLogsResourceType::Subnet); break;
    case records::FlowLogsResourceType::kNetworkInterface: req.SetResourceType(Model::FlowLogsResourceType::NetworkInterface); break;
    default: req.SetResourceType(Model::FlowLogsResourceType::NOT_SET); break;
  }
  switch (p.traffic_type) {
    case records::TrafficType::kAccept: req.SetTrafficType(Model::TrafficType::ACCEPT); break;
    case records::TrafficType::kReject: req.SetTrafficType(Model::TrafficType::REJECT); break;
    case records::TrafficType::kAll: req.SetTrafficType(Model::TrafficType::ALL); break;
    default: req.SetTrafficType(Model::TrafficType::NOT_SET); break;
  }
  switch (p.log_destination_type) {
    case records::LogDestinationType::kS3: req.SetLogDestinationType(Model::LogDestinationType::s3); break;
    case records::LogDestinationType::kLogDestinationUnknown: req.SetLogDestinationType(Model::LogDestinationType::NOT_SET); break;
    // Here the fallback is CloudWatch Logs, not NOT_SET. Only the explicit kLogDestinationUnknown
    // leaves the destination type unset, in contrast to the two switches above.
    default: req.SetLogDestinationType(Model::LogDestinationType::cloud_watch_logs); break;
  }
}

// Merges the tags of every given specification into one, ignoring how they were grouped. Two
// specifications with 2 and 1 tags give a single one with 3. Keys are not compared, so a key
// present in both is added twice.
void CreateFlowLogsOp::FillRequest2(Model::CreateFlowLogsRequest& req) const {
  const auto& p = params_;
  // One tag set holding every tag given; only a VPC's flow logs are tagged.
  if (p.resource_type == records::FlowLogsResourceType::kVpc) {
    Model::TagSpecification call_spec;
    call_spec.SetResourceType(Model::ResourceType::vpc_flow_log);
    // Setting an empty list first gives the specification a tag list even when no tags follow; it
    // is added to the request in that case too.
    call_spec.SetTags(Aws::Vector<Model::Tag>());
    for (const auto& s : p.tag_specifications) {
      for (const auto& t : s.tags) {
        Model::Tag tag;
        tag.SetKey(t.key.c_str());
        tag.SetValue(t.value.c_str());
        call_spec.AddTags(tag);
      }
    }
    req.AddTagSpecifications(call_spec);
  }
}

// Appends the new ids, one for each flow log created, so ids from an earlier call stay in front. A
// request for several resources can yield several ids.
void CreateFlowLogsOp::ReadAnswer(const Model::CreateFlowLogsResponse& r) {
  auto& p = params_;
  for (const auto& id : r.GetFlowLogIds()) p.result->push_back(id);
}

// Appends one record per flow log, so repeated calls on the same list accumulate, unlike the
// listings above that write from index 0.
void FetchFlowLogsOp::ReadAnswer(const Model::DescribeFlowLogsResponse& r) {
  auto& p = params_;
  for (const auto& f : r.GetFlowLogs()) {
    records::FlowLog out;
    out.deliver_logs_error_message = f.GetDeliverLogsErrorMessage();
    out.deliver_logs_permission_arn = f.GetDeliverLogsPermissionArn();
    out.deliver_logs_status = f.GetDeliverLogsStatus();
    out.flow_log_id = f.GetFlowLogId();
    out.flow_log_status = f.GetFlowLogStatus();
    out.log_group_name = f.GetLogGroupName();
    out.resource_id = f.GetResourceId();
    switch (f.GetTrafficType()) {
      case Model::TrafficType::ACCEPT: out.traffic_type = records::TrafficType::kAccept; break;
      case Model::TrafficType::REJECT: out.traffic_type = records::TrafficType::kReject; break;
      case Model::TrafficType::ALL: out.traffic_type = records::TrafficType::kAll; break;
      // Unlisted values, NOT_SET among them, become unknown for both the traffic type and the
      // destination type. For the destination this mirrors FillRequest, which turns unknown back
      // into NOT_SET.
      default: out.traffic_type = records::TrafficType::kTrafficTypeUnknown; break;
    }
    switch (f.GetLogDestinationType()) {
      case Model::LogDestinationType::cloud_watch_logs: out.log_destination_type = records::LogDestinationType::kCloudWatchLogs; break;
      case Model::LogDestinationType::s3: out.log_destination_type = records::LogDestinationType::kS3; break;
      default: out.log_destination_type = records::LogDestinationType::kLogDestinationUnknown; break;
    }
    out.log_destination = f.GetLogDestination();
    out.log_format = f.GetLogFormat();
    out.max_aggregation_interval = f.GetMaxAggregationInterval();
    // Tags are kept as a flat list instead of a tag set with a resource type, and no name is
    // derived from them.
    out.tags = FromSdkTagList(f.GetTags());
    p.result->push_back(out);
  }
}

}  // namespace tarvex::pellix::cloud::aws
