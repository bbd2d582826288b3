// Subnet lookup and cluster firewall validation against a local AWS with
// signature checks on; odd answers come from the shim in front of it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateSecurityGroupRequest.h"
#include "aws/ec2/model/CreateSecurityGroupResponse.h"
#include "aws/ec2/model/CreateSubnetRequest.h"
#include "aws/ec2/model/CreateSubnetResponse.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/get_subnet_info_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/aws/ops/validate_cluster_firewall_op.h"
#include "testing/aws/moto_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using tarvex::testing::MotoServer;

constexpr char kRegion[] = "us-east-1";

class NetworkChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = StartMotoServer(&why_); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    ASSERT_TRUE(server_->ClearRules());
    FLAGS_aws_connector_min_retry_interval_msecs = 1;
    FLAGS_aws_connector_retry_interval_msecs = 1;
    op_context_ = MakeOpContext("net_test");
    connector_context_ = MakeKeyContext(server_->info().access_key, server_->info().secret_key);
    Aws::Client::ClientConfiguration config;
    config.region = kRegion;
    ec2_ = std::make_shared<Aws::EC2::EC2Client>(
        Aws::Auth::AWSCredentials(server_->info().access_key, server_->info().secret_key),
        config);
  }
  void TearDown() override {
    FLAGS_aws_connector_min_retry_interval_msecs = 2000;
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    connector_context_.reset();
    op_context_.reset();
  }

  AwsConnectorBaseOp::BaseParams Base() {
    return {op_context_, connector_context_, [this](const std::string& text) {
              std::lock_guard<std::mutex> l(mu_);
              progress_.push_back(text);
            }};
  }

  std::pair<int32_t, std::string> Run(std::shared_ptr<misc::BaseOp> op) {
    return RunOpToEnd(op, op_context_->closure_runner);
  }

  std::string Vpc(const std::string& cidr) {
    Aws::EC2::Model::CreateVpcRequest r;
    r.SetCidrBlock(cidr);
    auto o = ec2_->CreateVpc(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    return o.GetResult().GetVpc().GetVpcId();
  }
  std::string Subnet(const std::string& vpc, const std::string& cidr) {
    Aws::EC2::Model::CreateSubnetRequest r;
    r.SetVpcId(vpc);
    r.SetCidrBlock(cidr);
    auto o = ec2_->CreateSubnet(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    return o.GetResult().GetSubnet().GetSubnetId();
  }
  std::string Group(const std::string& vpc, const std::string& name) {
    Aws::EC2::Model::CreateSecurityGroupRequest r;
    r.SetVpcId(vpc);
    r.SetGroupName(name);
    r.SetDescription("cluster");
    auto o = ec2_->CreateSecurityGroup(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    return o.GetResult().GetGroupId();
  }

  std::shared_ptr<GetSubnetInfoOp> SubnetOp(const std::string& id) {
    return std::make_shared<GetSubnetInfoOp>(GetSubnetInfoOp::Params{Base(), kRegion, id});
  }

  static MotoServer* server_;
  static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

MotoServer* NetworkChecksTest::server_ = nullptr;
std::string NetworkChecksTest::why_;

TEST_F(NetworkChecksTest, SubnetMaskAndGateway) {
  struct Case {
    std::string vpc, subnet, ip, mask, gateway;
  } cases[] = {
      {"10.0.0.0/16", "10.0.1.0/24", "10.0.1.0", "255.255.255.0", "10.0.1.1"},
      {"172.31.0.0/16", "172.31.16.0/20", "172.31.16.0", "255.255.240.0", "172.31.16.1"},
      {"10.1.0.0/16", "10.1.0.0/16", "10.1.0.0", "255.255.0.0", "10.1.0.1"},
  };
  for (const auto& c : cases) {
    auto op = SubnetOp(Subnet(Vpc(c.vpc), c.subnet));
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(c.subnet, op->cidr_block());
    EXPECT_EQ(c.ip, op->subnet_ip());
    EXPECT_EQ(c.mask, op->subnet_mask());
    EXPECT_EQ(c.gateway, op->subnet_gateway());
  }
}

TEST_F(NetworkChecksTest, SubnetAnswers) {
  auto answer = [](const std::string& items) {
    return "<DescribeSubnetsResponse xmlns=\\\"http://ec2.amazonaws.com/doc/2016-11-15/\\\">"
           "<subnetSet>" +
           items + "</subnetSet></DescribeSubnetsResponse>";
  };
  auto item = [](const std::string& id, const std::string& cidr) {
    return "<item><subnetId>" + id + "</subnetId><cidrBlock>" + cidr +
           "</cidrBlock><vpcId>vpc-1</vpcId></item>";
  };
  struct Case {
    std::string body;
    int32_t want;
    std::string mask;
  } cases[] = {
      {answer(item("subnet-other", "10.9.0.0/24") + item("subnet-x", "10.0.2.0/23")),
       ErrorProto::kNoError, "255.255.254.0"},
      {answer(item("subnet-other", "10.9.0.0/24")), ErrorProto::kNonExistent, ""},
      {answer(item("subnet-x", "10.0.2.0")), ErrorProto::kCloudInternalError, ""},
      {answer(item("subnet-x", "10.0.2.0/x")), ErrorProto::kCloudInternalError, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(R"([{"match": {"action": "DescribeSubnets"}, "status": 200,
        "body": ")" + c.body + R"("}])"));
    auto op = SubnetOp("subnet-x");
    auto r = Run(op);
    EXPECT_EQ(c.want, r.first) << c.body;
    EXPECT_EQ("", r.second) << c.body;
    EXPECT_EQ(c.mask, op->subnet_mask()) << c.body;
  }
}

TEST_F(NetworkChecksTest, SubnetRetriesThrottlingThenGivesUp) {
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeSubnets"}, "status": 503,
           "body": "<Response><Errors><Error><Code>RequestLimitExceeded</Code><Message>slow down</Message></Error></Errors><RequestID>r1</RequestID></Response>"}])"));
  auto r = Run(SubnetOp("subnet-x"));
  EXPECT_NE(ErrorProto::kNoError, r.first);
  EXPECT_EQ("Failed to describe the subnet subnet-x: slow down", r.second);
  EXPECT_FALSE(progress_.empty());
  for (const auto& p : progress_) EXPECT_EQ("Retrying...", p);
}

TEST_F(NetworkChecksTest, Firewall) {
  const std::string vpc = Vpc("10.2.0.0/16");
  const std::string subnet = Subnet(vpc, "10.2.1.0/24");
  const std::string group = Group(vpc, "cluster-sg");
  struct Case {
    const char* what;
    std::string group, subnet, region;
    int32_t want;
    std::string detail;
    bool subnet_looked_up;
  } cases[] = {
      {"both exist", group, subnet, kRegion, ErrorProto::kNoError, "", true},
      {"group missing", "sg-0000000000000000f", subnet, kRegion, -1, "", false},
      {"empty group", "", subnet, kRegion, -1, "", false},
      {"subnet missing", group, "subnet-0000000000000000f", kRegion, -1, "", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    CloudClusterInfo info;
    info.set_physical_location(c.region);
    auto* aws = info.mutable_provider_cluster_info()->mutable_aws_cluster_info();
    aws->set_security_group_id(c.group);
    aws->set_vpn_subnet_id(c.subnet);
    auto r = Run(std::make_shared<ValidateClusterFirewallOp>(
        ValidateClusterFirewallOp::Params{Base(), &info}));
    const bool subnet_asked = server_->RequestLog().find("DescribeSubnets") != std::string::npos;
    if (c.want == ErrorProto::kNoError) {
      EXPECT_EQ(ErrorProto::kNoError, r.first) << c.what << ": " << r.second;
      EXPECT_TRUE(subnet_asked) << c.what;
    } else {
      EXPECT_NE(ErrorProto::kNoError, r.first) << c.what;
    }
    if (!c.subnet_looked_up) { EXPECT_FALSE(subnet_asked) << c.what; }
  }

  // An answer that lists only other groups.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(server_->AddRules(R"([{"match": {"action": "DescribeSecurityGroups"}, "status": 200,
      "body": "<DescribeSecurityGroupsResponse xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\"><securityGroupInfo><item><groupId>sg-other</groupId></item></securityGroupInfo></DescribeSecurityGroupsResponse>"}])"));
  CloudClusterInfo info;
  info.set_physical_location(kRegion);
  auto* aws = info.mutable_provider_cluster_info()->mutable_aws_cluster_info();
  aws->set_security_group_id("sg-x");
  aws->set_vpn_subnet_id(subnet);
  auto r = Run(std::make_shared<ValidateClusterFirewallOp>(
      ValidateClusterFirewallOp::Params{Base(), &info}));
  EXPECT_EQ(ErrorProto::kNonExistent, r.first);
  EXPECT_EQ("Invalid security group id: sg-x", r.second);
  EXPECT_EQ(std::string::npos, server_->RequestLog().find("DescribeSubnets"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
