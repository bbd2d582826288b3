// VPC, subnet, route-table and DHCP operations through the connector facade
// against the local AWS, and the shared call shape (retries, budget, texts)
// over a few of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "pellix/cloud/connectors/aws/ops/create_vpc_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_vpcs_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

class VpcNetworkOpsTest : public NetworkOpTest {
 protected:
  std::string MakeVpc(const std::string& cidr, const std::string& name) {
    records::CreateVPCParams p{NetBase()};
    p.cidr_block = cidr;
    p.tag_specifications = Tags("subnet", name);
    p.result = std::make_shared<records::VPC>();
    auto vpc = p.result;
    auto e = Call([&](auto done) { connector_->CreateVPC(std::move(p), std::move(done)); });
    EXPECT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
    return vpc->vpc_id;
  }
  std::string MakeSubnet(const std::string& vpc_id, const std::string& cidr) {
    records::CreateSubnetParams p{NetBase()};
    p.vpc_id = vpc_id;
    p.cidr_block = cidr;
    p.result = std::make_shared<records::Subnet>();
    auto subnet = p.result;
    auto e = Call([&](auto done) { connector_->CreateSubnet(std::move(p), std::move(done)); });
    EXPECT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
    return subnet->subnet_id;
  }
};

TEST_F(VpcNetworkOpsTest, VpcsAreCreatedListedAndChanged) {
  records::CreateVPCParams create{NetBase()};
  create.cidr_block = "10.20.0.0/16";
  create.instance_tenancy = records::kTenancyDefault;
  // The record names another type: the VPC is tagged all the same.
  create.tag_specifications = Tags("subnet", "vpc-a");
  create.result = std::make_shared<records::VPC>();
  create.result->cidr_block = "stale";
  auto created = create.result;
  auto e = Call([&](auto done) { connector_->CreateVPC(std::move(create), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ("", e.error_detail());
  ASSERT_FALSE(created->vpc_id.empty());
  EXPECT_EQ("", created->cidr_block);  // only the id is handed back
  const std::string body = LastBody("CreateVpc");
  EXPECT_TRUE(Has(body, "CidrBlock=10.20.0.0%2F16")) << body;
  EXPECT_TRUE(Has(body, "InstanceTenancy=default")) << body;
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=vpc")) << body;
  EXPECT_FALSE(Names(body, "Ipv6Pool")) << body;
  EXPECT_FALSE(Names(body, "Ipv6CidrBlock")) << body;

  Json::Value seen = Aws("describe-vpcs --vpc-ids " + created->vpc_id);
  ASSERT_EQ(1u, seen["Vpcs"].size());
  EXPECT_EQ("10.20.0.0/16", seen["Vpcs"][0]["CidrBlock"].asString());
  bool named = false;
  for (const auto& t : seen["Vpcs"][0]["Tags"]) {
    named |= t["Key"].asString() == "Name" && t["Value"].asString() == "vpc-a";
  }
  EXPECT_TRUE(named);

  // A listing appends after what the caller's list holds.
  records::FetchVPCsParams fetch{NetBase()};
  fetch.vpc_id = created->vpc_id;
  fetch.result = std::make_shared<std::vector<records::VPC>>(1);
  fetch.result->front().vpc_id = "held";
  auto listed = fetch.result;
  e = Call([&](auto done) { connector_->FetchVPCs(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, listed->size());
  EXPECT_EQ("held", listed->front().vpc_id);
  const records::VPC& vpc = listed->back();
  EXPECT_EQ(created->vpc_id, vpc.vpc_id);
  EXPECT_EQ("10.20.0.0/16", vpc.cidr_block);
  EXPECT_EQ("vpc-a", vpc.name);
  EXPECT_EQ(records::kTenancyDefault, vpc.instance_tenancy);
  ASSERT_EQ(1u, vpc.tag_specifications.size());
  EXPECT_EQ("vpc", vpc.tag_specifications[0].resource_type);
  EXPECT_EQ(2u, vpc.tag_specifications[0].tags.size());
  // No id: every VPC of the region, the default one too.
  records::FetchVPCsParams all{NetBase()};
  all.result = std::make_shared<std::vector<records::VPC>>();
  auto every = all.result;
  e = Call([&](auto done) { connector_->FetchVPCs(std::move(all), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type());
  EXPECT_GE(every->size(), 2u);
  EXPECT_EQ("Action=DescribeVpcs&Version=2016-11-15", LastBody("DescribeVpcs"));

  // DNS hostnames on, then read back both attributes.
  records::ModifyVpcAttributeParams modify{NetBase()};
  modify.vpc_id = created->vpc_id;
  modify.attribute = "enableDnsHostname";
  modify.value = true;
  e = Call([&](auto done) { connector_->ModifyVpcAttribute(std::move(modify), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("ModifyVpcAttribute"), "EnableDnsHostnames.Value=true"));
  EXPECT_FALSE(Names(LastBody("ModifyVpcAttribute"), "EnableDnsSupport.Value"));
  struct Read {
    int32_t attribute;
    bool want;
    std::string sent;
  } reads[] = {{records::kVpcAttributeEnableDnsHostnames, true, "Attribute=enableDnsHostnames"},
               {records::kVpcAttributeEnableDnsSupport, true, "Attribute=enableDnsSupport"}};
  for (const auto& r : reads) {
    records::FetchVpcAttributeParams read{NetBase()};
    read.vpc_id = created->vpc_id;
    read.attribute = r.attribute;
    read.result = std::make_shared<bool>(!r.want);
    auto value = read.result;
    e = Call([&](auto done) { connector_->FetchVpcAttribute(std::move(read), std::move(done)); });
    ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
    EXPECT_EQ(r.want, *value) << r.sent;
    EXPECT_TRUE(Has(LastBody("DescribeVpcAttribute"), r.sent));
  }
  // "enableDnsHostnames" (with the s) is not the hostname selector.
  records::ModifyVpcAttributeParams other{NetBase()};
  other.vpc_id = created->vpc_id;
  other.attribute = "enableDnsHostnames";
  other.value = false;
  e = Call([&](auto done) { connector_->ModifyVpcAttribute(std::move(other), std::move(done)); });
  EXPECT_TRUE(Has(LastBody("ModifyVpcAttribute"), "EnableDnsSupport.Value=false"));
}

TEST_F(VpcNetworkOpsTest, SubnetsAreCreatedListedIntoAResizedListAndChanged) {
  const std::string vpc_id = MakeVpc("10.30.0.0/16", "vpc-s");
  records::CreateSubnetParams create{NetBase()};
  create.vpc_id = vpc_id;
  create.cidr_block = "10.30.1.0/24";
  create.tag_specifications = Tags("vpc", "subnet-a");
  create.result = std::make_shared<records::Subnet>();
  auto created = create.result;
  auto e = Call([&](auto done) { connector_->CreateSubnet(std::move(create), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string body = LastBody("CreateSubnet");
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=subnet")) << body;
  EXPECT_FALSE(Names(body, "AvailabilityZone")) << body;
  EXPECT_FALSE(Names(body, "OutpostArn")) << body;
  const std::string second = MakeSubnet(vpc_id, "10.30.2.0/24");

  // Two subnets into a list of five: two entries remain.
  records::FetchSubnetsParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::Subnet>>(5);
  auto listed = fetch.result;
  e = Call([&](auto done) { connector_->FetchSubnets(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("DescribeSubnets"), "Filter.1.Name=vpc-id"));
  ASSERT_EQ(2u, listed->size());
  std::vector<std::string> ids = {(*listed)[0].subnet_id, (*listed)[1].subnet_id};
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> want = {created->subnet_id, second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, ids);
  for (const auto& s : *listed) {
    ASSERT_EQ(1u, s.tag_specifications.size());
    EXPECT_EQ("subnet", s.tag_specifications[0].resource_type);
    EXPECT_EQ(s.subnet_id == created->subnet_id ? "subnet-a" : "", s.name);
    EXPECT_FALSE(s.subnet_arn.empty());
  }

  // One attribute per request, read back by awscli.
  records::ModifySubnetAttributeParams modify{NetBase()};
  modify.subnet_id = created->subnet_id;
  modify.attribute = "map_public_ip_on_launch";
  modify.map_public_ip_on_launch = true;
  modify.assign_ipv6_address_on_creation = true;  // not selected: not sent
  e = Call([&](auto done) {
    connector_->ModifySubnetAttribute(std::move(modify), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("ModifySubnetAttribute"), "MapPublicIpOnLaunch.Value=true"));
  EXPECT_FALSE(Names(LastBody("ModifySubnetAttribute"), "AssignIpv6AddressOnCreation.Value"));
  Json::Value seen = Aws("describe-subnets --subnet-ids " + created->subnet_id);
  ASSERT_EQ(1u, seen["Subnets"].size());
  EXPECT_TRUE(seen["Subnets"][0]["MapPublicIpOnLaunch"].asBool());
  EXPECT_EQ("10.30.1.0/24", seen["Subnets"][0]["CidrBlock"].asString());
  // An unknown selector sends the subnet id alone.
  records::ModifySubnetAttributeParams unknown{NetBase()};
  unknown.subnet_id = created->subnet_id;
  unknown.attribute = "Map_Public_Ip_On_Launch";
  Call([&](auto done) { connector_->ModifySubnetAttribute(std::move(unknown), std::move(done)); });
  EXPECT_EQ("Action=ModifySubnetAttribute&Version=2016-11-15&SubnetId=" + created->subnet_id,
            LastBody("ModifySubnetAttribute"));

  // An IPv6 block goes out as given; the local AWS decides.
  records::AssociateSubnetCidrBlockParams cidr{NetBase()};
  cidr.subnet_id = created->subnet_id;
  Call([&](auto done) {
    connector_->AssociateSubnetCidrBlock(std::move(cidr), std::move(done));
  });
  EXPECT_TRUE(Has(LastBody("AssociateSubnetCidrBlock"), "Ipv6CidrBlock="));
}

TEST_F(VpcNetworkOpsTest, RouteTablesRoutesAndAssociations) {
  const std::string vpc_id = MakeVpc("10.40.0.0/16", "vpc-r");
  const std::string subnet_id = MakeSubnet(vpc_id, "10.40.1.0/24");
  records::CreateRouteTableParams create{NetBase()};
  create.vpc_id = vpc_id;
  create.tag_specifications = Tags("vpc", "rt-a");
  create.result = std::make_shared<records::RouteTable>();
  create.result->routes.resize(3);
  auto table = create.result;
  auto e = Call([&](auto done) {
    connector_->CreateRouteTable(std::move(create), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_FALSE(table->route_table_id.empty());
  EXPECT_TRUE(table->routes.empty());
  EXPECT_TRUE(Has(LastBody("CreateRouteTable"), "TagSpecification.1.ResourceType=route-table"));

  Json::Value igw = Aws("create-internet-gateway");
  const std::string igw_id = igw["InternetGateway"]["InternetGatewayId"].asString();
  Aws("attach-internet-gateway --internet-gateway-id " + igw_id + " --vpc-id " + vpc_id);
  records::CreateRouteParams route{NetBase()};
  route.route_table_id = table->route_table_id;
  route.destination_cidr_block = "0.0.0.0/0";
  route.gateway_id = igw_id;
  route.result = std::make_shared<bool>(false);
  auto route_created = route.result;
  e = Call([&](auto done) { connector_->CreateRoute(std::move(route), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(*route_created);
  const std::string body = LastBody("CreateRoute");
  EXPECT_TRUE(Has(body, "GatewayId=" + igw_id)) << body;
  EXPECT_FALSE(Names(body, "NatGatewayId")) << body;

  records::AssociateRouteTableParams assoc{NetBase()};
  assoc.route_table_id = table->route_table_id;
  assoc.subnet_id = subnet_id;
  e = Call([&](auto done) {
    connector_->AssociateRouteTable(std::move(assoc), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_FALSE(Names(LastBody("AssociateRouteTable"), "GatewayId"));

  // The main table and ours, into a list of one: resized, entries merged.
  records::FetchRouteTablesParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::RouteTable>>(1);
  fetch.result->front().routes.resize(1);
  auto tables = fetch.result;
  e = Call([&](auto done) { connector_->FetchRouteTables(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, tables->size());
  const records::RouteTable* ours = nullptr;
  for (const auto& t : *tables) {
    if (t.route_table_id == table->route_table_id) ours = &t;
  }
  ASSERT_NE(nullptr, ours);
  EXPECT_EQ("rt-a", ours->name);
  bool via_igw = false;
  for (const auto& r : ours->routes) via_igw |= r.gateway_id == igw_id;
  EXPECT_TRUE(via_igw);
  bool associated = false;
  for (const auto& a : ours->associations) associated |= a.subnet_id == subnet_id;
  EXPECT_TRUE(associated);
  // The first entry kept its earlier route, the new ones after it.
  EXPECT_EQ("", tables->front().routes.front().gateway_id);
  EXPECT_EQ("", tables->front().routes.front().destination_cidr_block);

  // A refused route: the route detail, nothing stored.
  records::CreateRouteParams refused{NetBase()};
  refused.route_table_id = table->route_table_id;
  refused.result = std::make_shared<bool>(true);
  ASSERT_TRUE(Fail("CreateRoute", 400, "InvalidParameterValue", "no target", 1));
  e = Call([&](auto done) { connector_->CreateRoute(std::move(refused), std::move(done)); });
  EXPECT_EQ(ErrorProto::kInvalidRequest, e.type());
  EXPECT_EQ("Error in creating route. Error: 13 msg: no target", e.error_detail());
  EXPECT_EQ("Action=CreateRoute&Version=2016-11-15&RouteTableId=" + table->route_table_id,
            LastBody("CreateRoute"));
}

TEST_F(VpcNetworkOpsTest, DhcpOptionSets) {
  const std::string vpc_id = MakeVpc("10.50.0.0/16", "vpc-d");
  records::CreateDhcpOptionsParams create{NetBase()};
  create.tag_specifications = Tags("vpc", "dhcp-a");
  create.dhcp_configurations = {{"domain-name", {{"example.internal"}}},
                                {"domain-name-servers", {{"10.0.0.2"}, {"10.0.0.3"}}}};
  create.result = std::make_shared<records::DhcpOption>();
  auto option = create.result;
  auto e = Call([&](auto done) {
    connector_->CreateDhcpOptions(std::move(create), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_FALSE(option->dhcp_options_id.empty());
  EXPECT_TRUE(option->dhcp_configurations.empty());
  EXPECT_TRUE(Has(LastBody("CreateDhcpOptions"), "TagSpecification.1.ResourceType=dhcp-options"));

  records::AssociateDhcpOptionsParams assoc{NetBase()};
  assoc.dhcp_options_id = option->dhcp_options_id;
  assoc.vpc_id = vpc_id;
  e = Call([&](auto done) {
    connector_->AssociateDhcpOptions(std::move(assoc), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  Json::Value seen = Aws("describe-vpcs --vpc-ids " + vpc_id);
  EXPECT_EQ(option->dhcp_options_id, seen["Vpcs"][0]["DhcpOptionsId"].asString());

  // moto keeps no tags given at creation of an option set: awscli adds the name.
  Aws("create-tags --resources " + option->dhcp_options_id + " --tags Key=Name,Value=dhcp-a");
  records::FetchDhcpOptionsParams fetch{NetBase()};
  fetch.dhcp_options_id = option->dhcp_options_id;
  fetch.result = std::make_shared<std::vector<records::DhcpOption>>(3);
  auto sets = fetch.result;
  e = Call([&](auto done) { connector_->FetchDhcpOptions(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, sets->size());
  const records::DhcpOption& set = sets->front();
  EXPECT_EQ(option->dhcp_options_id, set.dhcp_options_id);
  EXPECT_EQ("dhcp-a", set.name);
  ASSERT_EQ(1u, set.tag_specifications.size());
  EXPECT_EQ("dhcp_options", set.tag_specifications[0].resource_type);
  bool servers = false;
  for (const auto& c : set.dhcp_configurations) {
    servers |= c.key == "domain-name-servers" && c.values.size() == 2;
  }
  EXPECT_TRUE(servers);
  // No id: no filter.
  records::FetchDhcpOptionsParams all{NetBase()};
  all.result = std::make_shared<std::vector<records::DhcpOption>>();
  Call([&](auto done) { connector_->FetchDhcpOptions(std::move(all), std::move(done)); });
  EXPECT_FALSE(Names(LastBody("DescribeDhcpOptions"), "Filter.1.Name"));
}

// The shared call shape, over a traced create and a plain listing.
TEST_F(VpcNetworkOpsTest, RetriesBudgetAndTexts) {
  FLAGS_aws_connector_max_retry_interval_msecs = 1000;
  struct Case {
    std::string name;
    std::string action;
    int status;
    std::string code;
    int failures;
    bool create;
    int32_t type;
    std::string detail;
    int requests;
    int retry_reports;
  } cases[] = {
      {"throttled seven times", "CreateVpc", 400, "RequestLimitExceeded", 7, true,
       ErrorProto::kNoError, "", 8, 7},
      {"eighth failure", "CreateVpc", 400, "RequestLimitExceeded", 8, true, ErrorProto::kRetry,
       "Error in creating vpc. Error: 1 msg: no luck", 8, 7},
      {"denied", "CreateVpc", 403, "UnauthorizedOperation", 1, true,
       ErrorProto::kPermissionDenied, "Error in creating vpc. Error: 16 msg: no luck", 1, 0},
      {"listing throttled once", "DescribeVpcs", 503, "RequestLimitExceeded", 1, false,
       ErrorProto::kNoError, "", 2, 1},
      {"listing denied", "DescribeVpcs", 403, "UnauthorizedOperation", 1, false,
       ErrorProto::kPermissionDenied, "Error fetching VPCs. Error: 16 msg: no luck", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    logs_.Clear();
    std::mutex mu;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> reports;
    records::AWSBaseParams base = NetBase();
    base.progress_reporter = [&](const std::string& text) {
      std::lock_guard<std::mutex> l(mu);
      reports.push_back({text, std::chrono::steady_clock::now()});
    };
    ASSERT_TRUE(Fail(c.action, c.status, c.code, "no luck", c.failures));
    base::Error e;
    std::shared_ptr<records::VPC> vpc;
    std::shared_ptr<std::vector<records::VPC>> vpcs;
    if (c.create) {
      records::CreateVPCParams p{base};
      p.cidr_block = "10.60.0.0/16";
      p.result = vpc = std::make_shared<records::VPC>();
      e = Call([&](auto done) { connector_->CreateVPC(std::move(p), std::move(done)); });
    } else {
      records::FetchVPCsParams p{base};
      p.result = vpcs = std::make_shared<std::vector<records::VPC>>();
      e = Call([&](auto done) { connector_->FetchVPCs(std::move(p), std::move(done)); });
    }
    EXPECT_EQ(c.type, e.type());
    EXPECT_EQ(c.detail, e.error_detail());
    EXPECT_EQ(c.requests, Count("", c.action));
    const std::string method = c.create ? "CreateVPC" : "DescribeVPCs";
    std::lock_guard<std::mutex> l(mu);
    ASSERT_EQ(static_cast<size_t>(c.retry_reports), reports.size());
    for (const auto& r : reports) EXPECT_EQ("Retrying " + method, r.first);
    // Each wait at least doubles: 2, 4, 8, ... ms before the next attempt.
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
      EXPECT_GE(reports[i + 1].second - reports[i].second,
                std::chrono::milliseconds(2 << i)) << i;
    }
    // Traced calls log their name at every attempt, listings never.
    int opening = 0;
    for (const auto& line : logs_.Lines()) opening += line == "INFO: " + method;
    EXPECT_EQ(c.create ? c.requests : 0, opening);
    if (c.type != ErrorProto::kNoError && vpc) { EXPECT_EQ("", vpc->vpc_id); }
    if (c.type != ErrorProto::kNoError && vpcs) { EXPECT_TRUE(vpcs->empty()); }
  }
}

// What each tenancy code sends, and how scripted listings fill the records:
// the last IPv6 association of a VPC, each from a fresh record; subnets into
// a longer list that keep the optional values their entries held.
TEST_F(VpcNetworkOpsTest, TenancyCodesAndListingsFromScriptedAnswers) {
  struct Tenancy {
    int32_t code;
    const char* sent;
  } tenancies[] = {{records::kTenancyDefault, "InstanceTenancy=default"},
                   {records::kTenancyDedicated, "InstanceTenancy=dedicated"},
                   {records::kTenancyHost, "InstanceTenancy=host"},
                   {records::kTenancyNotSet, "InstanceTenancy=host"}};
  for (const auto& t : tenancies) {
    records::CreateVPCParams p{NetBase()};
    p.cidr_block = "10.80.0.0/16";
    p.instance_tenancy = t.code;
    p.result = std::make_shared<records::VPC>();
    Call([&](auto done) { connector_->CreateVPC(std::move(p), std::move(done)); });
    const std::string body = LastBody("CreateVpc");
    EXPECT_TRUE(Has(body, t.sent)) << t.code << ": " << body;
  }

  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "DescribeVpcs"})", 200,
      "<DescribeVpcsResponse><vpcSet><item><vpcId>vpc-6</vpcId><instanceTenancy>dedicated</instanceTenancy>"
      "<ipv6CidrBlockAssociationSet>"
      "<item><associationId>a-1</associationId><ipv6CidrBlock>2600:1::/56</ipv6CidrBlock>"
      "<ipv6Pool>pool-1</ipv6Pool></item>"
      "<item><associationId>a-2</associationId><ipv6Pool>pool-2</ipv6Pool></item>"
      "<item><associationId>a-3</associationId><ipv6CidrBlock>2600:3::/56</ipv6CidrBlock></item>"
      "</ipv6CidrBlockAssociationSet></item></vpcSet></DescribeVpcsResponse>",
      1)));
  records::FetchVPCsParams vp{NetBase()};
  vp.result = std::make_shared<std::vector<records::VPC>>();
  auto vpcs = vp.result;
  auto e = Call([&](auto done) { connector_->FetchVPCs(std::move(vp), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, vpcs->size());
  const auto& a = vpcs->front().ipv6_cidr_block_association;
  EXPECT_EQ("a-3", a.association_id);
  EXPECT_EQ("2600:3::/56", a.ipv6_cidr_block);
  EXPECT_EQ("", a.ipv6_pool) << "each association starts from a fresh record";
  EXPECT_EQ(records::kTenancyDedicated, vpcs->front().instance_tenancy);
  EXPECT_EQ("", vpcs->front().name);
  ASSERT_EQ(1u, vpcs->front().tag_specifications.size());
  EXPECT_EQ("vpc", vpcs->front().tag_specifications[0].resource_type);
  EXPECT_TRUE(vpcs->front().tag_specifications[0].tags.empty());

  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "DescribeSubnets"})", 200,
      "<DescribeSubnetsResponse><subnetSet>"
      "<item><subnetId>subnet-1</subnetId><subnetArn>arn:new</subnetArn>"
      "<tagSet><item><key>name</key><value>lower</value></item></tagSet></item>"
      "<item><subnetId>subnet-2</subnetId>"
      "<ipv6CidrBlockAssociationSet><item><ipv6CidrBlock>2600:9::/64</ipv6CidrBlock></item>"
      "</ipv6CidrBlockAssociationSet></item>"
      "</subnetSet></DescribeSubnetsResponse>",
      1)));
  records::FetchSubnetsParams sp{NetBase()};
  sp.vpc_id = "vpc-6";
  sp.result = std::make_shared<std::vector<records::Subnet>>(5);
  for (auto& s : *sp.result) {
    s.subnet_arn = "arn:old";
    s.customer_owned_ipv4_pool = "pool-old";
    s.ipv6_cidr_block_associations.resize(1);
  }
  auto subnets = sp.result;
  e = Call([&](auto done) { connector_->FetchSubnets(std::move(sp), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, subnets->size());
  EXPECT_EQ("arn:new", (*subnets)[0].subnet_arn);
  EXPECT_EQ("arn:old", (*subnets)[1].subnet_arn) << "an absent value keeps what the entry held";
  EXPECT_EQ("pool-old", (*subnets)[0].customer_owned_ipv4_pool);
  EXPECT_EQ("", (*subnets)[0].name) << "only the key Name names a subnet";
  ASSERT_EQ(2u, (*subnets)[1].ipv6_cidr_block_associations.size()) << "appended after the held one";
  EXPECT_EQ("", (*subnets)[1].ipv6_cidr_block_associations[1].association_id);
  EXPECT_EQ("2600:9::/64", (*subnets)[1].ipv6_cidr_block_associations[1].ipv6_cidr_block);
  EXPECT_EQ(1u, (*subnets)[0].tag_specifications.size());
}

TEST_F(VpcNetworkOpsTest, TheAttributeSelectorPicksTheAnswersValue) {
  // The two values differ, so the one copied shows; a selector outside 1 and 2 copies none.
  const std::string answer =
      "<DescribeVpcAttributeResponse><vpcId>vpc-x</vpcId><enableDnsSupport><value>true</value>"
      "</enableDnsSupport><enableDnsHostnames><value>false</value></enableDnsHostnames>"
      "</DescribeVpcAttributeResponse>";
  const std::string bare = "<DescribeVpcAttributeResponse><vpcId>vpc-x</vpcId></DescribeVpcAttributeResponse>";
  struct Case {
    int32_t attribute;
    std::string answer;
    bool before, after;
  } cases[] = {
      {records::kVpcAttributeEnableDnsSupport, answer, false, true},
      {records::kVpcAttributeEnableDnsHostnames, answer, true, false},
      {0, answer, false, false},
      {3, answer, true, true},
      {records::kVpcAttributeEnableDnsSupport, bare, true, false},  // no value reads as false
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "DescribeVpcAttribute"})", 200, c.answer, 1)));
    records::FetchVpcAttributeParams read{NetBase()};
    read.vpc_id = "vpc-x";
    read.attribute = c.attribute;
    read.result = std::make_shared<bool>(c.before);
    auto value = read.result;
    auto e = Call([&](auto done) { connector_->FetchVpcAttribute(std::move(read), std::move(done)); });
    ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
    EXPECT_EQ(c.after, *value);
  }
}

TEST_F(VpcNetworkOpsTest, ClassicLinkDnsSupportOfOneVpcIsAppended) {
  auto entry = [](const std::string& id, bool on) {
    return "<item><vpcId>" + id + "</vpcId><classicLinkDnsSupported>" + (on ? "true" : "false") +
           "</classicLinkDnsSupported></item>";
  };
  struct Case {
    std::string name, vpcs;
    std::vector<uint8_t> want;  // after the {1} handed in
  } cases[] = {
      {"no entries", "", {1}},
      {"other VPCs only, one in other case", entry("vpc-b", true) + entry("VPC-A", false), {1}},
      {"two entries of the VPC in answer order",
       entry("vpc-a", false) + entry("vpc-b", true) + entry("vpc-a", true), {1, 0, 1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "DescribeVpcClassicLinkDnsSupport"})", 200,
                                       "<DescribeVpcClassicLinkDnsSupportResponse><vpcs>" + c.vpcs +
                                           "</vpcs><nextToken>later</nextToken>"
                                           "</DescribeVpcClassicLinkDnsSupportResponse>",
                                       1)));
    records::FetchVpcClassicLinkDnsSupportParams p{NetBase()};
    p.vpc_id = "vpc-a";
    p.result = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1});
    auto list = p.result;
    auto e = Call([&](auto done) { connector_->FetchVpcClassicLinkDnsSupport(std::move(p), std::move(done)); });
    ASSERT_EQ(ErrorProto::kNoError, e.type()) << c.name << e.error_detail();
    EXPECT_EQ(c.want, *list) << c.name;
    EXPECT_EQ(1, Count("", "DescribeVpcClassicLinkDnsSupport")) << c.name;
    EXPECT_FALSE(Names(LastBody("DescribeVpcClassicLinkDnsSupport"), "VpcIds.1")) << c.name;
  }
}

TEST_F(VpcNetworkOpsTest, AListingWithANextTokenIsReadOnce) {
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "DescribeVpcs"})", 200,
      "<DescribeVpcsResponse><vpcSet><item><vpcId>vpc-1</vpcId><cidrBlock>10.1.0.0/16</cidrBlock>"
      "</item></vpcSet><nextToken>more</nextToken></DescribeVpcsResponse>",
      1)));
  records::FetchVPCsParams p{NetBase()};
  p.result = std::make_shared<std::vector<records::VPC>>();
  auto vpcs = p.result;
  auto e = Call([&](auto done) { connector_->FetchVPCs(std::move(p), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ(1, Count("", "DescribeVpcs"));
  ASSERT_EQ(1u, vpcs->size());
  EXPECT_EQ("vpc-1", vpcs->front().vpc_id);
}

TEST_F(VpcNetworkOpsTest, AnOpDestroyedWithItsCallInFlightNeverCallsBack) {
  records::CreateVPCParams p{NetBase()};
  p.cidr_block = "10.70.0.0/16";
  p.result = std::make_shared<records::VPC>();
  auto vpc = p.result;
  auto op = std::make_shared<CreateVPCOp>(std::move(p));
  auto runner = op_context_->closure_runner;
  std::atomic<bool> called{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  runner->Add([op, &called] { op->Start([&called] { called = true; }); });
  // Hold the runner so the answer waits behind this closure.
  runner->Add([released] { released.wait(); });
  for (int i = 0; i < 500 && Count("", "CreateVpc") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(1, Count("", "CreateVpc"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  op.reset();
  release.set_value();
  std::promise<void> idle;
  runner->Add([&idle] { idle.set_value(); });
  ASSERT_EQ(std::future_status::ready, idle.get_future().wait_for(std::chrono::seconds(30)));
  EXPECT_FALSE(called);
  EXPECT_EQ("", vpc->vpc_id);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
