// Gateway, VPN and customer-gateway operations through the connector facade
// against the local AWS; answers moto does not give come from the shim.

#include <gtest/gtest.h>

#include <chrono>

#include "pellix/cloud/connectors/aws/ops/attach_vpn_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Tests go through connector_ and compare the record handed back with the request body the server
// received and, in places, with what awscli reports. Params are moved into the call, so a test
// that reads its result keeps a second shared pointer to it before calling.
class GatewayNetworkOpsTest : public NetworkOpTest {
 protected:
  // The flags are global to the process, and the attachment poll test changes them. Putting them
  // back here, rather than at the end of that test, also covers a run that stops early on an
  // ASSERT.
  void TearDown() override {
    FLAGS_pellix_aws_connector_attach_vpn_gateway_delay_msecs = 1000;
    FLAGS_pellix_aws_connector_attach_vpn_gateway_num_retries = 30;
    NetworkOpTest::TearDown();
  }
  std::string Vpc(const std::string& cidr) {
    return Aws("create-vpc --cidr-block " + cidr)["Vpc"]["VpcId"].asString();
  }
  // Scripts an answer holding the one gateway vgw-1, the id the poll tests ask for. An empty
  // argument still gives a gateway, just with no attachments, which the poll treats differently
  // from an answer with no gateway at all.
  static std::string Gateways(const std::string& states) {
    return "<DescribeVpnGatewaysResponse><vpnGatewaySet><item><vpnGatewayId>vgw-1</vpnGatewayId>"
           "<attachments>" + states + "</attachments></item></vpnGatewaySet>"
           "</DescribeVpnGatewaysResponse>";
  }
  // One attachment to vpc-1; joining several of these strings gives a list in that order, which
  // matters to the poll.
  static std::string Attachment(const std::string& state) {
    return "<item><vpcId>vpc-1</vpcId><state>" + state + "</state></item>";
  }
};

TEST_F(GatewayNetworkOpsTest, InternetGateways) {
  const std::string vpc_id = Vpc("10.80.0.0/16");
  records::CreateInternetGatewayParams create{NetBase()};
  create.tag_specifications = Tags("vpc", "igw-a");
  create.result = std::make_shared<records::InternetGateway>();
  create.result->name = "stale";
  auto igw = create.result;
  auto e = Call([&](auto done) {
    connector_->CreateInternetGateway(std::move(create), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The name is cleared rather than taken from the igw-a tag that was sent; it shows up in the
  // listing further down.
  EXPECT_EQ("", igw->name);
  // Tags was given vpc, yet the request says internet-gateway: the operation sets the resource
  // type itself.
  EXPECT_TRUE(Has(LastBody("CreateInternetGateway"),
                  "TagSpecification.1.ResourceType=internet-gateway"));

  records::AttachInternetGatewayParams attach{NetBase()};
  attach.internet_gateway_id = igw->internet_gateway_id;
  attach.vpc_id = vpc_id;
  e = Call([&](auto done) {
    connector_->AttachInternetGateway(std::move(attach), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  Json::Value seen = Aws("describe-internet-gateways --internet-gateway-ids " +
                         igw->internet_gateway_id);
  EXPECT_EQ(vpc_id, seen["InternetGateways"][0]["Attachments"][0]["VpcId"].asString());

  // Into a list of three: one entry remains, with one more tag specification.
  records::FetchInternetGatewaysParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::InternetGateway>>(3);
  fetch.result->front().tag_specifications.resize(1);
  auto listed = fetch.result;
  e = Call([&](auto done) {
    connector_->FetchInternetGateways(std::move(fetch), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("DescribeInternetGateways"), "Filter.1.Name=attachment.vpc-id"));
  ASSERT_EQ(1u, listed->size());
  EXPECT_EQ(igw->internet_gateway_id, listed->front().internet_gateway_id);
  EXPECT_EQ("igw-a", listed->front().name);
  // The first entry is reused: the blank specification it came with stays at index 0 and the
  // fetched one follows at index 1, making 1 + 1 = 2.
  ASSERT_EQ(2u, listed->front().tag_specifications.size());
  // Records spell this type with an underscore, while the create request above uses a hyphen.
  EXPECT_EQ("internet_gateway", listed->front().tag_specifications[1].resource_type);

  // Attaching to no VPC: the refusal's detail.
  records::AttachInternetGatewayParams refused{NetBase()};
  refused.internet_gateway_id = igw->internet_gateway_id;
  e = Call([&](auto done) {
    connector_->AttachInternetGateway(std::move(refused), std::move(done));
  });
  EXPECT_NE(ErrorProto::kNoError, e.type());
  // Position 0 means the detail starts with this text. The code and message after it are left
  // unchecked.
  EXPECT_EQ(0u, e.error_detail().find("Error in attaching internet gateway. Error: ")) << e.error_detail();
}

// Creates three kinds of gateway in one VPC and reads them back through their listings. The
// listings differ in how they treat what the vector already holds: the egress-only one appends,
// while the carrier one cuts the vector to the answer.
TEST_F(GatewayNetworkOpsTest, EgressOnlyNatAndCarrierGateways) {
  const std::string vpc_id = Vpc("10.81.0.0/16");
  records::CreateEgressOnlyInternetGatewayParams egress{NetBase()};
  egress.vpc_id = vpc_id;
  egress.tag_specifications = Tags("vpc", "eigw-a");
  egress.result = std::make_shared<records::EgressOnlyInternetGateway>();
  auto eigw = egress.result;
  auto e = Call([&](auto done) {
    connector_->CreateEgressOnlyInternetGateway(std::move(egress), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("CreateEgressOnlyInternetGateway"),
                  "TagSpecification.1.ResourceType=egress-only-internet-gateway"));
  // Appended after what the list holds; the first gateway of the VPC only.
  records::FetchEgressOnlyInternetGatewaysParams fetch_egress{NetBase()};
  fetch_egress.vpc_id = vpc_id;
  fetch_egress.result = std::make_shared<std::vector<records::EgressOnlyInternetGateway>>(1);
  auto eigws = fetch_egress.result;
  e = Call([&](auto done) {
    connector_->FetchEgressOnlyInternetGateways(std::move(fetch_egress), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, eigws->size());
  EXPECT_EQ(eigw->egress_only_internet_gateway_id, eigws->back().egress_only_internet_gateway_id);
  EXPECT_EQ("eigw-a", eigws->back().name);

  // A public NAT gateway needs a subnet and an address allocation; both are set up through awscli.
  const std::string subnet_id =
      Aws("create-subnet --vpc-id " + vpc_id + " --cidr-block 10.81.1.0/24")["Subnet"]["SubnetId"]
          .asString();
  const std::string allocation = Aws("allocate-address --domain vpc")["AllocationId"].asString();
  records::CreateNatGatewayParams nat{NetBase()};
  nat.subnet_id = subnet_id;
  nat.allocation_id = allocation;
  nat.tag_specifications = Tags("subnet", "nat-a");
  nat.result = std::make_shared<records::NatGateway>();
  nat.result->subnet_id = "stale";
  auto created_nat = nat.result;
  e = Call([&](auto done) { connector_->CreateNatGateway(std::move(nat), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The create call clears subnet_id even though the request named a subnet; the listing below is
  // what fills it.
  EXPECT_EQ("", created_nat->subnet_id);
  const std::string body = LastBody("CreateNatGateway");
  EXPECT_TRUE(Has(body, "AllocationId=" + allocation)) << body;
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=natgateway")) << body;
  records::FetchNatGatewaysParams fetch_nat{NetBase()};
  fetch_nat.vpc_id = vpc_id;
  fetch_nat.result = std::make_shared<std::vector<records::NatGateway>>();
  auto nats = fetch_nat.result;
  e = Call([&](auto done) { connector_->FetchNatGateways(std::move(fetch_nat), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("DescribeNatGateways"), "Filter.1.Name=vpc-id"));
  ASSERT_EQ(1u, nats->size());
  EXPECT_EQ(created_nat->nat_gateway_id, nats->front().nat_gateway_id);
  EXPECT_EQ(subnet_id, nats->front().subnet_id);
  EXPECT_EQ("nat-a", nats->front().name);
  Json::Value seen = Aws("describe-nat-gateways --nat-gateway-ids " + created_nat->nat_gateway_id);
  EXPECT_EQ(subnet_id, seen["NatGateways"][0]["SubnetId"].asString());

  records::CreateCarrierGatewayParams carrier{NetBase()};
  carrier.vpc_id = vpc_id;
  carrier.result = std::make_shared<records::CarrierGateway>();
  auto cagw = carrier.result;
  e = Call([&](auto done) {
    connector_->CreateCarrierGateway(std::move(carrier), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The create params carried no tags, so the name is added afterwards for the listing to find.
  Aws("create-tags --resources " + cagw->carrier_gateway_id + " --tags Key=Name,Value=cagw-a");
  records::FetchCarrierGatewaysParams fetch_carrier{NetBase()};
  fetch_carrier.vpc_id = vpc_id;
  fetch_carrier.result = std::make_shared<std::vector<records::CarrierGateway>>(2);
  auto cagws = fetch_carrier.result;
  e = Call([&](auto done) {
    connector_->FetchCarrierGateways(std::move(fetch_carrier), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, cagws->size());
  EXPECT_EQ(cagw->carrier_gateway_id, cagws->front().carrier_gateway_id);
  EXPECT_EQ("cagw-a", cagws->front().name);
}

// Checks how tags and absent fields map to records: nat-1 has two tags, nat-2 has one but no Name,
// and nat-3 has neither subnet nor tags.
TEST_F(GatewayNetworkOpsTest, NatGatewayRecordsFromAScriptedAnswer) {
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "DescribeNatGateways"})", 200,
      "<DescribeNatGatewaysResponse><natGatewaySet>"
      "<item><natGatewayId>nat-1</natGatewayId><subnetId>subnet-1</subnetId><state>available</state>"
      "<tagSet><item><key>team</key><value>db</value></item><item><key>Name</key><value>edge</value></item>"
      "</tagSet></item>"
      "<item><natGatewayId>nat-2</natGatewayId><subnetId>subnet-2</subnetId>"
      "<tagSet><item><key>team</key><value>web</value></item></tagSet></item>"
      "<item><natGatewayId>nat-3</natGatewayId></item>"
      "</natGatewaySet></DescribeNatGatewaysResponse>",
      1)));
  records::FetchNatGatewaysParams p{NetBase()};
  p.vpc_id = "";
  p.result = std::make_shared<std::vector<records::NatGateway>>();
  auto nats = p.result;
  auto e = Call([&](auto done) { connector_->FetchNatGateways(std::move(p), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string body = LastBody("DescribeNatGateways");
  EXPECT_TRUE(Has(body, "Filter.1.Name=vpc-id")) << body;
  EXPECT_TRUE(Has(body, "Filter.1.Value.1=")) << body;
  ASSERT_EQ(3u, nats->size());
  // One row per item of the answer, in the same order. The name edge comes from the second tag of
  // nat-1, so the Name tag has to be found by key and not by position.
  struct Want {
    const char* id;
    const char* subnet;
    const char* name;
    size_t tags;
  } want[] = {{"nat-1", "subnet-1", "edge", 2}, {"nat-2", "subnet-2", "", 1}, {"nat-3", "", "", 0}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& n = (*nats)[i];
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(want[i].id, n.nat_gateway_id);
    EXPECT_EQ(want[i].subnet, n.subnet_id);
    EXPECT_EQ(want[i].name, n.name);
    // Each gateway gets one specification even without tags: nat-3 ends with one that holds 0
    // tags.
    ASSERT_EQ(1u, n.tag_specifications.size());
    EXPECT_EQ("natgateway", n.tag_specifications[0].resource_type);
    EXPECT_EQ(want[i].tags, n.tag_specifications[0].tags.size());
  }
  // Tags keep the order of the answer, so team comes before Name.
  EXPECT_EQ("team", (*nats)[0].tag_specifications[0].tags[0].key);
}

// Builds a chain: a VPN gateway attached to a VPC, a customer gateway, and a connection between
// the two. Later steps use ids from earlier ones, so the error of a connector call is asserted
// before going on.
TEST_F(GatewayNetworkOpsTest, VpnGatewaysConnectionsAndCustomerGateways) {
  const std::string vpc_id = Vpc("10.82.0.0/16");
  records::CreateVpnGatewayParams create{NetBase()};
  create.type = records::kGatewayTypeIpsec1;
  create.amazon_side_asn = 64512;
  create.tag_specifications = Tags("vpc", "vgw-a");
  create.result = std::make_shared<records::VpnGateway>();
  auto vgw = create.result;
  auto e = Call([&](auto done) { connector_->CreateVpnGateway(std::move(create), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  std::string body = LastBody("CreateVpnGateway");
  EXPECT_TRUE(Has(body, "Type=ipsec.1")) << body;
  EXPECT_TRUE(Has(body, "AmazonSideAsn=64512")) << body;
  // The params set no zone, so the field must be missing from the request altogether.
  EXPECT_FALSE(Names(body, "AvailabilityZone")) << body;
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=vpn-gateway")) << body;

  records::AttachVpnGatewayParams attach{NetBase()};
  attach.vpn_gateway_id = vgw->vpn_gateway_id;
  attach.vpc_id = vpc_id;
  e = Call([&](auto done) { connector_->AttachVpnGateway(std::move(attach), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // One attach call and one poll: the first answer already ends the wait. Longer waits are
  // scripted in AttachVpnGatewayPollsTheAttachment.
  EXPECT_EQ(1, Count("", "AttachVpnGateway"));
  EXPECT_EQ(1, Count("", "DescribeVpnGateways"));
  EXPECT_EQ(1, logs_.Count("Successfully attached vpn gateway."));

  records::FetchVpnGatewaysParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::VpnGateway>>();
  auto vgws = fetch.result;
  e = Call([&](auto done) { connector_->FetchVpnGateways(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, vgws->size());
  EXPECT_EQ(vgw->vpn_gateway_id, vgws->front().vpn_gateway_id);
  EXPECT_EQ(records::kGatewayTypeIpsec1, vgws->front().type);
  EXPECT_EQ("vgw-a", vgws->front().name);

  records::CreateCustomerGatewayParams customer{NetBase()};
  customer.bgp_asn = 65010;
  customer.public_ip = "198.51.100.7";
  customer.tag_specifications = Tags("vpc", "cgw-a");
  customer.result = std::make_shared<records::CustomerGateway>();
  auto cgw = customer.result;
  e = Call([&](auto done) {
    connector_->CreateCustomerGateway(std::move(customer), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  body = LastBody("CreateCustomerGateway");
  EXPECT_TRUE(Has(body, "BgpAsn=65010")) << body;
  // No type was set in the params, yet the request carries ipsec.1, as it does for the VPN gateway
  // above.
  EXPECT_TRUE(Has(body, "Type=ipsec.1")) << body;
  EXPECT_FALSE(Names(body, "DeviceName")) << body;
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=customer-gateway")) << body;
  records::FetchCustomerGatewaysParams cgws_params{NetBase()};
  cgws_params.result = std::make_shared<std::vector<records::CustomerGateway>>(4);
  auto cgws = cgws_params.result;
  e = Call([&](auto done) {
    connector_->FetchCustomerGateways(std::move(cgws_params), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The listing has no filter and may include other gateways, so this one is looked up by id. The
  // pointer refers into cgws, which must not be resized while it is in use.
  const records::CustomerGateway* found = nullptr;
  for (const auto& g : *cgws) {
    if (g.customer_gateway_id == cgw->customer_gateway_id) found = &g;
  }
  ASSERT_NE(nullptr, found);
  EXPECT_EQ("198.51.100.7", found->ip_address);
  // The number went in as an integer and comes back as text.
  EXPECT_EQ("65010", found->bgp_asn);
  EXPECT_EQ("cgw-a", found->name);

  // A connection seeded by awscli, read back through the listing.
  Json::Value vpn = Aws("create-vpn-connection --type ipsec.1 --customer-gateway-id " +
                        cgw->customer_gateway_id + " --vpn-gateway-id " + vgw->vpn_gateway_id);
  const std::string vpn_id = vpn["VpnConnection"]["VpnConnectionId"].asString();
  records::FetchVpnConnectionsParams connections{NetBase()};
  connections.result = std::make_shared<std::vector<records::VpnConnection>>(3);
  auto listed = connections.result;
  e = Call([&](auto done) {
    connector_->FetchVpnConnections(std::move(connections), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // Comparing the whole body shows that no filter, id or paging field is sent when the params set
  // none.
  EXPECT_EQ("Action=DescribeVpnConnections&Version=2016-11-15", LastBody("DescribeVpnConnections"));
  // The three blank entries are cut to one. This also means that the server must hold no other VPN
  // connection when the test runs.
  ASSERT_EQ(1u, listed->size());
  EXPECT_EQ(vpn_id, listed->front().vpn_connection_id);
  EXPECT_EQ(vgw->vpn_gateway_id, listed->front().vpn_gateway_id);
  EXPECT_EQ(cgw->customer_gateway_id, listed->front().customer_gateway_id);
  EXPECT_EQ(records::kGatewayTypeIpsec1, listed->front().type);
  EXPECT_EQ(records::kVpnStateAvailable, listed->front().state);
}

// Checks the text-to-enum mapping and the nested lists with a partly filled answer: vpn-1 leaves
// out some fields, and vpn-2 has nothing but its id.
TEST_F(GatewayNetworkOpsTest, VpnConnectionRecordsFromAScriptedAnswer) {
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "DescribeVpnConnections"})", 200,
      "<DescribeVpnConnectionsResponse><vpnConnectionSet><item>"
      "<vpnConnectionId>vpn-1</vpnConnectionId><transitGatewayId>tgw-1</transitGatewayId>"
      "<state>deleted</state><routes><item><destinationCidrBlock>10.9.0.0/16"
      "</destinationCidrBlock><source>Static</source><state>pending</state></item>"
      "<item><destinationCidrBlock>10.8.0.0/16</destinationCidrBlock></item></routes>"
      "<vgwTelemetry><item><status>DOWN</status><acceptedRouteCount>3</acceptedRouteCount>"
      "</item><item><outsideIpAddress>192.0.2.1</outsideIpAddress></item></vgwTelemetry>"
      "<options><tunnelInsideIpVersion>ipv6</tunnelInsideIpVersion><tunnelOptionSet><item>"
      "<phase1DHGroupNumberSet><item><value>14</value></item><item><value>2</value></item>"
      "</phase1DHGroupNumberSet><ikeVersionSet><item><value></value></item></ikeVersionSet>"
      "</item></tunnelOptionSet></options></item><item><vpnConnectionId>vpn-2</vpnConnectionId>"
      "</item></vpnConnectionSet></DescribeVpnConnectionsResponse>",
      1)));
  records::FetchVpnConnectionsParams p{NetBase()};
  p.result = std::make_shared<std::vector<records::VpnConnection>>(1);
  // One route is already there, to show what happens to the nested list of a reused entry.
  p.result->front().routes.resize(1);
  auto listed = p.result;
  auto e = Call([&](auto done) { connector_->FetchVpnConnections(std::move(p), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, listed->size());
  const records::VpnConnection& c = listed->front();
  EXPECT_EQ("", c.vpn_gateway_id);
  EXPECT_EQ("tgw-1", c.transit_gateway_id);
  EXPECT_EQ(records::kVpnStateDeleted, c.state);
  // Without a type element the record says none instead of falling back to ipsec.1.
  EXPECT_EQ(records::kGatewayTypeNone, c.type);
  // The reused entry keeps its earlier route; the new ones follow.
  ASSERT_EQ(3u, c.routes.size());
  EXPECT_EQ(records::kVpnStaticRouteSourceStatic, c.routes[1].source);
  EXPECT_EQ(records::kVpnStatePending, c.routes[1].state);
  EXPECT_EQ(records::kVpnStaticRouteSourceNotSet, c.routes[2].source);
  EXPECT_EQ(records::kVpnStateNotSet, c.routes[2].state);
  ASSERT_EQ(2u, c.vgw_telemetry.size());
  EXPECT_EQ(records::kTelemetryStatusDown, c.vgw_telemetry[0].status);
  EXPECT_EQ(3, c.vgw_telemetry[0].accepted_route_count);
  // The second telemetry item carries just an address, so its status is not set; it is not read as
  // down.
  EXPECT_EQ(records::kTelemetryStatusNotSet, c.vgw_telemetry[1].status);
  EXPECT_EQ(records::kTunnelInsideIpv6, c.options.tunnel_inside_ip_version);
  ASSERT_EQ(1u, c.options.tunnel_options.size());
  const auto& tunnel = c.options.tunnel_options[0];
  ASSERT_EQ(2u, tunnel.phase1_dh_group_numbers.size());
  // The numbers stay in the order of the answer, 14 before 2, and are not sorted.
  EXPECT_EQ(14, tunnel.phase1_dh_group_numbers[0].value);
  EXPECT_EQ(2, tunnel.phase1_dh_group_numbers[1].value);
  // An item adds an entry even when its value element is empty.
  ASSERT_EQ(1u, tunnel.ike_versions.size());
  EXPECT_EQ("", tunnel.ike_versions[0].value);
  EXPECT_EQ(records::kTunnelInsideIpVersionNotSet,
            listed->back().options.tunnel_inside_ip_version);
}

// The attachment poll, on scripted answers: the order of the attachments, the
// empty answer and the bound set by the crosswise flags.
TEST_F(GatewayNetworkOpsTest, AttachVpnGatewayPollsTheAttachment) {
  // One scripted poll sequence and what it must lead to. The last attachment in an answer decides:
  // detached, attached ends after one poll, while attached, detached asks again. An answer without
  // attachments counts as success; one without a gateway also ends with no error, but logs no
  // success line.
  struct Case {
    std::string name;
    std::vector<std::string> answers;  // one DescribeVpnGateways answer each
    int32_t type;
    int polls;
    int success_lines;
  } cases[] = {
      {"attaching then attached", {Gateways(Attachment("attaching")),
                                   Gateways(Attachment("attached"))}, ErrorProto::kNoError, 2, 1},
      {"detached then attached", {Gateways(Attachment("detached") + Attachment("attached"))},
       ErrorProto::kNoError, 1, 1},
      {"attached then detached",
       {Gateways(Attachment("attached") + Attachment("detached")),
        Gateways(Attachment("attached"))}, ErrorProto::kNoError, 2, 1},
      {"no attachment", {Gateways("")}, ErrorProto::kNoError, 1, 1},
      {"no gateway",
       {"<DescribeVpnGatewaysResponse><vpnGatewaySet/></DescribeVpnGatewaysResponse>"},
       ErrorProto::kNoError, 1, 0},
      {"still attaching past the bound",
       {Gateways(Attachment("attaching")), Gateways(Attachment("attaching")),
        Gateways(Attachment("attaching"))}, ErrorProto::kTimeout, 3, 0},
  };
  // In this test the 2 limits the polls that may follow the first, and the 50 is the wait between
  // them in milliseconds. The case that stays attaching thus makes 1 + 2 = 3 polls and then times
  // out.
  FLAGS_pellix_aws_connector_attach_vpn_gateway_delay_msecs = 2;
  FLAGS_pellix_aws_connector_attach_vpn_gateway_num_retries = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules and log lines left from the case before would change this one's answers and counts.
    ASSERT_TRUE(server_->ClearRules());
    logs_.Clear();
    ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "AttachVpnGateway"})", 200,
                                       "<AttachVpnGatewayResponse/>", 1)));
    // Added in order with a count of 1 each, so the first poll gets the first answer and the
    // second poll the next.
    for (const auto& answer : c.answers) {
      ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "DescribeVpnGateways"})", 200, answer, 1)));
    }
    records::AttachVpnGatewayParams p{NetBase()};
    p.vpn_gateway_id = "vgw-1";
    p.vpc_id = "vpc-1";
    const auto start = std::chrono::steady_clock::now();
    auto e = Call([&](auto done) { connector_->AttachVpnGateway(std::move(p), std::move(done)); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.type, e.type()) << e.error_detail();
    EXPECT_EQ(c.polls, Count("", "DescribeVpnGateways"));
    EXPECT_EQ(c.success_lines, logs_.Count("Successfully attached vpn gateway."));
    // With n polls there are n - 1 waits, so two polls take at least 50 ms and three at least 100
    // ms. No upper limit is checked, so a slow machine cannot fail this.
    EXPECT_GE(took, std::chrono::milliseconds(50 * (c.polls - 1)));
    for (const auto& body : Bodies("DescribeVpnGateways")) {
      EXPECT_TRUE(Has(body, "Filter.1.Name=vpn-gateway-id")) << body;
    }
  }
}

// The attach call and the polls draw on one retry budget.
TEST_F(GatewayNetworkOpsTest, AttachAndPollsShareOneRetryBudget) {
  // Four throttled answers and then a good one: the attach succeeds on its fifth call, with four
  // retries spent.
  ASSERT_TRUE(Fail("AttachVpnGateway", 503, "RequestLimitExceeded", "busy", 4));
  ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "AttachVpnGateway"})", 200,
                                     "<AttachVpnGatewayResponse/>", 1)));
  // Ten failures are more than the budget can reach, so the polls run out of retries before a good
  // answer could come.
  ASSERT_TRUE(Fail("DescribeVpnGateways", 503, "RequestLimitExceeded", "busy", 10));
  records::AttachVpnGatewayParams p{NetBase()};
  p.vpn_gateway_id = "vgw-1";
  p.vpc_id = "vpc-1";
  auto e = Call([&](auto done) { connector_->AttachVpnGateway(std::move(p), std::move(done)); });
  // With the budget gone the throttling error itself is returned, and its detail names the poll,
  // the call that failed last.
  EXPECT_EQ(ErrorProto::kRetry, e.type());
  EXPECT_EQ("Error fetching vpn gateways. Error: 1 msg: busy", e.error_detail());
  EXPECT_EQ(5, Count("", "AttachVpnGateway"));
  EXPECT_EQ(4, Count("", "DescribeVpnGateways"));  // 4 + 3 retries: the budget of 7
  // A comparison adds 1 or 0. Progress has one line per retry and none for a first call, so five
  // attach calls give 4 and four polls give 3.
  int attach = 0, poll = 0;
  for (const auto& r : Progress()) {
    attach += r == "Retrying AttachVpnGateway";
    poll += r == "Retrying DescribeVpnGateways";
  }
  EXPECT_EQ(4, attach);
  EXPECT_EQ(3, poll);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
