// Transit-gateway operations through the connector facade against the local
// AWS: the create-and-wait ops on scripted state sequences, the listings and
// the route-table ops; moto lacks multicast domains, whose answers come from
// the shim.

#include <gtest/gtest.h>

#include <chrono>

#include "pellix/cloud/connectors/aws/ops/associate_tgw_route_table_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_multicast_domain_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using records::TransitGatewayOptionValue;

// Fixture for tests that drive the connector against the local server and then check three things:
// the record the caller gets, the requests that were sent and the lines that were logged. Scripted
// rules answer first where a test adds them, and moto answers the rest. The tests shorten the
// polls through global flags, which TearDown sets back.
class TransitGatewayOpsTest : public NetworkOpTest {
 protected:
  // Flags are global to the process, so a value left behind by one test would change the waits of
  // the next.
  void TearDown() override {
    FLAGS_pellix_aws_connector_create_transit_gateway_delay_msecs = 2000;
    FLAGS_pellix_aws_connector_create_transit_gateway_num_retries = 40;
    FLAGS_pellix_aws_connector_associate_tgw_rt_delay_msecs = 2000;
    FLAGS_pellix_aws_connector_associate_tgw_rt_num_retries = 40;
    NetworkOpTest::TearDown();
  }
  // A describe answer that lists a single gateway with the given id and state, for use as a
  // scripted poll answer.
  static std::string Gateways(const std::string& id, const std::string& state) {
    return "<DescribeTransitGatewaysResponse><transitGatewaySet><item><transitGatewayId>" + id +
           "</transitGatewayId><state>" + state +
           "</state></item></transitGatewaySet></DescribeTransitGatewaysResponse>";
  }
  // Creates a gateway with a fixed mix of option values and returns the record the connector
  // filled; the error goes to *e. The record comes back after a failure too, which lets the
  // time-out case look at it.
  std::shared_ptr<records::TransitGateway> CreateGateway(base::Error* e) {
    records::CreateTransitGatewayParams p{NetBase()};
    p.description = "hub";
    p.options.dns_support = TransitGatewayOptionValue::kEnable;
    // CreateWaitsForTheGatewayToBeAvailable expects this option in the request even though it has
    // no value.
    p.options.vpn_ecmp_support = TransitGatewayOptionValue::kOptionValueNotSet;
    // A raw number in place of a named value; the request is expected to carry disable for it.
    p.options.multicast_support = static_cast<TransitGatewayOptionValue>(7);
    p.options.amazon_side_asn = 64600;
    // Built with "vpc", yet the request is expected to name transit-gateway as the tagged resource
    // type.
    p.tag_specifications = Tags("vpc", "tgw-a");
    p.result = std::make_shared<records::TransitGateway>();
    // Left in the record beforehand to show that the operation clears old content.
    p.result->description = "stale";
    // Taken before the call because p is moved into it, and p.result would be null afterwards.
    auto gateway = p.result;
    *e = Call([&](auto done) { connector_->CreateTransitGateway(std::move(p), std::move(done)); });
    return gateway;
  }
};

// Pending, then available; the bound passing first; the poll flags crosswise.
TEST_F(TransitGatewayOpsTest, CreateWaitsForTheGatewayToBeAvailable) {
  // One run of create and wait: the states the polls see in turn, then the expected error type,
  // number of polls and number of success lines.
  struct Case {
    std::string name;
    std::vector<std::string> states;  // scripted answers, then moto's own
    int32_t type;
    int polls;
    int success_lines;
  } cases[] = {
      {"pending then available", {"pending", "available"}, ErrorProto::kNoError, 2, 1},
      {"still pending past the bound", {"pending", "modifying", "pending"}, ErrorProto::kTimeout, 3,
       0},
  };
  // The delay flag acts as the bound and the retries flag as the milliseconds between polls. With
  // 2 and 50, a third poll that is still pending ends in a time-out, after two waits of 50 ms.
  FLAGS_pellix_aws_connector_create_transit_gateway_delay_msecs = 2;
  FLAGS_pellix_aws_connector_create_transit_gateway_num_retries = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are exact for one case, so neither rules nor log lines may carry over from
    // the case before.
    ASSERT_TRUE(server_->ClearRules());
    logs_.Clear();
    for (const auto& state : c.states) {
      // Each rule serves one call, so the polls use up the states in the order they were added.
      // The id tgw-x is not the one the create call returned: the wait goes by the state.
      ASSERT_TRUE(server_->AddRules(
          Rule(R"({"action": "DescribeTransitGateways"})", 200, Gateways("tgw-x", state), 1)));
    }
    // Started before the create call, so the time taken includes that call and can serve only as a
    // lower limit.
    const auto start = std::chrono::steady_clock::now();
    base::Error e;
    auto gateway = CreateGateway(&e);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.type, e.type()) << e.error_detail();
    EXPECT_EQ(c.polls, Count("", "DescribeTransitGateways"));
    // The first poll needs no wait before it: 2 polls take at least 50 ms and 3 polls at least 100
    // ms.
    EXPECT_GE(took, std::chrono::milliseconds(50 * (c.polls - 1)));
    // A time-out must not log success, hence 0 lines for the second case.
    EXPECT_EQ(c.success_lines, logs_.Count("Successfully created transit gateway."));
    // The caller's record holds the new id alone, also after a time-out.
    ASSERT_FALSE(gateway->transit_gateway_id.empty());
    // Neither the old "stale" nor the "hub" that was sent shows up here.
    EXPECT_EQ("", gateway->description);
    const std::string body = LastBody("CreateTransitGateway");
    EXPECT_TRUE(Has(body, "Options.DnsSupport=enable")) << body;
    // The raw 7 from CreateGateway ends up as disable.
    EXPECT_TRUE(Has(body, "Options.MulticastSupport=disable")) << body;
    // Not set, yet marked as set: sent empty.
    EXPECT_TRUE(Has(body, "Options.VpnEcmpSupport=")) << body;
    EXPECT_TRUE(Has(body, "Options.AmazonSideAsn=64600")) << body;
    EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=transit-gateway")) << body;
    // The polls must ask for the gateway just created, by the id from the create answer, or they
    // could wait on another one.
    for (const auto& poll : Bodies("DescribeTransitGateways")) {
      EXPECT_TRUE(Has(poll, "Filter.1.Value.1=" + gateway->transit_gateway_id)) << poll;
    }
  }
}

// Walks one gateway through its life on moto: route table, VPC attachment, association,
// propagation, a static route, a search and the disassociation. The order matters, as later steps
// use the ids that earlier ones returned; the ASSERTs stop the test where going on would make no
// sense. Along the way it pins down which operations replace the caller's list and which append to
// it.
TEST_F(TransitGatewayOpsTest, GatewaysRouteTablesAttachmentsAndRoutes) {
  base::Error e;
  auto gateway = CreateGateway(&e);
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string tgw_id = gateway->transit_gateway_id;
  // Read back past the connector, since the created record doesn't hold the description.
  Json::Value seen = Aws("describe-transit-gateways --transit-gateway-ids " + tgw_id);
  EXPECT_EQ("hub", seen["TransitGateways"][0]["Description"].asString());

  records::FetchTransitGatewaysParams fetch{NetBase()};
  fetch.transit_gateway_id = tgw_id;
  // Three blank entries go in and one gateway comes out, so this fetch replaces the list instead
  // of appending to it.
  fetch.result = std::make_shared<std::vector<records::TransitGateway>>(3);
  auto gateways = fetch.result;
  e = Call([&](auto done) { connector_->FetchTransitGateways(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, gateways->size());
  EXPECT_EQ(tgw_id, gateways->front().transit_gateway_id);
  // The name is taken from the tags given at creation.
  EXPECT_EQ("tgw-a", gateways->front().name);
  EXPECT_EQ(records::TransitGatewayState::kAvailable, gateways->front().state);
  EXPECT_EQ(TransitGatewayOptionValue::kEnable, gateways->front().options.dns_support);
  ASSERT_EQ(1u, gateways->front().tag_specifications.size());
  // Records spell the resource type with underscores, while the requests use hyphens.
  EXPECT_EQ("transit_gateway", gateways->front().tag_specifications[0].resource_type);

  records::CreateTransitGatewayRouteTableParams rt{NetBase()};
  rt.transit_gateway_id = tgw_id;
  rt.tag_specifications = Tags("vpc", "tgw-rt");
  rt.result = std::make_shared<records::TransitGatewayRouteTable>();
  // As in CreateGateway, a second pointer to the result is kept, because the params are moved into
  // the call. The steps below do the same.
  auto table = rt.result;
  e = Call([&](auto done) {
    connector_->CreateTransitGatewayRouteTable(std::move(rt), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_FALSE(table->transit_gateway_route_table_id.empty());
  // The list parameter may be sent under a plural or a singular name, and either will do; what
  // counts is the resource type, which again differs from the "vpc" given in the tags.
  EXPECT_TRUE(Has(LastBody("CreateTransitGatewayRouteTable"),
                  "TagSpecifications.1.ResourceType=transit-gateway-route-table") ||
              Has(LastBody("CreateTransitGatewayRouteTable"),
                  "TagSpecification.1.ResourceType=transit-gateway-route-table"))
      << LastBody("CreateTransitGatewayRouteTable");
  EXPECT_EQ(1, logs_.Count("Successfully created tgw route table."));

  // Made directly rather than through the connector, because the attachment needs an existing VPC
  // and subnet in it.
  const std::string vpc_id = Aws("create-vpc --cidr-block 10.99.0.0/16")["Vpc"]["VpcId"].asString();
  const std::string subnet_id = Aws("create-subnet --vpc-id " + vpc_id +
                                    " --cidr-block 10.99.1.0/24")["Subnet"]["SubnetId"].asString();
  records::CreateTransitGatewayVpcAttachmentParams attach{NetBase()};
  attach.transit_gateway_id = tgw_id;
  attach.vpc_id = vpc_id;
  attach.subnet_ids = {subnet_id};
  attach.options.dns_support = TransitGatewayOptionValue::kEnable;
  attach.result = std::make_shared<records::TransitGatewayVpcAttachment>();
  auto attachment = attach.result;
  e = Call([&](auto done) {
    connector_->CreateTransitGatewayVpcAttachment(std::move(attach), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string attachment_id = attachment->transit_gateway_attachment_id;
  ASSERT_FALSE(attachment_id.empty());
  // Shows that creation went on to poll for the attachment, by its id.
  EXPECT_TRUE(Has(LastBody("DescribeTransitGatewayAttachments"),
                  "Filter.1.Name=transit-gateway-attachment-id"));

  records::FetchTransitGatewayVpcAttachmentsParams vpc_attachments{NetBase()};
  // The VPC is new to this test, so filtering by it must leave exactly the one attachment.
  vpc_attachments.vpc_id = vpc_id;
  vpc_attachments.result = std::make_shared<std::vector<records::TransitGatewayVpcAttachment>>();
  auto listed = vpc_attachments.result;
  e = Call([&](auto done) {
    connector_->FetchTransitGatewayVpcAttachments(std::move(vpc_attachments), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, listed->size());
  EXPECT_EQ(attachment_id, listed->front().transit_gateway_attachment_id);
  EXPECT_EQ(std::vector<std::string>{subnet_id}, listed->front().subnet_ids);
  // The create call has already waited for the attachment, so the listing finds it available.
  EXPECT_EQ(records::TransitGatewayAttachmentState::kAvailable, listed->front().state);

  records::FetchTransitGatewayAttachmentsParams all_attachments{NetBase()};
  // The same attachment through the general listing, where a VPC is one of several kinds of
  // resource and is named by resource_id.
  all_attachments.resource_id = vpc_id;
  all_attachments.result = std::make_shared<std::vector<records::TransitGatewayAttachment>>();
  auto attachments = all_attachments.result;
  e = Call([&](auto done) {
    connector_->FetchTransitGatewayAttachments(std::move(all_attachments), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, attachments->size());
  EXPECT_EQ(records::TransitGatewayResourceType::kVpc, attachments->front().resource_type);
  // No tags were given for the attachment, yet at(0) needs an entry, so the listing must add one
  // of its own accord.
  EXPECT_EQ("transit_gateway_attachment",
            attachments->front().tag_specifications.at(0).resource_type);

  records::FetchTransitGatewayRouteTablesParams tables_params{NetBase()};
  tables_params.transit_gateway_id = tgw_id;
  tables_params.result = std::make_shared<std::vector<records::TransitGatewayRouteTable>>();
  auto tables = tables_params.result;
  e = Call([&](auto done) {
    connector_->FetchTransitGatewayRouteTables(std::move(tables_params), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The gateway may have further route tables, so the test looks for its own by id and name and
  // leaves the size of the list open.
  bool ours = false;
  for (const auto& t : *tables) {
    ours |= t.transit_gateway_route_table_id == table->transit_gateway_route_table_id &&
            t.name == "tgw-rt";
  }
  EXPECT_TRUE(ours);

  // Associate with our table, propagate, route and search.
  records::AssociateTransitGatewayRouteTableParams assoc{NetBase()};
  assoc.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  assoc.transit_gateway_attachment_id = attachment_id;
  assoc.result = std::make_shared<records::TransitGatewayAssociation>();
  auto association = assoc.result;
  e = Call([&](auto done) {
    connector_->AssociateTransitGatewayRouteTable(std::move(assoc), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The association recorded is the one from the changing call's answer.
  EXPECT_EQ(attachment_id, association->transit_gateway_attachment_id);
  // How many polls it takes depends on the states moto reports, so just a minimum is checked;
  // AssociationPoll covers exact counts.
  EXPECT_GE(Count("", "GetTransitGatewayRouteTableAssociations"), 1);

  records::GetTransitGatewayRouteTableAssociationsParams get_assoc{NetBase()};
  get_assoc.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  get_assoc.resource_id = vpc_id;
  // Starts with one blank entry to tell appending from replacing.
  get_assoc.result = std::make_shared<std::vector<records::TransitGatewayRouteTableAssociation>>(1);
  auto associations = get_assoc.result;
  e = Call([&](auto done) {
    connector_->GetTransitGatewayRouteTableAssociations(std::move(get_assoc), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, associations->size());  // appended after the caller's one
  // The new entry is the last one, behind the blank one the caller passed in.
  EXPECT_EQ(attachment_id, associations->back().transit_gateway_attachment_id);
  EXPECT_EQ(records::TransitGatewayAssociationState::kAssociated, associations->back().state);
  EXPECT_EQ(1, logs_.Count("Successfully fetched transit gateway route associations."));

  records::EnableTransitGatewayRouteTablePropagationParams propagate{NetBase()};
  propagate.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  propagate.transit_gateway_attachment_id = attachment_id;
  // The result is a plain string here: the id of the resource whose routes are propagated, which
  // takes the place of the old text.
  propagate.result = std::make_shared<std::string>("stale");
  auto resource = propagate.result;
  e = Call([&](auto done) {
    connector_->EnableTransitGatewayRouteTablePropagation(std::move(propagate), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ(vpc_id, *resource);
  records::GetTransitGatewayRouteTablePropagationsParams get_prop{NetBase()};
  get_prop.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  get_prop.resource_id = vpc_id;
  get_prop.result = std::make_shared<std::vector<records::TransitGatewayRouteTablePropagation>>();
  auto propagations = get_prop.result;
  e = Call([&](auto done) {
    connector_->GetTransitGatewayRouteTablePropagations(std::move(get_prop), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, propagations->size());
  // Enabling must have taken effect by now, as this reads the state from the route table and not
  // from the enabling call's answer.
  EXPECT_EQ(records::TransitGatewayPropagationState::kEnabled, propagations->front().state);
  EXPECT_EQ(1, logs_.Count("Successfully fetched tgw rt propagations."));

  records::CreateTransitGatewayRouteParams route{NetBase()};
  route.destination_cidr_block = "172.16.0.0/16";
  route.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  route.transit_gateway_attachment_id = attachment_id;
  route.result = std::make_shared<records::TransitGatewayRoute>();
  // The new route has a CIDR block and no prefix list, so this old value has to be gone
  // afterwards.
  route.result->prefix_list_id = "stale";
  auto created_route = route.result;
  e = Call([&](auto done) {
    connector_->CreateTransitGatewayRoute(std::move(route), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ("172.16.0.0/16", created_route->destination_cidr_block);
  EXPECT_EQ("", created_route->prefix_list_id);
  // Sent as false although the params above don't set it.
  EXPECT_TRUE(Has(LastBody("CreateTransitGatewayRoute"), "Blackhole=false"));

  records::SearchTransitGatewayRoutesParams search{NetBase()};
  search.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  search.resource_id = vpc_id;
  // Four blank entries, more than the search can return here, so any left over would show in the
  // size check below.
  search.result = std::make_shared<std::vector<records::TransitGatewayRoute>>(4);
  auto routes = search.result;
  e = Call([&](auto done) {
    connector_->SearchTransitGatewayRoutes(std::move(search), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(Has(LastBody("SearchTransitGatewayRoutes"), "Filter.1.Name=attachment.resource-id"));
  // The search may also return the propagated route, so the static one is picked out by block and
  // type, wherever it stands.
  bool static_route = false;
  for (const auto& r : *routes) {
    static_route |= r.destination_cidr_block == "172.16.0.0/16" &&
                    r.type == records::TransitGatewayRouteType::kStatic;
  }
  EXPECT_TRUE(static_route);
  // One static and perhaps one propagated route: at most 2, which shows the caller's 4 entries
  // were cut down.
  EXPECT_LE(routes->size(), 2u);

  // Undoes the association made above. The wait now runs the other way and ends once no
  // association of this attachment is listed.
  records::DisassociateTransitGatewayRouteTableParams disassoc{NetBase()};
  disassoc.transit_gateway_route_table_id = table->transit_gateway_route_table_id;
  disassoc.transit_gateway_attachment_id = attachment_id;
  disassoc.result = std::make_shared<records::TransitGatewayAssociation>();
  e = Call([&](auto done) {
    connector_->DisassociateTransitGatewayRouteTable(std::move(disassoc), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The success line is logged when the wait has ended, so a single line also tells that the list
  // was seen empty.
  EXPECT_EQ(1, logs_.Count("Successfully disassociated tgw route table."));
}

// The association poll on scripted answers, its flags crosswise.
TEST_F(TransitGatewayOpsTest, AssociationPoll) {
  // Wraps any number of items, including none, into one poll answer.
  auto answer = [](const std::string& states) {
    return "<GetTransitGatewayRouteTableAssociationsResponse><associations>" + states +
           "</associations></GetTransitGatewayRouteTableAssociationsResponse>";
  };
  // Carries no resourceType, unlike the answer to the associating call, which lets the checks
  // below tell the two sources apart.
  auto item = [](const std::string& state) {
    return "<item><transitGatewayAttachmentId>tgw-attach-1</transitGatewayAttachmentId><state>" +
           state + "</state></item>";
  };
  // In the third case the first answer lists associated and then disassociated. The last one isn't
  // associated, so polling goes on and runs past the bound. The case with nothing listed ends
  // after one poll, without an error but also without a success line.
  struct Case {
    std::string name;
    // The poll answers in order, one for each poll.
    std::vector<std::string> answers;
    int32_t type;
    int polls;
    int success_lines;
  } cases[] = {
      {"associating then associated", {answer(item("associating")), answer(item("associated"))},
       ErrorProto::kNoError, 2, 1},
      {"nothing listed", {answer("")}, ErrorProto::kNoError, 1, 0},
      {"the last one listed decides", {answer(item("associated") + item("disassociated")),
                                       answer(item("disassociating")), answer(item("associating"))},
       ErrorProto::kTimeout, 3, 0},
  };
  // Crosswise as for the gateway: a bound of 2 and 50 ms between polls, so the third case times
  // out on its third poll.
  FLAGS_pellix_aws_connector_associate_tgw_rt_delay_msecs = 2;
  FLAGS_pellix_aws_connector_associate_tgw_rt_num_retries = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    logs_.Clear();
    // The associating call is scripted as well, because the ids used here don't exist in moto.
    ASSERT_TRUE(server_->AddRules(Rule(
        R"({"action": "AssociateTransitGatewayRouteTable"})", 200,
        "<AssociateTransitGatewayRouteTableResponse><association><transitGatewayRouteTableId>"
        "tgw-rtb-1</transitGatewayRouteTableId><transitGatewayAttachmentId>tgw-attach-1"
        "</transitGatewayAttachmentId><resourceType>vpc</resourceType><state>associating</state>"
        "</association></AssociateTransitGatewayRouteTableResponse>", 1)));
    // Added in the order the polls should see them; each serves one poll.
    for (const auto& a : c.answers) {
      ASSERT_TRUE(server_->AddRules(
          Rule(R"({"action": "GetTransitGatewayRouteTableAssociations"})", 200, a, 1)));
    }
    records::AssociateTransitGatewayRouteTableParams p{NetBase()};
    p.transit_gateway_route_table_id = "tgw-rtb-1";
    p.transit_gateway_attachment_id = "tgw-attach-1";
    p.result = std::make_shared<records::TransitGatewayAssociation>();
    auto association = p.result;
    const auto start = std::chrono::steady_clock::now();
    auto e = Call([&](auto done) {
      connector_->AssociateTransitGatewayRouteTable(std::move(p), std::move(done));
    });
    // The first poll follows the associating call without a wait, so one poll has a lower limit of
    // 0 ms, two 50 ms and three 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(50 * (c.polls - 1)));
    EXPECT_EQ(c.type, e.type()) << e.error_detail();
    EXPECT_EQ(c.polls, Count("", "GetTransitGatewayRouteTableAssociations"));
    // Logged just when a poll saw the goal, hence 0 lines both for the empty list and for the
    // time-out.
    EXPECT_EQ(c.success_lines, logs_.Count("Successfully associated tgw route table."));
    // The call's association, as the call gave it.
    EXPECT_EQ(records::TransitGatewayAssociationState::kAssociating, association->state);
    // The poll items have no resource type, so kVpc shows that no poll has overwritten the record.
    EXPECT_EQ(records::TransitGatewayResourceType::kVpc, association->resource_type);
  }
}

// moto has no multicast domains: create and describe answers from the shim.
TEST_F(TransitGatewayOpsTest, RouteSearchFillsTheCallersListFromScriptedAnswers) {
  using State = records::TransitGatewayRouteState;
  using Type = records::TransitGatewayRouteType;
  // Three routes of different fullness: one with two attachments, one with nothing but a prefix
  // list, and a blackhole without attachments. The answer also says that more routes are
  // available, yet the list is expected to hold these three alone.
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "SearchTransitGatewayRoutes"})", 200,
      "<SearchTransitGatewayRoutesResponse><routeSet>"
      "<item><destinationCidrBlock>10.0.0.0/16</destinationCidrBlock><transitGatewayAttachments>"
      "<item><resourceId>vpc-1</resourceId><transitGatewayAttachmentId>att-1</transitGatewayAttachmentId>"
      "<resourceType>vpc</resourceType></item>"
      "<item><resourceId>vpn-2</resourceId><transitGatewayAttachmentId>att-2</transitGatewayAttachmentId>"
      "<resourceType>vpn</resourceType></item></transitGatewayAttachments>"
      "<type>static</type><state>active</state></item>"
      "<item><prefixListId>pl-1</prefixListId></item>"
      "<item><destinationCidrBlock>10.2.0.0/16</destinationCidrBlock><type>propagated</type>"
      "<state>blackhole</state></item>"
      "</routeSet><additionalRoutesAvailable>true</additionalRoutesAvailable>"
      "</SearchTransitGatewayRoutesResponse>",
      1)));
  records::SearchTransitGatewayRoutesParams search{NetBase()};
  search.transit_gateway_route_table_id = "tgw-rtb-1";
  search.resource_id = "vpc-1";
  // Five entries for three routes, the first two with old content, to show what the search keeps,
  // clears and drops.
  search.result = std::make_shared<std::vector<records::TransitGatewayRoute>>(5);
  (*search.result)[0].transit_gateway_attachments.push_back({"vpc-old", "att-old", records::TransitGatewayResourceType::kPeering});
  (*search.result)[1].destination_cidr_block = "stale";
  auto routes = search.result;
  auto e = Call([&](auto done) { connector_->SearchTransitGatewayRoutes(std::move(search), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string body = LastBody("SearchTransitGatewayRoutes");
  EXPECT_TRUE(Has(body, "TransitGatewayRouteTableId=tgw-rtb-1")) << body;
  EXPECT_TRUE(Has(body, "Filter.1.Value.1=vpc-1")) << body;
  // Cut from 5 entries to the 3 routes in the answer.
  ASSERT_EQ(3u, routes->size());
  const auto& first = (*routes)[0];
  EXPECT_EQ("10.0.0.0/16", first.destination_cidr_block);
  EXPECT_EQ(Type::kStatic, first.type);
  EXPECT_EQ(State::kActive, first.state);
  // The entry is reused and its attachments are appended to: the old one plus two from the answer
  // make 3, with the old one in front.
  ASSERT_EQ(3u, first.transit_gateway_attachments.size());
  EXPECT_EQ("att-old", first.transit_gateway_attachments[0].transit_gateway_attachment_id);
  EXPECT_EQ("att-1", first.transit_gateway_attachments[1].transit_gateway_attachment_id);
  EXPECT_EQ(records::TransitGatewayResourceType::kVpc, first.transit_gateway_attachments[1].resource_type);
  EXPECT_EQ(records::TransitGatewayResourceType::kVpn, first.transit_gateway_attachments[2].resource_type);
  const auto& second = (*routes)[1];
  // The answer has no block for this route, so the old "stale" must be cleared and not merely left
  // alone.
  EXPECT_EQ("", second.destination_cidr_block);
  EXPECT_EQ("pl-1", second.prefix_list_id);
  // A type or state missing from the answer reads as not set, rather than as one of the real
  // values.
  EXPECT_EQ(Type::kRouteTypeNotSet, second.type);
  EXPECT_EQ(State::kRouteStateNotSet, second.state);
  EXPECT_TRUE(second.transit_gateway_attachments.empty());
  EXPECT_EQ(Type::kPropagated, (*routes)[2].type);
  EXPECT_EQ(State::kBlackhole, (*routes)[2].state);

  // No route: the list stays as it was.
  ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "SearchTransitGatewayRoutes"})", 200,
                                     "<SearchTransitGatewayRoutesResponse><routeSet/>"
                                     "</SearchTransitGatewayRoutesResponse>",
                                     1)));
  // Passes the filled list again, this time without a table or resource id; the scripted answer
  // doesn't depend on them.
  records::SearchTransitGatewayRoutesParams none{NetBase()};
  none.result = routes;
  e = Call([&](auto done) { connector_->SearchTransitGatewayRoutes(std::move(none), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // An empty answer doesn't shrink the list to 0, unlike the cut from 5 to 3 above.
  EXPECT_EQ(3u, routes->size());
}

// Creates a multicast domain, waits for it and then lists it, all on scripted answers. The
// describe answers are shared between the wait and the listing, so the number of polls decides
// what the listing gets.
TEST_F(TransitGatewayOpsTest, MulticastDomainsFromScriptedAnswers) {
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"action": "CreateTransitGatewayMulticastDomain"})", 200,
      "<CreateTransitGatewayMulticastDomainResponse><transitGatewayMulticastDomain>"
      "<transitGatewayMulticastDomainId>tgw-mcast-1</transitGatewayMulticastDomainId>"
      "<state>pending</state></transitGatewayMulticastDomain>"
      "</CreateTransitGatewayMulticastDomainResponse>", 1)));
  // A template: STATE is the placeholder that with_state fills in. It leaves out IGMP support on
  // purpose, so that the listing has a missing option to read.
  const std::string domain =
      "<DescribeTransitGatewayMulticastDomainsResponse><transitGatewayMulticastDomains><item>"
      "<transitGatewayMulticastDomainId>tgw-mcast-1</transitGatewayMulticastDomainId>"
      "<transitGatewayId>tgw-1</transitGatewayId><state>STATE</state><options>"
      "<staticSourcesSupport>enable</staticSourcesSupport><autoAcceptSharedAssociations>disable"
      "</autoAcceptSharedAssociations></options><tagSet><item><key>Name</key><value>mc</value>"
      "</item></tagSet></item></transitGatewayMulticastDomains>"
      "</DescribeTransitGatewayMulticastDomainsResponse>";
  auto with_state = [&](const std::string& state) {
    std::string s = domain;
    // The search is case-sensitive and so skips the state tags; 5 is the length of the
    // placeholder. Were the placeholder missing, replace would throw.
    s.replace(s.find("STATE"), 5, state);
    return s;
  };
  ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "DescribeTransitGatewayMulticastDomains"})",
                                     200, with_state("pending"), 1)));
  // Serves two calls: the second poll of the wait, which ends it, and the later listing.
  ASSERT_TRUE(server_->AddRules(Rule(R"({"action": "DescribeTransitGatewayMulticastDomains"})",
                                     200, with_state("available"), 2)));
  // TearDown doesn't reset this flag, so it is put back by hand below.
  FLAGS_pellix_aws_connector_create_tgw_multicast_num_retries = 1;
  records::CreateTransitGatewayMulticastDomainParams create{NetBase()};
  create.transit_gateway_id = "tgw-1";
  // Left without a value to check that the request still names the option.
  create.options.igmpv2_support = TransitGatewayOptionValue::kOptionValueNotSet;
  create.options.static_sources_support = TransitGatewayOptionValue::kEnable;
  create.options.auto_accept_shared_associations = TransitGatewayOptionValue::kDisable;
  create.tag_specifications = Tags("vpc", "mc");
  create.result = std::make_shared<records::TransitGatewayMulticastDomain>();
  auto created = create.result;
  auto e = Call([&](auto done) {
    connector_->CreateTransitGatewayMulticastDomain(std::move(create), std::move(done));
  });
  // Put back ahead of the first ASSERT, which would otherwise leave the test with the flag
  // changed.
  FLAGS_pellix_aws_connector_create_tgw_multicast_num_retries = 40;
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ("tgw-mcast-1", created->transit_gateway_multicast_domain_id);
  // One pending and one available. A third poll would have used up the answer meant for the
  // listing.
  EXPECT_EQ(2, Count("", "DescribeTransitGatewayMulticastDomains"));
  const std::string body = LastBody("CreateTransitGatewayMulticastDomain");
  EXPECT_TRUE(Has(body, "Options.StaticSourcesSupport=enable")) << body;
  EXPECT_TRUE(Has(body, "Options.Igmpv2Support=")) << body;
  // Either spelling of the list parameter will do, as for the route table.
  EXPECT_TRUE(Has(body, "TagSpecifications.1.ResourceType=transit-gateway-multicast-domain") ||
              Has(body, "TagSpecification.1.ResourceType=transit-gateway-multicast-domain"))
      << body;

  records::FetchTransitGatewayMulticastDomainsParams fetch{NetBase()};
  fetch.transit_gateway_id = "tgw-1";
  fetch.result = std::make_shared<std::vector<records::TransitGatewayMulticastDomain>>();
  auto domains = fetch.result;
  e = Call([&](auto done) {
    connector_->FetchTransitGatewayMulticastDomains(std::move(fetch), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The last scripted describe answer, with its one domain.
  ASSERT_EQ(1u, domains->size());
  const auto& d = domains->front();
  // Taken from the tag with the key Name.
  EXPECT_EQ("mc", d.name);
  EXPECT_EQ(records::TransitGatewayMulticastDomainState::kAvailable, d.state);
  // The answer leaves this option out, which must read as not set and not as disabled; the option
  // that is disabled in the answer does read as kDisable.
  EXPECT_EQ(TransitGatewayOptionValue::kOptionValueNotSet, d.options.igmpv2_support);
  EXPECT_EQ(TransitGatewayOptionValue::kEnable, d.options.static_sources_support);
  EXPECT_EQ(TransitGatewayOptionValue::kDisable, d.options.auto_accept_shared_associations);
  // The record's own spelling with underscores, where the create request had hyphens.
  EXPECT_EQ("transit_gateway_multicast_domain", d.tag_specifications.at(0).resource_type);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
