// Records shared by the argument and result records of the AWS connector
// operations. Each group of operations keeps its records in its own
// aws_connector_records_<group>.h in namespace 'records'; the connector
// interface names every one of them as a nested type.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_COMMON_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_COMMON_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_base.h"

namespace tarvex::pellix::cloud::aws {

// Resource-type names of TagSpecification::resource_type.
inline constexpr const char* kResourceTypeVpnGateway = "vpn_gateway";
inline constexpr const char* kResourceTypeVPC = "vpc";
inline constexpr const char* kResourceTypeTransitGateway = "transit_gateway";
inline constexpr const char* kResourceTypeTransitGatewayRouteTable = "transit_gateway_route_table";
inline constexpr const char* kResourceTypeTransitGatewayMulticastDomain =
    "transit_gateway_multicast_domain";
inline constexpr const char* kResourceTypeTransitGatewayAttachment = "transit_gateway_attachment";
inline constexpr const char* kResourceTypeSubnet = "subnet";
inline constexpr const char* kResourceTypeRouteTable = "route_table";
inline constexpr const char* kResourceTypeNetworkAcl = "network_acl";
inline constexpr const char* kResourceTypeNatGateway = "natgateway";
inline constexpr const char* kResourceTypeInternetGateway = "internet_gateway";
inline constexpr const char* kResourceTypeInstance = "instance";
inline constexpr const char* kResourceTypeEgressOnlyInternetGateway =
    "egress_only_internet_gateway";
inline constexpr const char* kResourceTypeDhcpOption = "dhcp_options";
inline constexpr const char* kResourceTypeCustomerGateway = "customer_gateway";
inline constexpr const char* kResourceTypeVolume = "volume";

namespace records {

using AWSBaseParams = AWSConnectorBase::AWSBaseParams;

struct Tag {
  std::string key;
  std::string value;
};

struct TagSpecification {
  struct TagInfo {
    std::string key;
    std::string value;
  };
  std::string resource_type;
  std::vector<TagInfo> tags;
};

// One elastic network interface.
struct NetworkInterface {
  struct InstanceIpAddress {
    std::string private_ip_address;
    bool primary = false;
  };
  std::string subnet_id;
  std::string description;
  int32_t device_index = 0;
  int32_t network_card_index = 0;
  std::string network_interface_id;
  std::vector<InstanceIpAddress> private_ip_addresses;
  std::vector<std::string> ipv6_addresses;
  std::vector<std::string> security_group_ids;
};

enum class DiskFormat : int32_t { kRaw = 0, kVmdk = 1, kVhd = 2, kOva = 3, kVhdx = 4 };
enum class EnvironmentType : int32_t { kVmware = 0 };

}  // namespace records
}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_COMMON_H_
