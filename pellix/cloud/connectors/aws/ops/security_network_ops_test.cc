// Security-group, network-ACL, endpoint, flow-log, network-interface and
// address operations through the connector facade against the local AWS.

#include <gtest/gtest.h>

#include "pellix/cloud/connectors/aws/ops/get_security_group_info_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/network_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Sets up and reads back the network through Aws(), whose commands give JSON, and runs the
// operations under test through connector_. Keeping the two apart means that a result is checked
// against what the service holds, not only against what the connector returned.
class SecurityNetworkOpsTest : public NetworkOpTest {
 protected:
  std::string Vpc(const std::string& cidr) {
    return Aws("create-vpc --cidr-block " + cidr)["Vpc"]["VpcId"].asString();
  }
  std::string Subnet(const std::string& vpc_id, const std::string& cidr) {
    return Aws("create-subnet --vpc-id " + vpc_id + " --cidr-block " + cidr)["Subnet"]["SubnetId"]
        .asString();
  }
  // With no group given the option is left out, and EC2 puts the instance in the VPC's default
  // group.
  std::string Instance(const std::string& subnet_id, const std::string& group_id = "") {
    return Aws("run-instances --image-id ami-1e749f67 --instance-type t3.micro --count 1 "
               "--subnet-id " + subnet_id +
               (group_id.empty() ? "" : " --security-group-ids " + group_id))["Instances"][0]
              ["InstanceId"].asString();
  }
  // Also returns the id through the pointer, whatever the outcome, so a caller that expects a
  // failure must not rely on it.
  base::Error CreateGroup(const std::string& vpc_id, const std::string& name,
                          std::vector<records::IngressRule> rules, std::string* id) {
    records::CreateNetworkSecurityGroupParams p{NetBase()};
    p.vpc_id = vpc_id;
    p.group_name = name;
    p.description = "test group";
    p.ingress_rules = std::move(rules);
    p.result = std::make_shared<std::string>();
    // A second pointer to the result, taken before p is moved into the call; p.result must not be
    // read afterwards. The tests below keep their results in the same way.
    auto result = p.result;
    auto e = Call([&](auto done) {
      connector_->CreateNetworkSecurityGroup(std::move(p), std::move(done));
    });
    *id = *result;
    return e;
  }
  // Keeps the order of the answer, because the callers compare whole lists.
  std::vector<std::string> InstanceGroups(const std::string& instance_id) {
    std::vector<std::string> out;
    Json::Value v = Aws("describe-instance-attribute --attribute groupSet --instance-id " +
                        instance_id);
    for (const auto& g : v["Groups"]) out.push_back(g["GroupId"].asString());
    return out;
  }
};

// Creates a group, asks for the same name again with other rules, has one rule refused and finally
// lists the groups of the VPC. Each part works on the group that the first one made.
TEST_F(SecurityNetworkOpsTest, SecurityGroupsAreCreatedOrAdoptedWithTheirRules) {
  const std::string vpc_id = Vpc("10.90.0.0/16");
  std::string id;
  auto e = CreateGroup(vpc_id, "cluster-sg", {{"tcp", "10.0.0.0/8", 22, 22},
                                              {"tcp", "10.0.0.0/8", 443, 443}}, &id);
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_FALSE(id.empty());
  // Each rule is sent in a request of its own, which is what lets a duplicate be skipped without
  // losing the others.
  EXPECT_EQ(2, Count("", "AuthorizeSecurityGroupIngress"));
  Json::Value seen = Aws("describe-security-groups --group-ids " + id);
  ASSERT_EQ(1u, seen["SecurityGroups"].size());
  EXPECT_EQ(2u, seen["SecurityGroups"][0]["IpPermissions"].size());

  // Again, with the existing port 22 rule and a new one: the group is adopted
  // after "already exists", the existing rule skipped; the throttled calls
  // before each reset of the counter would otherwise spend the budget.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CreateSecurityGroup", 503, "RequestLimitExceeded", "busy", 6));
  ASSERT_TRUE(Fail("DescribeSecurityGroups", 503, "RequestLimitExceeded", "busy", 6));
  std::string adopted;
  e = CreateGroup(vpc_id, "cluster-sg", {{"tcp", "10.0.0.0/8", 22, 22},
                                         {"tcp", "10.0.0.0/8", 8080, 8080}}, &adopted);
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_EQ(id, adopted);
  // Six throttled tries and a seventh that gets "already exists"; the lookup of the group then
  // goes through the same, six and one. That makes twelve throttled calls in one op, which passes
  // only because the count of tries starts again between the two steps.
  EXPECT_EQ(7, Count("", "CreateSecurityGroup"));
  EXPECT_EQ(7, Count("", "DescribeSecurityGroups"));
  // The port 22 rule is sent too, though the group has it already: the op does not compare rules
  // beforehand but accepts the service's refusal of the duplicate.
  EXPECT_EQ(2, Count("", "AuthorizeSecurityGroupIngress"));
  // Group names are unique only within a VPC, so the lookup needs both filters to find the right
  // group.
  const std::string body = LastBody("DescribeSecurityGroups");
  EXPECT_TRUE(Has(body, "Filter.1.Name=vpc-id") && Has(body, "Filter.2.Name=group-name")) << body;
  seen = Aws("describe-security-groups --group-ids " + id);
  // Ports 22, 443 and 8080. Port 443 stays although the second call did not name it: adopting a
  // group adds rules and removes none.
  EXPECT_EQ(3u, seen["SecurityGroups"][0]["IpPermissions"].size());

  // A rule refused otherwise ends the op with the rule's detail.
  ASSERT_TRUE(server_->ClearRules());
  // A single refusal is enough, as the op does not try a denied rule again. The group exists
  // already, so this run also passes through adoption before it gets to the rule.
  ASSERT_TRUE(Fail("AuthorizeSecurityGroupIngress", 403, "UnauthorizedOperation", "no", 1));
  e = CreateGroup(vpc_id, "cluster-sg", {{"tcp", "10.0.0.0/8", 9000, 9000}}, &adopted);
  EXPECT_EQ(ErrorProto::kPermissionDenied, e.type());
  EXPECT_EQ("Error in adding rule to the security group. Error: 16 msg: no", e.error_detail());

  records::FetchNetworkSecurityGroupsParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  // Starts with five blank entries, so the two found below show that the list is replaced, not
  // added to.
  fetch.result = std::make_shared<std::vector<records::NetworkSecurityGroup>>(5);
  auto groups = fetch.result;
  e = Call([&](auto done) {
    connector_->FetchNetworkSecurityGroups(std::move(fetch), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, groups->size());  // the VPC's default group and ours
  bool ours = false;
  // Looks through all the groups, since their order is not relied on.
  for (const auto& g : *groups) ours |= g.group_id == id && g.group_name == "cluster-sg";
  EXPECT_TRUE(ours);
}

TEST_F(SecurityNetworkOpsTest, SecurityGroupsOfNoVpcAreRefusedWithoutACall) {
  records::FetchNetworkSecurityGroupsParams fetch{NetBase()};
  fetch.result = std::make_shared<std::vector<records::NetworkSecurityGroup>>();
  auto groups = fetch.result;
  const base::Error e = Call([&](auto done) {
    connector_->FetchNetworkSecurityGroups(std::move(fetch), std::move(done));
  });
  EXPECT_EQ(ErrorProto::kInvalidRequest, e.type());
  EXPECT_EQ("VPC id is not provided", e.error_detail());
  // The missing id is caught before any request is sent.
  EXPECT_EQ(0, Count("", "DescribeSecurityGroups"));
  EXPECT_TRUE(groups->empty());
}

// The cases form a chain: each starts with the groups that the one before left on the instance, so
// their order must stay. The instance begins with one group, kept in before[0].
TEST_F(SecurityNetworkOpsTest, InstanceSecurityGroupsAreAddedAndRemoved) {
  const std::string vpc_id = Vpc("10.91.0.0/16");
  std::string base_group, group;
  ASSERT_EQ(ErrorProto::kNoError, CreateGroup(vpc_id, "base", {}, &base_group).type());
  ASSERT_EQ(ErrorProto::kNoError, CreateGroup(vpc_id, "extra", {}, &group).type());
  const std::string instance_id = Instance(Subnet(vpc_id, "10.91.1.0/24"), base_group);
  const std::vector<std::string> before = InstanceGroups(instance_id);
  ASSERT_EQ(1u, before.size());
  struct Case {
    std::string name;
    bool attach;
    int32_t type;
    std::string detail;
    // Number of writes expected: none when the instance already has, or already lacks, the group.
    int modifies;
    // The full list after the case. EC2 replaces an instance's whole set of groups on each write,
    // so before[0] must survive both the adding and the removing.
    std::vector<std::string> after;
  } cases[] = {
      {"added", true, ErrorProto::kNoError, "", 1, {before[0], group}},
      {"already there", true, ErrorProto::kNoError, "", 0, {before[0], group}},
      {"removed", false, ErrorProto::kNoError, "", 1, {before[0]}},
      {"not there", false, ErrorProto::kNonExistent,
       "VM is not assosiated with provided security group.", 0, {before[0]}},
  };
  // The two cases without a write end differently: adding a group that is there succeeds, while
  // removing one that is not there is an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    records::ModifyInstanceSecurityGroupParams p{NetBase()};
    p.region_name = kRegion;
    p.instance_id = instance_id;
    p.security_group_id = group;
    p.attach = c.attach;
    auto e = Call([&](auto done) {
      connector_->ModifyInstanceSecurityGroup(std::move(p), std::move(done));
    });
    EXPECT_EQ(c.type, e.type()) << e.error_detail();
    EXPECT_EQ(c.detail, e.error_detail());
    EXPECT_EQ(c.modifies, Count("", "ModifyInstanceAttribute"));
    EXPECT_EQ(c.after, InstanceGroups(instance_id));
  }
}

// Looks up one group by id, with a good answer, a throttled one and an answer that does not hold
// the requested id.
TEST_F(SecurityNetworkOpsTest, GroupInfoThrottledOnceFailsWithoutARetry) {
  const std::string vpc_id = Vpc("10.92.0.0/16");
  std::string group;
  ASSERT_EQ(ErrorProto::kNoError, CreateGroup(vpc_id, "probe", {}, &group).type());
  struct Case {
    std::string name;
    // The last case changes only the first two letters, so "sg-12ab" would become "SG-12ab"; the
    // ids must be compared with letter case.
    std::string id;
    bool throttle;
    int32_t type;
    std::string detail;
  } cases[] = {
      {"found", group, false, ErrorProto::kNoError, ""},
      {"throttled", group, true, ErrorProto::kRetry, "slow down"},
      {"letter case differs", "SG" + group.substr(2), false, ErrorProto::kNonExistent, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // Only one request is throttled. A second try would succeed, so getting kRetry from one
    // request proves that none was made.
    if (c.throttle) {
      ASSERT_TRUE(Fail("DescribeSecurityGroups", 503, "RequestLimitExceeded", "slow down", 1));
    }
    if (c.type == ErrorProto::kNonExistent) {
      // moto refuses an unknown id; a good answer without it is what matters.
      ASSERT_TRUE(server_->AddRules(Rule(
          R"({"action": "DescribeSecurityGroups"})", 200,
          "<DescribeSecurityGroupsResponse><securityGroupInfo><item><groupId>" + group +
              "</groupId></item></securityGroupInfo></DescribeSecurityGroupsResponse>", 1)));
    }
    records::GetSecurityGroupInfoParams p{NetBase()};
    p.region_name = kRegion;
    p.security_group_id = c.id;
    auto e = Call([&](auto done) {
      connector_->GetSecurityGroupInfo(std::move(p), std::move(done));
    });
    EXPECT_EQ(c.type, e.type());
    // For the mismatched id the text is built here from the id asked for; the detail in that row
    // is not used.
    EXPECT_EQ(c.type == ErrorProto::kNonExistent ? "Invalid security group id: " + c.id : c.detail,
              e.error_detail());
    EXPECT_EQ(1, Count("", "DescribeSecurityGroups"));
    // No retry is reported either, which agrees with the single request counted above.
    EXPECT_TRUE(Progress().empty());
  }
}

// Takes one ACL through its life: creation, a deny rule, a subnet moved onto it, and a fetch that
// must show all of this.
TEST_F(SecurityNetworkOpsTest, NetworkAcls) {
  const std::string vpc_id = Vpc("10.93.0.0/16");
  const std::string subnet_id = Subnet(vpc_id, "10.93.1.0/24");
  records::CreateNetworkAclParams create{NetBase()};
  create.vpc_id = vpc_id;
  // Tagged as "subnet" on purpose: the request checked below must carry network-acl, so the op
  // sets the resource type itself.
  create.tag_specifications = Tags("subnet", "acl-a");
  create.result = std::make_shared<records::NetworkAcl>();
  // Two leftover entries, which must be gone after the call.
  create.result->entries.resize(2);
  auto acl = create.result;
  auto e = Call([&](auto done) { connector_->CreateNetworkAcl(std::move(create), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  EXPECT_TRUE(acl->entries.empty());
  EXPECT_TRUE(Has(LastBody("CreateNetworkAcl"), "TagSpecification.1.ResourceType=network-acl"));

  records::CreateNetworkAclEntryParams entry{NetBase()};
  entry.network_acl_id = acl->network_acl_id;
  entry.cidr_block = "10.0.0.0/8";
  // Protocol number 6 is TCP, for which the port range below applies.
  entry.protocol = "6";
  entry.port_range_from = 22;
  entry.port_range_to = 22;
  entry.rule_action = records::RuleAction::kDeny;
  entry.rule_number = 120;
  e = Call([&](auto done) {
    connector_->CreateNetworkAclEntry(std::move(entry), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string body = LastBody("CreateNetworkAclEntry");
  EXPECT_TRUE(Has(body, "RuleAction=deny")) << body;
  EXPECT_TRUE(Has(body, "Icmp.Code=0")) << body;  // sent also when zero
  // A block that was not given must be left out of the request altogether, unlike the zero ICMP
  // code above.
  EXPECT_FALSE(Names(body, "Ipv6CidrBlock")) << body;

  // Move the subnet from the default ACL to ours.
  Json::Value defaults = Aws("describe-network-acls --filters Name=association.subnet-id,Values=" +
                             subnet_id);
  // A subnet always has exactly one ACL association, so it is moved by replacing that association,
  // not by adding another. The VPC is new and has a single subnet, so the first association found
  // is the right one.
  const std::string association =
      defaults["NetworkAcls"][0]["Associations"][0]["NetworkAclAssociationId"].asString();
  ASSERT_FALSE(association.empty());
  records::ReplaceNetworkAclAssociationParams replace{NetBase()};
  replace.association_id = association;
  replace.network_acl_id = acl->network_acl_id;
  replace.result = std::make_shared<std::string>();
  auto new_association = replace.result;
  e = Call([&](auto done) {
    connector_->ReplaceNetworkAclAssociation(std::move(replace), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The replacement has an id of its own; the old association id is no longer valid.
  EXPECT_FALSE(new_association->empty());

  records::FetchNetworkAclsParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::NetworkAcl>>();
  auto acls = fetch.result;
  e = Call([&](auto done) { connector_->FetchNetworkAcls(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, acls->size());  // the default ACL and ours
  const records::NetworkAcl* ours = nullptr;
  // Picked out by id, because the default ACL is in the list too and may come first.
  for (const auto& a : *acls) {
    if (a.network_acl_id == acl->network_acl_id) ours = &a;
  }
  ASSERT_NE(nullptr, ours);
  // No name was passed at creation, only tags, so the name is taken from them.
  EXPECT_EQ("acl-a", ours->name);
  ASSERT_EQ(1u, ours->tag_specifications.size());
  // The record spells the type with an underscore, while the request above uses a hyphen.
  EXPECT_EQ("network_acl", ours->tag_specifications[0].resource_type);
  bool deny = false;
  // The ACL also holds the service's own default entries, so the rule is searched for by number,
  // action and port.
  for (const auto& x : ours->entries) {
    deny |= x.rule_number == 120 && x.rule_action == records::RuleAction::kDeny &&
            x.port_range_from == 22;
  }
  EXPECT_TRUE(deny);
  bool moved = false;
  for (const auto& a : ours->associations) moved |= a.subnet_id == subnet_id;
  EXPECT_TRUE(moved);
}

// Creates a gateway endpoint and fetches it back, then lists the endpoint services and the managed
// prefix lists, both of which must know S3.
TEST_F(SecurityNetworkOpsTest, EndpointsServicesAndPrefixLists) {
  const std::string vpc_id = Vpc("10.94.0.0/16");
  const std::string table_id =
      Aws("create-route-table --vpc-id " + vpc_id)["RouteTable"]["RouteTableId"].asString();
  records::CreateVpcEndpointParams create{NetBase()};
  create.vpc_id = vpc_id;
  create.service_name = "com.amazonaws.us-east-1.s3";
  create.vpc_endpoint_type = records::VpcEndpointType::kGateway;
  // A gateway endpoint works through route tables, so it needs one; the fetch below must return
  // the same id.
  create.route_table_ids = {table_id};
  create.result = std::make_shared<records::VpcEndpoint>();
  auto endpoint = create.result;
  auto e = Call([&](auto done) {
    connector_->CreateVpcEndpoint(std::move(create), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  const std::string body = LastBody("CreateVpcEndpoint");
  EXPECT_TRUE(Has(body, "VpcEndpointType=Gateway")) << body;
  // The DNS setting is sent even though it was not set here, while the policy, also not set, is
  // left out.
  EXPECT_TRUE(Has(body, "PrivateDnsEnabled=false")) << body;
  EXPECT_FALSE(Names(body, "PolicyDocument")) << body;

  records::FetchVpcEndpointsParams fetch{NetBase()};
  fetch.vpc_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::VpcEndpoint>>();
  auto endpoints = fetch.result;
  e = Call([&](auto done) { connector_->FetchVpcEndpoints(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(1u, endpoints->size());
  // Compares the id from the creation with the one the service lists, so both conversions of the
  // answer are covered.
  EXPECT_EQ(endpoint->vpc_endpoint_id, endpoints->front().vpc_endpoint_id);
  EXPECT_EQ(records::VpcEndpointType::kGateway, endpoints->front().vpc_endpoint_type);
  EXPECT_EQ(std::vector<std::string>{table_id}, endpoints->front().route_table_ids);

  records::FetchVpcEndpointServicesParams services{NetBase()};
  services.result = std::make_shared<std::vector<records::VpcEndpointService>>();
  auto listed = services.result;
  e = Call([&](auto done) {
    connector_->FetchVpcEndpointServices(std::move(services), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  // The whole body is compared: with no filters given, nothing beyond the action and the API
  // version may be sent.
  EXPECT_EQ("Action=DescribeVpcEndpointServices&Version=2016-11-15",
            LastBody("DescribeVpcEndpointServices"));
  bool s3 = false;
  // The list covers many services, so only the presence of S3 is checked, not the size or the
  // order.
  for (const auto& s : *listed) s3 |= s.service_name == "com.amazonaws.us-east-1.s3";
  EXPECT_TRUE(s3);

  records::FetchManagedPrefixListsParams lists{NetBase()};
  lists.result = std::make_shared<std::vector<records::ManagedPrefixList>>();
  auto prefix_lists = lists.result;
  e = Call([&](auto done) {
    connector_->FetchManagedPrefixLists(std::move(lists), std::move(done));
  });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  bool named = false;
  for (const auto& l : *prefix_lists) named |= l.prefix_list_name == "com.amazonaws.us-east-1.s3";
  EXPECT_TRUE(named);
}

// Sends two values that are neither of the first two types and expects the same type text for
// both, so the conversion has a fallback and does not reject them.
TEST_F(SecurityNetworkOpsTest, EndpointTypesOutsideTheFirstTwoAreSentAsGatewayLoadBalancer) {
  const std::string vpc_id = Vpc("10.95.0.0/16");
  for (int32_t type : {2, 7}) {
    records::CreateVpcEndpointParams create{NetBase()};
    create.vpc_id = vpc_id;
    create.service_name = "com.amazonaws.us-east-1.s3";
    create.vpc_endpoint_type = static_cast<records::VpcEndpointType>(type);
    create.result = std::make_shared<records::VpcEndpoint>();
    // The outcome is ignored: only the request that was sent matters, and the service may well
    // refuse an endpoint described so sparsely.
    Call([&](auto done) { connector_->CreateVpcEndpoint(std::move(create), std::move(done)); });
    const std::string body = LastBody("CreateVpcEndpoint");
    EXPECT_TRUE(Has(body, "VpcEndpointType=GatewayLoadBalancer")) << type << ": " << body;
  }
}

// Sends the flow logs of a VPC to an S3 bucket, then fetches them and compares the record with
// what was asked for.
TEST_F(SecurityNetworkOpsTest, FlowLogsToABucket) {
  const std::string vpc_id = Vpc("10.95.0.0/16");
  // Makes the destination bucket with the aws command line tool, using the test server's own keys
  // and address. Error output is joined to the normal output so that the loop below reads both.
  FILE* mb = popen(("AWS_ACCESS_KEY_ID='" + server_->info().access_key +
                    "' AWS_SECRET_ACCESS_KEY='" + server_->info().secret_key +
                    "' AWS_DEFAULT_REGION=us-east-1 aws --endpoint-url '" + server_->info().moto +
                    "' s3 mb s3://flow-log-bucket 2>&1").c_str(), "r");
  ASSERT_NE(nullptr, mb);
  char buf[512];
  // Reads the output to its end and drops it. Closing the pipe earlier could stop the command
  // while it still writes and spoil its exit status.
  while (fgets(buf, sizeof(buf), mb)) {
  }
  // pclose waits for the command and gives its status; zero means that the bucket was made.
  ASSERT_EQ(0, pclose(mb));
  records::CreateFlowLogsParams create{NetBase()};
  create.resource_ids = {vpc_id};
  create.resource_type = records::FlowLogsResourceType::kVpc;
  create.traffic_type = records::TrafficType::kReject;
  create.log_destination_type = records::LogDestinationType::kS3;
  create.log_destination = "arn:aws:s3:::flow-log-bucket";
  // Tagged as "vpc", yet the request must say vpc-flow-log: here too the op puts in its own
  // resource type.
  create.tag_specifications = Tags("vpc", "flow-a");
  create.max_aggregation_interval = 600;
  // The entry "held" must still be in front afterwards: this op adds the new ids to the list, so
  // one held and one new make two.
  create.result = std::make_shared<std::vector<std::string>>(1, "held");
  auto ids = create.result;
  auto e = Call([&](auto done) { connector_->CreateFlowLogs(std::move(create), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, ids->size());
  EXPECT_EQ("held", ids->front());
  const std::string body = LastBody("CreateFlowLogs");
  EXPECT_TRUE(Has(body, "TagSpecification.1.ResourceType=vpc-flow-log")) << body;
  EXPECT_TRUE(Has(body, "LogDestinationType=s3")) << body;
  EXPECT_TRUE(Has(body, "MaxAggregationInterval=600")) << body;
  // A log group belongs to CloudWatch destinations, so nothing may be sent for it when the
  // destination is S3.
  EXPECT_FALSE(Names(body, "LogGroupName")) << body;

  records::FetchFlowLogsParams fetch{NetBase()};
  fetch.resource_id = vpc_id;
  fetch.result = std::make_shared<std::vector<records::FlowLog>>(1);
  auto logs = fetch.result;
  e = Call([&](auto done) { connector_->FetchFlowLogs(std::move(fetch), std::move(done)); });
  ASSERT_EQ(ErrorProto::kNoError, e.type()) << e.error_detail();
  ASSERT_EQ(2u, logs->size());  // appended
  // The new record is the last one, as the blank entry that the list started with stays in front.
  const records::FlowLog& log = logs->back();
  EXPECT_EQ(ids->back(), log.flow_log_id);
  EXPECT_EQ(vpc_id, log.resource_id);
  EXPECT_EQ(records::TrafficType::kReject, log.traffic_type);
  EXPECT_EQ(records::LogDestinationType::kS3, log.log_destination_type);
  Json::Value seen = Aws("describe-flow-logs --flow-log-ids " + log.flow_log_id);
  EXPECT_EQ("arn:aws:s3:::flow-log-bucket", seen["FlowLogs"][0]["LogDestination"].asString());
}

// Creation first looks for the interface when an id is given. Only "not found" leads on to
// creating one; another lookup error ends the op, so a denied lookup cannot produce a second
// interface.
TEST_F(SecurityNetworkOpsTest, NetworkInterfaces) {
  const std::string vpc_id = Vpc("10.96.0.0/16");
  const std::string subnet_id = Subnet(vpc_id, "10.96.1.0/24");
  const std::string existing =
      Aws("create-network-interface --subnet-id " + subnet_id)["NetworkInterface"]
         ["NetworkInterfaceId"].asString();
  struct Case {
    std::string name;
    std::string id;
    bool deny;
    int32_t type;
    // Creation requests expected; zero if the interface is found or the lookup fails.
    int creates;
  } cases[] = {
      {"no id: created at once", "", false, ErrorProto::kNoError, 1},
      {"existing: not created", existing, false, ErrorProto::kNoError, 0},
      {"unknown: created", "eni-0000000000000000f", false, ErrorProto::kNoError, 1},
      {"denied: the inner error", existing, true, ErrorProto::kPermissionDenied, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (c.deny) { ASSERT_TRUE(Fail("DescribeNetworkInterfaces", 403, "UnauthorizedOperation", "no", 1)); }
    records::CreateNetworkInterfaceParams p{NetBase()};
    p.network_interface.subnet_id = subnet_id;
    p.network_interface.description = "data nic";
    p.network_interface.network_interface_id = c.id;
    p.result = std::make_shared<records::CreateNetworkInterfaceResult>();
    auto result = p.result;
    auto e = Call([&](auto done) {
      connector_->CreateNetworkInterface(std::move(p), std::move(done));
    });
    EXPECT_EQ(c.type, e.type()) << e.error_detail();
    EXPECT_EQ(c.creates, Count("", "CreateNetworkInterface"));
    // An id costs exactly one lookup; without an id the op goes straight to the creation.
    EXPECT_EQ(c.id.empty() ? 0 : 1, Count("", "DescribeNetworkInterfaces"));
    if (c.deny) {
      EXPECT_EQ("Error in DescribeNetworkInterface call for: " + existing + ".Error: 16 msg: no",
                e.error_detail());
      EXPECT_EQ("", result->network_interface_id);
    } else if (c.creates) {
      const std::string body = LastBody("CreateNetworkInterface");
      // Form encoding may write a space as "+" or "%20", and either is accepted.
      EXPECT_TRUE(Has(body, "Description=data+nic") || Has(body, "Description=data%20nic")) << body;
      // No groups were given, so the parameter must be missing, not empty.
      EXPECT_FALSE(Names(body, "SecurityGroupId.1")) << body;
      Json::Value seen = Aws("describe-network-interfaces --network-interface-ids " +
                             result->network_interface_id);
      EXPECT_EQ(subnet_id, seen["NetworkInterfaces"][0]["SubnetId"].asString());
    } else {
      // For an interface that exists, the result is the id that was passed in.
      EXPECT_EQ(existing, result->network_interface_id);
    }
  }
}

// Covers the field checks, a free address, one already in use and a forced association. The order
// matters: "already associated" relies on the row before it having given the address to the first
// instance.
TEST_F(SecurityNetworkOpsTest, AssociateAddress) {
  const std::string vpc_id = Vpc("10.97.0.0/16");
  const std::string instance_id = Instance(Subnet(vpc_id, "10.97.1.0/24"));
  const std::string other = Instance(Subnet(vpc_id, "10.97.2.0/24"));
  const std::string ip = Aws("allocate-address --domain vpc")["PublicIp"].asString();
  // Kept for the forced row, so that it does not depend on what the earlier rows did to the other
  // address.
  const std::string spare = Aws("allocate-address --domain vpc")["PublicIp"].asString();
  struct Case {
    std::string name;
    std::string region, instance, public_ip;
    bool force;
    int32_t type;
    std::string detail;
    // Without force the op looks the address up first and associates it only if it is free, giving
    // 1 and 1, or 1 and 0 when it is taken. Force skips the lookup, giving 0 and 1.
    int describes, associates;
    // The first progress report shows which step the op began with; the rows that fail a field
    // check expect none.
    std::string first_report;
  } cases[] = {
      {"nothing given", "", "", "", false, ErrorProto::kInvalidRequest,
       "AWS region is not provided", 0, 0, ""},
      {"no instance", kRegion, "", ip, false, ErrorProto::kInvalidRequest,
       "Instance id is not provided", 0, 0, ""},
      {"no address", kRegion, instance_id, "", false, ErrorProto::kInvalidRequest,
       "Public IP address is not specified", 0, 0, ""},
      {"free address", kRegion, instance_id, ip, false, ErrorProto::kNoError, "", 1, 1,
       "Fetching address info of: " + ip},
      {"already associated", kRegion, other, ip, false, ErrorProto::kInvalidRequest,
       "Address " + ip + " is already associated with another resource. Either disassociate the "
       "specified address or use force associate.", 1, 0, "Fetching address info of: " + ip},
      {"forced", kRegion, other, spare, true, ErrorProto::kNoError, "", 0, 1,
       "Associating address " + spare + " to the instance " + other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    // Reports pile up across calls, so an old one would otherwise be taken for this row's first.
    progress_.clear();
    records::AssociateAddressParams p{NetBase()};
    p.region_name = c.region;
    p.instance_id = c.instance;
    p.public_ip = c.public_ip;
    p.force_association = c.force;
    auto e = Call([&](auto done) { connector_->AssociateAddress(std::move(p), std::move(done)); });
    EXPECT_EQ(c.type, e.type());
    EXPECT_EQ(c.detail, e.error_detail());
    EXPECT_EQ(c.describes, Count("", "DescribeAddresses"));
    EXPECT_EQ(c.associates, Count("", "AssociateAddress"));
    const auto reports = Progress();
    EXPECT_EQ(c.first_report, reports.empty() ? "" : reports.front());
    if (c.associates) {
      // Holds for the forced row as well: force only decides whether the op looks at the address
      // first and is not passed on to the service.
      EXPECT_FALSE(Names(LastBody("AssociateAddress"), "AllowReassociation"));
      // Asks the service which instance now holds the address, as the op itself returns only an
      // error or success.
      Json::Value seen = Aws("describe-addresses --public-ips " + c.public_ip);
      EXPECT_EQ(c.instance, seen["Addresses"][0]["InstanceId"].asString());
    }
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
