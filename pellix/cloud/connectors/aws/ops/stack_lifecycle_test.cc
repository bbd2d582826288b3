// Stack instance start and stop, and stack deletion, against a local AWS
// with signature checks on.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/DescribeStacksRequest.h"
#include "aws/cloudformation/model/DescribeStacksResult.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "pellix/cloud/connectors/aws/ops/destroy_cluster_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"
#include "pellix/cloud/connectors/aws/ops/list_stack_instances_nano_op.h"
#include "pellix/cloud/connectors/aws/ops/update_stack_instance_state_op.h"
#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

std::string Template(int instances) {
  std::string resources;
  for (int i = 0; i < instances; ++i) {
    if (i) resources += ",";
    resources += "\"Vm" + std::to_string(i) +
                 "\": {\"Type\": \"AWS::EC2::Instance\", \"Properties\": {\"ImageId\": "
                 "\"ami-12c6146b\", \"InstanceType\": \"t3.micro\", \"BlockDeviceMappings\": "
                 "[{\"DeviceName\": \"/dev/sda1\", \"Ebs\": {\"VolumeSize\": 8}}]}}";
  }
  if (instances) resources += ",";
  resources += "\"Bucket\": {\"Type\": \"AWS::S3::Bucket\"}";
  return "{\"AWSTemplateFormatVersion\": \"2010-09-09\", \"Resources\": {" + resources + "}}";
}

class StackLifecycleTest : public testing::StackTestFixture {
 protected:
  void SetUp() override {
    StackTestFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    FLAGS_aws_connector_retry_interval_msecs = 1;
  }

  void TearDown() override {
    StackTestFixture::TearDown();
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    FLAGS_pellix_cloud_aws_instance_state_wait_timeout_secs = 3600;
  }

  void CreateStack(const std::string& name, int instances) {
    StackTestFixture::CreateStack(name, Template(instances));
  }

  std::map<std::string, std::string> InstanceStates(const std::vector<std::string>& ids) {
    Aws::EC2::Model::DescribeInstancesRequest request;
    request.SetInstanceIds(ids);
    auto described = ec2_->DescribeInstances(request);
    EXPECT_TRUE(described.IsSuccess()) << described.GetError().GetMessage();
    std::map<std::string, std::string> states;
    if (!described.IsSuccess()) return states;
    for (const auto& r : described.GetResult().GetReservations()) {
      for (const auto& i : r.GetInstances()) {
        states[i.GetInstanceId()] = Aws::EC2::Model::InstanceStateNameMapper::
            GetNameForInstanceStateName(i.GetState().GetName());
      }
    }
    return states;
  }

  std::vector<std::string> StackInstances(const std::string& stack) {
    ListStackInstancesNanoOp::Params p{Base(), cf_, stack};
    auto op = std::make_shared<ListStackInstancesNanoOp>(std::move(p));
    auto [type, detail] = Run(op);
    EXPECT_EQ(ErrorProto::kNoError, type) << detail;
    return op->instance_ids() ? *op->instance_ids() : std::vector<std::string>();
  }

  std::pair<int32_t, std::string> UpdateState(const std::string& stack, bool start) {
    UpdateStackInstanceStateOp::Params p{Base(), kRegion, stack, start};
    return Run(std::make_shared<UpdateStackInstanceStateOp>(std::move(p)));
  }
};

TEST_F(StackLifecycleTest, StopStartRestartAndDestroy) {
  CreateStack("cluster-a", 2);
  const std::vector<std::string> ids = StackInstances("cluster-a");
  ASSERT_EQ(2u, ids.size());  // the bucket is not an instance
  for (const auto& [id, state] : InstanceStates(ids)) EXPECT_EQ("running", state) << id;

  auto stopped = UpdateState("cluster-a", false);
  ASSERT_EQ(ErrorProto::kNoError, stopped.first) << stopped.second;
  for (const auto& [id, state] : InstanceStates(ids)) EXPECT_EQ("stopped", state) << id;

  auto started = UpdateState("cluster-a", true);
  ASSERT_EQ(ErrorProto::kNoError, started.first) << started.second;
  for (const auto& [id, state] : InstanceStates(ids)) EXPECT_EQ("running", state) << id;

  // A restart is a stop followed by a start once the stop has finished.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_EQ(ErrorProto::kNoError, UpdateState("cluster-a", false).first);
  ASSERT_EQ(ErrorProto::kNoError, UpdateState("cluster-a", true).first);
  std::vector<std::string> moves;
  for (const auto& a : Actions()) {
    if (a == "StopInstances" || a == "StartInstances") moves.push_back(a);
  }
  EXPECT_EQ((std::vector<std::string>{"StopInstances", "StartInstances"}), moves);

  ASSERT_TRUE(server_->ClearRules());
  CloudClusterInfo info;
  info.set_name("cluster-a");
  info.set_physical_location(kRegion);
  progress_.clear();
  auto destroyed = Run(std::make_shared<DestroyClusterOp>(DestroyClusterOp::Params{Base(), &info}));
  ASSERT_EQ(ErrorProto::kNoError, destroyed.first) << destroyed.second;
  int deletes = 0;
  for (const auto& a : Actions()) deletes += a == "DeleteStack";
  EXPECT_EQ(1, deletes);
  int reports = 0;
  for (const auto& p : progress_) reports += p == "Cloud formation stack: cluster-a is deleted";
  EXPECT_EQ(1, reports);
  for (const auto& [id, state] : InstanceStates(ids)) EXPECT_EQ("terminated", state) << id;
}

TEST_F(StackLifecycleTest, MissingStack) {
  auto update = UpdateState("no-such-stack", true);
  EXPECT_EQ(ErrorProto::kInvalidRequest, update.first);
  EXPECT_NE(std::string::npos,
            update.second.find("Failed to list resources associated with the stack: no-such-stack"))
      << update.second;
  for (const auto& a : Actions()) EXPECT_NE("StartInstances", a);

  // A cluster that never was: said so, and nothing is deleted.
  ASSERT_TRUE(server_->ClearRules());
  CloudClusterInfo info;
  info.set_name("no-such-stack");
  info.set_physical_location(kRegion);
  progress_.clear();
  auto destroyed = Run(std::make_shared<DestroyClusterOp>(DestroyClusterOp::Params{Base(), &info}));
  EXPECT_EQ(ErrorProto::kNoError, destroyed.first) << destroyed.second;
  for (const auto& a : Actions()) EXPECT_NE("DeleteStack", a);
  EXPECT_EQ((std::vector<std::string>{"No cluster named no-such-stack exists in the region " +
                                      std::string(kRegion) +
                                      ": CloudFormation has no stack of that name, so there is "
                                      "nothing to delete"}),
            progress_);
}

TEST_F(StackLifecycleTest, RefusedDeletionIsSentOnceAndReportsNoDeletion) {
  CreateStack("cluster-d", 0);
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DeleteStack"}, "status": 403,
           "body": "<ErrorResponse xmlns=\"http://cloudformation.amazonaws.com/doc/2010-05-15/\"><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>not yours</Message></Error><RequestId>r3</RequestId></ErrorResponse>"}])"));
  CloudClusterInfo info;
  info.set_name("cluster-d");
  info.set_physical_location(kRegion);
  progress_.clear();
  auto destroyed = Run(std::make_shared<DestroyClusterOp>(DestroyClusterOp::Params{Base(), &info}));
  EXPECT_EQ(ErrorProto::kPermissionDenied, destroyed.first) << destroyed.second;
  EXPECT_EQ("Failed to delete stack: cluster-d with error: not yours", destroyed.second);
  int deletes = 0;
  for (const auto& a : Actions()) deletes += a == "DeleteStack";
  EXPECT_EQ(1, deletes);
  for (const auto& p : progress_) EXPECT_EQ(std::string::npos, p.find("is deleted")) << p;
}

TEST_F(StackLifecycleTest, StackWithoutInstances) {
  CreateStack("bucket-only", 0);
  auto update = UpdateState("bucket-only", false);
  EXPECT_EQ(ErrorProto::kInvalidRequest, update.first);
  EXPECT_EQ("No instances found in the stack: bucket-only", update.second);
  for (const auto& a : Actions()) EXPECT_NE("StopInstances", a);
}

// Every page is read with the token of the page before; a page that fails
// and is retried is asked for again with the same token, and only the exact
// instance type counts, of an instance that was made (one with an id).
TEST_F(StackLifecycleTest, InstancesOfEveryPageInPageOrder) {
  auto member = [](const std::string& type, const std::string& id) {
    return "<member><LogicalResourceId>L" + id + "</LogicalResourceId>" +
           (id.empty() ? "" : "<PhysicalResourceId>" + id + "</PhysicalResourceId>") +
           "<ResourceType>" + type +
           "</ResourceType><LastUpdatedTimestamp>2024-01-01T00:00:00Z</LastUpdatedTimestamp>"
           "<ResourceStatus>CREATE_COMPLETE</ResourceStatus></member>";
  };
  auto page = [](const std::string& members, const std::string& token) {
    return "<ListStackResourcesResponse xmlns=\"http://cloudformation.amazonaws.com/doc/2010-05-15/\">"
           "<ListStackResourcesResult><StackResourceSummaries>" + members + "</StackResourceSummaries>" +
           (token.empty() ? "" : "<NextToken>" + token + "</NextToken>") +
           "</ListStackResourcesResult><ResponseMetadata><RequestId>r</RequestId></ResponseMetadata>"
           "</ListStackResourcesResponse>";
  };
  auto rule = [](const std::string& body_match, const std::string& answer, int status) {
    Json::Value r;
    r["match"]["action"] = "ListStackResources";
    if (!body_match.empty()) r["match"]["body"] = body_match;
    r["times"] = 1;
    r["status"] = status;
    r["body"] = answer;
    return r;
  };
  const std::string throttled =
      "<ErrorResponse xmlns=\"http://cloudformation.amazonaws.com/doc/2010-05-15/\"><Error><Type>Sender</Type>"
      "<Code>Throttling</Code><Message>Rate exceeded</Message></Error><RequestId>r2</RequestId></ErrorResponse>";
  Json::Value rules(Json::arrayValue);
  rules.append(rule("NextToken=p3", page(member("AWS::EC2::Instance", "i-4"), ""), 200));
  rules.append(rule("NextToken=p2", throttled, 400));
  rules.append(rule("NextToken=p2",
                    page(member("AWS::EC2::LaunchTemplate", "lt-1") + member("AWS::EC2::Instance", "") +
                             member("AWS::EC2::Instance", "i-3") +
                             member("AWS::EC2::Volume", "vol-1"),
                         "p3"),
                    200));
  rules.append(rule("", page(member("AWS::EC2::Instance", "i-1") + member("AWS::EC2::NetworkInterface", "eni-1") +
                                 member("AWS::IAM::InstanceProfile", "ip-1") + member("AWS::EC2::Instance", "i-2") +
                                 member("AWS::EC2::InstanceX", "x-1"),
                             "p2"),
                    200));
  ASSERT_TRUE(server_->AddRules(Json::FastWriter().write(rules)));
  EXPECT_EQ((std::vector<std::string>{"i-1", "i-2", "i-3", "i-4"}), StackInstances("paged"));
  int lists = 0;
  for (const auto& a : Actions()) lists += a == "ListStackResources";
  EXPECT_EQ(4, lists);
}

// Throttled calls are retried; the instances still end up stopped.
TEST_F(StackLifecycleTest, ThrottledCallsAreRetried) {
  CreateStack("cluster-t", 1);
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "StopInstances"}, "times": 2, "status": 503,
           "body": "<Response><Errors><Error><Code>RequestLimitExceeded</Code><Message>slow down</Message></Error></Errors><RequestID>r1</RequestID></Response>"},
          {"match": {"action": "ListStackResources"}, "times": 1, "status": 400,
           "body": "<ErrorResponse xmlns=\"http://cloudformation.amazonaws.com/doc/2010-05-15/\"><Error><Type>Sender</Type><Code>Throttling</Code><Message>Rate exceeded</Message></Error><RequestId>r2</RequestId></ErrorResponse>"}])"));
  auto stopped = UpdateState("cluster-t", false);
  ASSERT_EQ(ErrorProto::kNoError, stopped.first) << stopped.second;
  int stops = 0;
  for (const auto& a : Actions()) stops += a == "StopInstances";
  EXPECT_GE(stops, 3);
}

// The service takes at most 100 ids in one status request: a larger
// cluster is asked about in turns, and every instance still gets there.
TEST_F(StackLifecycleTest, StatusOfALargeClusterIsAskedInTurns) {
  CreateStack("cluster-big", 130);
  const std::vector<std::string> ids = StackInstances("cluster-big");
  ASSERT_EQ(130u, ids.size());
  ASSERT_TRUE(server_->ClearRules());
  auto stopped = UpdateState("cluster-big", false);
  ASSERT_EQ(ErrorProto::kNoError, stopped.first) << stopped.second;
  for (const auto& [id, state] : InstanceStates(ids)) EXPECT_EQ("stopped", state) << id;
  Json::Value log;
  std::istringstream in(server_->RequestLog());
  in >> log;
  int requests = 0;
  for (const Json::Value& r : log) {
    if (r["action"].asString() != "DescribeInstanceStatus") continue;
    ++requests;
    const std::string body = r["body"].asString();
    int named = 0;
    for (size_t p = body.find("InstanceId."); p != std::string::npos;
         p = body.find("InstanceId.", p + 1)) {
      ++named;
    }
    EXPECT_GE(named, 1) << body;
    EXPECT_LE(named, 100) << body;
  }
  EXPECT_GE(requests, 2);
}

TEST_F(StackLifecycleTest, InstanceWaitTimesOut) {
  CreateStack("cluster-w", 1);
  FLAGS_pellix_cloud_aws_instance_state_wait_timeout_secs = 0;
  // Every status answer keeps the instance stopping.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeInstanceStatus"}, "status": 200,
           "body": "<DescribeInstanceStatusResponse xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\"><instanceStatusSet/></DescribeInstanceStatusResponse>"}])"));
  auto stopped = UpdateState("cluster-w", false);
  EXPECT_EQ(ErrorProto::kTimeout, stopped.first) << stopped.second;
  // The instance waited for is named.
  const std::vector<std::string> ids = StackInstances("cluster-w");
  ASSERT_EQ(1u, ids.size());
  EXPECT_EQ("Timed out waiting for the instances of stack: cluster-w to be stopped, 1 still "
            "pending: " + ids[0],
            stopped.second);
}

// An instance that is terminated while it is waited for is waited for no
// more: a stop counts it as not running, a start fails and names it.
TEST_F(StackLifecycleTest, TerminatedInstancesEndTheWait) {
  CreateStack("cluster-x", 2);
  const std::vector<std::string> ids = StackInstances("cluster-x");
  ASSERT_EQ(2u, ids.size());
  struct Case {
    bool start;
    int32_t type;
    std::string detail;
  } cases[] = {
      {false, ErrorProto::kNoError, ""},
      {true, ErrorProto::kInvalidState,
       "Terminated instances of stack: cluster-x cannot be started (1): " + ids[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start ? "start" : "stop");
    ASSERT_TRUE(server_->ClearRules());
    // The first instance is reported terminated, the other as the local AWS has it.
    ASSERT_TRUE(server_->AddRules(
        R"([{"match": {"action": "DescribeInstanceStatus", "body": "=)" + ids[0] +
        R"("}, "times": 1, "status": 200, "body": "<DescribeInstanceStatusResponse xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\"><instanceStatusSet><item><instanceId>)" +
        ids[0] +
        R"(</instanceId><instanceState><code>48</code><name>terminated</name></instanceState></item></instanceStatusSet></DescribeInstanceStatusResponse>"}])"));
    auto [type, detail] = UpdateState("cluster-x", c.start);
    EXPECT_EQ(c.type, type) << detail;
    EXPECT_EQ(c.detail, detail);
    // The other instance was waited for to the end.
    EXPECT_EQ(c.start ? "running" : "stopped", InstanceStates({ids[1]})[ids[1]]);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
