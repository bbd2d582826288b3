// Result records of the VPC, subnet, route table, DHCP, gateway, VPN,
// network security, endpoint, flow log, network interface and transit
// gateway operations of the AWS connector, and the argument records of those
// written by hand; the single-call ones' argument records are generated from
// ops/ec2_network_calls.yaml (ec2_network_call_records.h). Integer codes of
// AWS enumerations keep a separate value for one that AWS leaves unset.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_NETWORK_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_NETWORK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ec2_call_records.h"

namespace tarvex::pellix::cloud::aws::records {

// ---- VPCs, subnets, route tables and DHCP option sets.

struct VpcIpv6CidrBlockAssociation {
  std::string association_id;
  std::string ipv6_cidr_block;
  std::string network_border_group;
  std::string ipv6_pool;
};

// Tenancy codes of VPC::instance_tenancy and CreateVPCParams::instance_tenancy.
enum TenancyCode : int32_t {
  kTenancyNotSet = 0,
  kTenancyDefault = 1,
  kTenancyDedicated = 2,
  kTenancyHost = 3,
  kTenancySdkNotSet = 4,
};

struct VPC {
  std::string vpc_id;
  std::string cidr_block;
  std::string dhcp_options_id;
  std::string owner_id;
  bool is_default = false;
  // The last association of the set.
  VpcIpv6CidrBlockAssociation ipv6_cidr_block_association;
  int32_t instance_tenancy = 0;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct SubnetIpv6CidrBlockAssociation {
  std::string association_id;
  std::string ipv6_cidr_block;
};

struct Subnet {
  std::string subnet_id;
  std::string availability_zone;
  std::string availability_zone_id;
  bool default_for_az = false;
  std::string customer_owned_ipv4_pool;
  bool map_public_ip_on_launch = false;
  bool map_customer_owned_ip_on_launch = false;
  bool assign_ipv6_address_on_creation = false;
  std::string subnet_arn;
  std::string outpost_arn;
  std::string cidr_block;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
  std::vector<SubnetIpv6CidrBlockAssociation> ipv6_cidr_block_associations;
};

struct Route {
  std::string destination_cidr_block;
  std::string destination_ipv6_cidr_block;
  std::string destination_prefix_list_id;
  std::string egress_only_internet_gateway_id;
  std::string gateway_id;
  std::string nat_gateway_id;
  std::string transit_gateway_id;
  std::string carrier_gateway_id;
  std::string local_gateway_id;
  std::string vpc_peering_connection_id;
};

// One association of a route table.
struct Association {
  std::string subnet_id;
  std::string gateway_id;
  std::string route_table_association_id;
};

struct PropagatingVgw {
  std::string gateway_id;
};

struct RouteTable {
  std::string route_table_id;
  std::vector<Route> routes;
  std::vector<Association> associations;
  std::vector<PropagatingVgw> propagating_vgws;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct AttributeValue {
  std::string value;
};

struct DhcpConfiguration {
  std::string key;
  std::vector<AttributeValue> values;
};

struct DhcpOption {
  std::string dhcp_options_id;
  std::vector<DhcpConfiguration> dhcp_configurations;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

// Codes of FetchVpcAttributeParams::attribute.
enum VpcAttributeCode : int32_t {
  kVpcAttributeEnableDnsSupport = 1,
  kVpcAttributeEnableDnsHostnames = 2,
};

// ---- Gateways and VPN connections.

struct InternetGateway {
  std::string internet_gateway_id;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct EgressOnlyInternetGateway {
  std::string egress_only_internet_gateway_id;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct NatGateway {
  std::string nat_gateway_id;
  std::string subnet_id;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct CarrierGateway {
  std::string carrier_gateway_id;
  std::string name;
};

struct CustomerGateway {
  std::string customer_gateway_id;
  std::string bgp_asn;
  std::string certificate_arn;
  std::string device_name;
  std::string ip_address;
  std::string type;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

// Codes of the gateway and connection type fields.
enum GatewayTypeCode : int32_t {
  kGatewayTypeNone = 0,
  kGatewayTypeIpsec1 = 1,
  kGatewayTypeSdkNotSet = 2,
};

struct VpnGateway {
  std::string availability_zone;
  std::string vpn_gateway_id;
  int32_t type = kGatewayTypeNone;
  int64_t amazon_side_asn = 0;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

// Codes of the VPN connection and static route state fields.
enum VpnStateCode : int32_t {
  kVpnStatePending = 1,
  kVpnStateAvailable = 2,
  kVpnStateDeleting = 3,
  kVpnStateDeleted = 4,
  kVpnStateNotSet = 5,
};

// Codes of VpnStaticRoute::source.
enum VpnStaticRouteSourceCode : int32_t {
  kVpnStaticRouteSourceStatic = 1,
  kVpnStaticRouteSourceNotSet = 2,
};

struct VpnStaticRoute {
  std::string destination_cidr_block;
  int32_t source = kVpnStaticRouteSourceNotSet;
  int32_t state = kVpnStateNotSet;
};

// Codes of VgwTelemetry::status.
enum TelemetryStatusCode : int32_t {
  kTelemetryStatusUp = 1,
  kTelemetryStatusDown = 2,
  kTelemetryStatusNotSet = 3,
};

struct VgwTelemetry {
  int32_t accepted_route_count = 0;
  std::string outside_ip_address;
  std::string status_message;
  std::string certificate_arn;
  int32_t status = kTelemetryStatusNotSet;
};

struct Phase1EncryptionAlgorithmsListValue {
  std::string value;
};
struct Phase2EncryptionAlgorithmsListValue {
  std::string value;
};
struct Phase1IntegrityAlgorithmsListValue {
  std::string value;
};
struct Phase2IntegrityAlgorithmsListValue {
  std::string value;
};
struct Phase1DHGroupNumbersListValue {
  int32_t value = 0;
};
struct Phase2DHGroupNumbersListValue {
  int32_t value = 0;
};
struct IKEVersionsListValue {
  std::string value;
};

// One tunnel of a VPN connection. The pre-shared key is a secret: never
// logged or traced.
struct TunnelOption {
  std::string outside_ip_address;
  std::string tunnel_inside_cidr;
  std::string tunnel_inside_ipv6_cidr;
  std::string pre_shared_key;
  int32_t phase1_lifetime_seconds = 0;
  int32_t phase2_lifetime_seconds = 0;
  int32_t rekey_margin_time_seconds = 0;
  int32_t rekey_fuzz_percentage = 0;
  int32_t replay_window_size = 0;
  int32_t dpd_timeout_seconds = 0;
  std::string dpd_timeout_action;
  std::vector<Phase1EncryptionAlgorithmsListValue> phase1_encryption_algorithms;
  std::vector<Phase2EncryptionAlgorithmsListValue> phase2_encryption_algorithms;
  std::vector<Phase1IntegrityAlgorithmsListValue> phase1_integrity_algorithms;
  std::vector<Phase2IntegrityAlgorithmsListValue> phase2_integrity_algorithms;
  std::vector<Phase1DHGroupNumbersListValue> phase1_dh_group_numbers;
  std::vector<Phase2DHGroupNumbersListValue> phase2_dh_group_numbers;
  std::vector<IKEVersionsListValue> ike_versions;
  std::string startup_action;
};

// Codes of VpnConnectionOptions::tunnel_inside_ip_version.
enum TunnelInsideIpVersionCode : int32_t {
  kTunnelInsideIpv4 = 1,
  kTunnelInsideIpv6 = 2,
  kTunnelInsideIpVersionNotSet = 3,
};

struct VpnConnectionOptions {
  bool enable_acceleration = false;
  bool static_routes_only = false;
  std::string local_ipv4_network_cidr;
  std::string remote_ipv4_network_cidr;
  std::string local_ipv6_network_cidr;
  std::string remote_ipv6_network_cidr;
  int32_t tunnel_inside_ip_version = kTunnelInsideIpVersionNotSet;
  std::vector<TunnelOption> tunnel_options;
};

// The customer gateway configuration carries key material: never logged or
// traced.
struct VpnConnection {
  std::string customer_gateway_configuration;
  std::string customer_gateway_id;
  std::string category;
  std::string vpn_connection_id;
  std::string vpn_gateway_id;
  std::string transit_gateway_id;
  std::string name;
  int32_t type = kGatewayTypeNone;
  int32_t state = kVpnStateNotSet;
  std::vector<VpnStaticRoute> routes;
  std::vector<VgwTelemetry> vgw_telemetry;
  VpnConnectionOptions options;
};

struct AttachVpnGatewayParams {
  AWSBaseParams base;
  std::string region_name;
  std::string vpn_gateway_id;
  std::string vpc_id;
  std::shared_ptr<bool> result;
};

// ---- Network ACLs, security groups, endpoints, flow logs and interfaces.

enum class VpcEndpointType : int32_t {
  kInterface = 0,
  kGateway = 1,
  kGatewayLoadBalancer = 2,
  kEndpointTypeNotSet = 3,
};
enum class DnsNameState : int32_t {
  kPendingVerification = 0,
  kVerified = 1,
  kFailed = 2,
  kDnsNameStateNotSet = 3,
};
enum class RuleAction : int32_t { kRuleActionNotSet = 0, kAllow = 1, kDeny = 2 };
// Any other value: no resource type.
enum class FlowLogsResourceType : int32_t { kVpc = 1, kSubnet = 2, kNetworkInterface = 3 };
enum class TrafficType : int32_t { kAccept = 1, kReject = 2, kAll = 3, kTrafficTypeUnknown = 4 };
enum class LogDestinationType : int32_t {
  kCloudWatchLogs = 1,
  kS3 = 2,
  kLogDestinationUnknown = 3,
};

struct NetworkSecurityGroup {
  std::string group_name;
  std::string group_id;
};

struct NetworkAclEntry {
  std::string cidr_block;
  bool egress = false;
  std::string ipv6_cidr_block;
  int32_t port_range_from = 0;
  int32_t port_range_to = 0;
  int32_t icmp_code = 0;
  int32_t icmp_type = 0;
  std::string protocol;
  RuleAction rule_action = RuleAction::kRuleActionNotSet;
  int32_t rule_number = 0;
};

struct NetworkAclAssociation {
  std::string network_acl_association_id;
  std::string subnet_id;
};

struct NetworkAcl {
  std::string network_acl_id;
  std::vector<NetworkAclEntry> entries;
  std::vector<NetworkAclAssociation> associations;
  std::vector<TagSpecification> tag_specifications;
  std::string name;
};

struct SecurityGroupIdentifier {
  std::string group_name;
  std::string group_id;
};

struct DnsEntry {
  std::string dns_name;
  std::string hosted_zone_id;
};

struct VpcEndpoint {
  std::string vpc_endpoint_id;
  VpcEndpointType vpc_endpoint_type = VpcEndpointType::kEndpointTypeNotSet;
  std::string service_name;
  std::string policy_document;
  std::vector<std::string> subnet_ids;
  std::vector<std::string> route_table_ids;
  std::vector<SecurityGroupIdentifier> groups;
  std::vector<DnsEntry> dns_entries;
  std::string name;
};

struct ServiceTypeDetail {
  VpcEndpointType service_type = VpcEndpointType::kEndpointTypeNotSet;
};

struct PrivateDnsName {
  std::string private_dns_name;
};

struct VpcEndpointService {
  std::string service_name;
  std::string service_id;
  std::string private_dns_name;
  std::vector<std::string> availability_zones;
  std::vector<std::string> base_endpoint_dns_names;
  std::vector<ServiceTypeDetail> service_type;
  std::vector<PrivateDnsName> private_dns_names;
  bool vpc_endpoint_policy_supported = false;
  bool acceptance_required = false;
  bool manages_vpc_endpoints = false;
  DnsNameState private_dns_name_verification_state = DnsNameState::kDnsNameStateNotSet;
};

struct ManagedPrefixList {
  std::string prefix_list_id;
  std::string prefix_list_name;
  std::string address_family;
  std::string state_message;
  std::string prefix_list_arn;
  int64_t version = 0;
  int32_t max_entries = 0;
};

struct FlowLog {
  std::string deliver_logs_error_message;
  std::string deliver_logs_permission_arn;
  std::string deliver_logs_status;
  std::string flow_log_id;
  std::string flow_log_status;
  std::string log_group_name;
  std::string resource_id;
  TrafficType traffic_type = TrafficType::kTrafficTypeUnknown;
  LogDestinationType log_destination_type = LogDestinationType::kLogDestinationUnknown;
  std::string log_destination;
  std::string log_format;
  // Seconds.
  int32_t max_aggregation_interval = 0;
  std::vector<Tag> tags;
};

struct CreateNetworkInterfaceResult {
  std::string network_interface_id;
};

struct IngressRule {
  std::string ip_protocol;
  // The IPv4 range allowed in.
  std::string cidr_ip;
  int32_t from_port = 0;
  int32_t to_port = 0;
};

struct AssociateAddressParams {
  AWSBaseParams base;
  std::string region_name;
  std::string instance_id;
  // The public IP address to associate.
  std::string public_ip;
  bool force_association = false;
};

struct CreateNetworkSecurityGroupParams {
  AWSBaseParams base;
  std::string region_name;
  std::string vpc_id;
  std::string group_name;
  std::string description;
  std::vector<IngressRule> ingress_rules;
  // Receives the group id, new or existing.
  std::shared_ptr<std::string> result;
};

struct ModifyInstanceSecurityGroupParams {
  AWSBaseParams base;
  std::string security_group_id;
  // true adds the group to the instance, false removes it.
  bool attach = false;
  std::string region_name;
  std::string instance_id;
};

struct CreateNetworkInterfaceParams {
  AWSBaseParams base;
  std::string region_name;
  NetworkInterface network_interface;
  // May be empty: the operation then keeps its own.
  std::shared_ptr<CreateNetworkInterfaceResult> result;
};

// ---- Transit gateways. A field that an operation does not fill keeps its
// initial value; an enumeration then holds 0, outside its enumerators.

enum class TransitGatewayState : int32_t {
  kPending = 1,
  kAvailable = 2,
  kModifying = 3,
  kDeleting = 4,
  kDeleted = 5,
  kTransitGatewayStateNotSet = 6,
};
enum class TransitGatewayRouteTableState : int32_t {
  kPending = 1,
  kAvailable = 2,
  kDeleting = 3,
  kDeleted = 4,
  kRouteTableStateNotSet = 5,
};
enum class TransitGatewayMulticastDomainState : int32_t {
  kPending = 1,
  kAvailable = 2,
  kDeleting = 3,
  kDeleted = 4,
  kMulticastDomainStateNotSet = 5,
};
enum class TransitGatewayAttachmentState : int32_t {
  kInitiating = 1,
  kInitiatingRequest = 2,
  kPendingAcceptance = 3,
  kRollingBack = 4,
  kPending = 5,
  kAvailable = 6,
  kModifying = 7,
  kDeleting = 8,
  kDeleted = 9,
  kFailed = 10,
  kRejected = 11,
  kRejecting = 12,
  kFailing = 13,
  kAttachmentStateNotSet = 14,
};
enum class TransitGatewayAssociationState : int32_t {
  kAssociating = 1,
  kAssociated = 2,
  kDisassociating = 3,
  kDisassociated = 4,
  kAssociationStateNotSet = 5,
};
enum class TransitGatewayPropagationState : int32_t {
  kEnabling = 1,
  kEnabled = 2,
  kDisabling = 3,
  kDisabled = 4,
  kPropagationStateNotSet = 5,
};
enum class TransitGatewayResourceType : int32_t {
  kVpc = 1,
  kVpn = 2,
  kDirectConnectGateway = 3,
  kConnect = 4,
  kPeering = 5,
  kTgwPeering = 6,
  kResourceTypeNotSet = 7,
};
enum class TransitGatewayRouteType : int32_t { kStatic = 1, kPropagated = 2, kRouteTypeNotSet = 3 };
enum class TransitGatewayRouteState : int32_t {
  kPending = 1,
  kActive = 2,
  kBlackhole = 3,
  kDeleting = 4,
  kDeleted = 5,
  kRouteStateNotSet = 6,
};
enum class TransitGatewayOptionValue : int32_t {
  kEnable = 1,
  kDisable = 2,
  kOptionValueNotSet = 3,
};

struct TransitGatewayOptions {
  int64_t amazon_side_asn = 0;
  std::vector<std::string> transit_gateway_cidr_blocks;
  TransitGatewayOptionValue auto_accept_shared_attachments{};
  TransitGatewayOptionValue default_route_table_association{};
  std::string association_default_route_table_id;
  TransitGatewayOptionValue default_route_table_propagation{};
  std::string propagation_default_route_table_id;
  TransitGatewayOptionValue vpn_ecmp_support{};
  TransitGatewayOptionValue dns_support{};
  TransitGatewayOptionValue multicast_support{};
};

struct TransitGateway {
  std::string transit_gateway_id;
  std::string transit_gateway_arn;
  TransitGatewayState state{};
  std::string description;
  std::string name;
  TransitGatewayOptions options;
  std::vector<TagSpecification> tag_specifications;
};

struct TransitGatewayRouteTable {
  std::string transit_gateway_route_table_id;
  std::string transit_gateway_id;
  bool default_association_route_table = false;
  bool default_propagation_route_table = false;
  TransitGatewayRouteTableState state{};
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct TransitGatewayAttachmentAssociation {
  TransitGatewayAssociationState state{};
  std::string transit_gateway_route_table_id;
};

struct TransitGatewayAttachment {
  std::string transit_gateway_attachment_id;
  std::string transit_gateway_id;
  std::string transit_gateway_owner_id;
  std::string resource_owner_id;
  TransitGatewayResourceType resource_type{};
  std::string resource_id;
  TransitGatewayAttachmentState state{};
  TransitGatewayAttachmentAssociation association;
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct TransitGatewayVpcAttachmentOptions {
  TransitGatewayOptionValue dns_support{};
  TransitGatewayOptionValue ipv6_support{};
  TransitGatewayOptionValue appliance_mode_support{};
};

struct TransitGatewayVpcAttachment {
  std::string transit_gateway_attachment_id;
  std::string transit_gateway_id;
  std::string vpc_id;
  std::string vpc_owner_id;
  TransitGatewayAttachmentState state{};
  TransitGatewayVpcAttachmentOptions options;
  std::string name;
  std::vector<std::string> subnet_ids;
  std::vector<TagSpecification> tag_specifications;
};

struct TransitGatewayMulticastDomainOptions {
  TransitGatewayOptionValue igmpv2_support{};
  TransitGatewayOptionValue static_sources_support{};
  TransitGatewayOptionValue auto_accept_shared_associations{};
};

struct TransitGatewayMulticastDomain {
  std::string transit_gateway_multicast_domain_id;
  std::string transit_gateway_id;
  std::string transit_gateway_multicast_domain_arn;
  TransitGatewayMulticastDomainOptions options;
  TransitGatewayMulticastDomainState state{};
  std::string name;
  std::vector<TagSpecification> tag_specifications;
};

struct TransitGatewayRouteAttachment {
  std::string resource_id;
  std::string transit_gateway_attachment_id;
  TransitGatewayResourceType resource_type{};
};

struct TransitGatewayRoute {
  std::string destination_cidr_block;
  std::string prefix_list_id;
  std::vector<TransitGatewayRouteAttachment> transit_gateway_attachments;
  TransitGatewayRouteType type{};
  TransitGatewayRouteState state{};
};

struct TransitGatewayRouteTableAssociation {
  std::string transit_gateway_attachment_id;
  std::string resource_id;
  TransitGatewayResourceType resource_type{};
  TransitGatewayAssociationState state{};
};

struct TransitGatewayRouteTablePropagation {
  std::string transit_gateway_attachment_id;
  TransitGatewayPropagationState state{};
};

struct TransitGatewayAssociation {
  std::string transit_gateway_route_table_id;
  std::string transit_gateway_attachment_id;
  std::string resource_id;
  TransitGatewayResourceType resource_type{};
  TransitGatewayAssociationState state{};
};

// The options of a new transit gateway.
struct TransitGatewayCreateOptions {
  TransitGatewayOptionValue auto_accept_shared_attachments{};
  TransitGatewayOptionValue default_route_table_association{};
  TransitGatewayOptionValue default_route_table_propagation{};
  TransitGatewayOptionValue vpn_ecmp_support{};
  TransitGatewayOptionValue dns_support{};
  TransitGatewayOptionValue multicast_support{};
  int64_t amazon_side_asn = 0;
  std::vector<std::string> transit_gateway_cidr_blocks;
};

struct CreateTransitGatewayParams {
  AWSBaseParams base;
  std::string region_name;
  std::string description;
  TransitGatewayCreateOptions options;
  std::vector<TagSpecification> tag_specifications;
  std::shared_ptr<TransitGateway> result;
};

struct CreateTransitGatewayVpcAttachmentParams {
  AWSBaseParams base;
  std::string region_name;
  std::string transit_gateway_id;
  std::string vpc_id;
  std::vector<std::string> subnet_ids;
  TransitGatewayVpcAttachmentOptions options;
  std::vector<TagSpecification> tag_specifications;
  std::shared_ptr<TransitGatewayVpcAttachment> result;
};

struct CreateTransitGatewayRouteTableParams {
  AWSBaseParams base;
  std::string region_name;
  std::string transit_gateway_id;
  std::vector<TagSpecification> tag_specifications;
  std::shared_ptr<TransitGatewayRouteTable> result;
};

struct DisassociateTransitGatewayRouteTableParams {
  AWSBaseParams base;
  std::string region_name;
  std::string transit_gateway_route_table_id;
  std::string transit_gateway_attachment_id;
  std::shared_ptr<TransitGatewayAssociation> result;
};

struct AssociateTransitGatewayRouteTableParams {
  AWSBaseParams base;
  std::string region_name;
  std::string transit_gateway_route_table_id;
  std::string transit_gateway_attachment_id;
  std::shared_ptr<TransitGatewayAssociation> result;
};

struct CreateTransitGatewayMulticastDomainParams {
  AWSBaseParams base;
  std::string region_name;
  std::string transit_gateway_id;
  TransitGatewayMulticastDomainOptions options;
  std::vector<TagSpecification> tag_specifications;
  std::shared_ptr<TransitGatewayMulticastDomain> result;
};

}  // namespace tarvex::pellix::cloud::aws::records

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_NETWORK_H_
