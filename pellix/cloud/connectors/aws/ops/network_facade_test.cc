// Every network operation of the connector facade starts its op: each sends
// EC2 a request and reports the answer, none answers kNotSupported.

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

#define TARVEX_NETWORK_OPERATIONS(X)                                                         \
  X(CreateVPC) X(FetchVPCs) X(FetchVpcAttribute) X(ModifyVpcAttribute)                       \
  X(FetchVpcClassicLinkDnsSupport) X(CreateSubnet) X(FetchSubnets) X(ModifySubnetAttribute)  \
  X(AssociateSubnetCidrBlock) X(AssociateRouteTable) X(CreateRouteTable) X(FetchRouteTables) \
  X(CreateRoute) X(CreateDhcpOptions) X(FetchDhcpOptions) X(AssociateDhcpOptions)            \
  X(CreateInternetGateway) X(AttachInternetGateway) X(FetchInternetGateways)                 \
  X(CreateEgressOnlyInternetGateway) X(FetchEgressOnlyInternetGateways) X(CreateNatGateway)  \
  X(FetchNatGateways) X(CreateCarrierGateway) X(FetchCarrierGateways) X(CreateVpnGateway)    \
  X(AttachVpnGateway) X(FetchVpnGateways) X(FetchVpnConnections) X(CreateCustomerGateway)    \
  X(FetchCustomerGateways) X(GetSecurityGroupInfo) X(CreateNetworkSecurityGroup)             \
  X(FetchNetworkSecurityGroups) X(ModifyInstanceSecurityGroup) X(CreateNetworkAcl)           \
  X(CreateNetworkAclEntry) X(ReplaceNetworkAclAssociation) X(FetchNetworkAcls)               \
  X(CreateVpcEndpoint) X(FetchVpcEndpoints) X(FetchVpcEndpointServices)                      \
  X(FetchManagedPrefixLists) X(CreateFlowLogs) X(FetchFlowLogs) X(CreateNetworkInterface)    \
  X(DescribeNetworkInterface) X(AssociateAddress) X(CreateTransitGateway)                    \
  X(CreateTransitGatewayRouteTable) X(CreateTransitGatewayVpcAttachment)                     \
  X(CreateTransitGatewayMulticastDomain) X(FetchTransitGateways)                             \
  X(FetchTransitGatewayRouteTables) X(FetchTransitGatewayMulticastDomains)                   \
  X(FetchTransitGatewayAttachments) X(FetchTransitGatewayVpcAttachments)                     \
  X(GetTransitGatewayRouteTableAssociations) X(GetTransitGatewayRouteTablePropagations)      \
  X(SearchTransitGatewayRoutes) X(AssociateTransitGatewayRouteTable)                         \
  X(DisassociateTransitGatewayRouteTable) X(EnableTransitGatewayRouteTablePropagation)       \
  X(CreateTransitGatewayRoute)

class NetworkFacadeTest : public NetworkOpTest {
 protected:
  // A record that gets each op to its first EC2 call.
  template <typename P>
  P Make() {
    P p{};
    p.base = NetBase();
    p.region_name = kRegion;
    if constexpr (requires { p.result; }) {
      if constexpr (IsSharedPtr<decltype(p.result)>::value) {
        p.result = std::make_shared<typename decltype(p.result)::element_type>();
      }
    }
    if constexpr (requires { p.vpc_id; }) p.vpc_id = "vpc-1";
    if constexpr (requires { p.instance_id; }) p.instance_id = "i-1";
    if constexpr (requires { p.public_ip; }) p.public_ip = "198.51.100.1";
    return p;
  }
};

TEST_F(NetworkFacadeTest, EveryOperationStartsItsOp) {
  // Every EC2 request is refused, so every op ends after its first call.
  ASSERT_TRUE(server_->AddRules(Rule(R"({"method": "POST"})", 403,
                                     Ec2Error("UnauthorizedOperation", "denied"), 1000)));
  struct Case {
    const char* operation;
    std::function<void(AwsConnector::DoneCb)> start;
  };
  std::vector<Case> cases;
#define TARVEX_CASE(Operation)                                                  \
  cases.push_back({#Operation, [this](AwsConnector::DoneCb done) {              \
                     connector_->Operation(Make<records::Operation##Params>(), \
                                           std::move(done));                   \
                   }});
  TARVEX_NETWORK_OPERATIONS(TARVEX_CASE)
#undef TARVEX_CASE
  EXPECT_EQ(64u, cases.size());
  int before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto e = Call(c.start);
    EXPECT_NE(ErrorProto::kNotSupported, e.type());
    EXPECT_EQ(ErrorProto::kPermissionDenied, e.type()) << e.error_detail();
    const int seen = Count("POST", "/");
    EXPECT_EQ(before + 1, seen);
    before = seen;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
