// Test fixture for the stack operations: one local AWS (moto behind the
// scriptable shim, signature checks on) per test binary, an operation context
// on a shared event driver, and clients for setting up stacks.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STACK_TEST_FIXTURE_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STACK_TEST_FIXTURE_H_

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <json/json.h>

#include <chrono>
#include <map>
#include <sstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/CreateStackRequest.h"
#include "aws/cloudformation/model/CreateStackResult.h"
#include "aws/cloudformation/model/GetTemplateRequest.h"
#include "aws/cloudformation/model/GetTemplateResult.h"
#include "aws/core/auth/AWSCredentials.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateSecurityGroupRequest.h"
#include "aws/ec2/model/CreateSecurityGroupResponse.h"
#include "aws/ec2/model/CreateSubnetRequest.h"
#include "aws/ec2/model/CreateSubnetResponse.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "aws/ec2/model/Filter.h"
#include "aws/s3/S3Client.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "testing/aws/moto_fixture.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"

DECLARE_int64(aws_connector_min_retry_interval_msecs);
DECLARE_int64(aws_connector_max_retry_interval_msecs);
DECLARE_int32(tarvex_aws_stack_status_retry_interval_msecs);
DECLARE_int32(pellix_cloud_aws_instance_status_check_interval_msecs);

namespace tarvex::pellix::cloud::aws::testing {

// Keeps the text of every log line while it is registered.
class LogCapture : public google::LogSink {
 public:
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message, size_t len) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(severity >= google::GLOG_ERROR ? "E " : "I ").append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    text_.clear();
  }

 private:
  std::mutex mu_;
  std::string text_;
};

struct FixtureVm {
  std::string name;
  std::string ip;
  std::string instance_type = "m5.4xlarge";
};

// A cluster stack template that moto builds and cfn-lint accepts: for each VM
// an instance, its "Eth0" interface and one HDD volume, then the "InstanceId"
// output; 'extra' adds a bucket that belongs to no VM.
inline std::string ClusterTemplate(const std::vector<FixtureVm>& vms, const std::string& subnet,
                                   bool extra = false) {
  Json::Value t(Json::objectValue);
  t["AWSTemplateFormatVersion"] = "2010-09-09";
  t["Description"] = "Tarvex cluster";
  Json::Value& resources = t["Resources"];
  Json::Value refs(Json::arrayValue);
  for (const FixtureVm& vm : vms) {
    Json::Value& instance = resources[vm.name];
    instance["Type"] = "AWS::EC2::Instance";
    Json::Value& p = instance["Properties"];
    p["ImageId"] = "ami-12c6146b";
    p["InstanceType"] = vm.instance_type;
    p["SubnetId"] = subnet;
    p["PrivateIpAddress"] = vm.ip;
    p["BlockDeviceMappings"][0]["DeviceName"] = "/dev/sda1";
    p["BlockDeviceMappings"][0]["Ebs"]["VolumeSize"] = 8;
    Json::Value& nic = resources[vm.name + "Eth0"];
    nic["Type"] = "AWS::EC2::NetworkInterface";
    nic["Properties"]["Description"] = "eth0";
    nic["Properties"]["SubnetId"] = subnet;
    nic["Properties"]["PrivateIpAddresses"][0]["PrivateIpAddress"] = vm.ip;
    nic["Properties"]["PrivateIpAddresses"][0]["Primary"] = "true";
    Json::Value& hdd = resources[vm.name + "HDD1"];
    hdd["Type"] = "AWS::EC2::Volume";
    hdd["Properties"]["Size"] = 10;
    hdd["Properties"]["VolumeType"] = "st1";
    hdd["Properties"]["AvailabilityZone"]["Fn::GetAtt"][0] = vm.name;
    hdd["Properties"]["AvailabilityZone"]["Fn::GetAtt"][1] = "AvailabilityZone";
    Json::Value ref(Json::objectValue);
    ref["Ref"] = vm.name;
    refs.append(ref);
  }
  if (extra) resources["Bucket"]["Type"] = "AWS::S3::Bucket";
  t["Outputs"]["InstanceId"]["Value"]["Fn::Join"][0] = ":";
  t["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1] = refs;
  return Json::writeString(Json::StreamWriterBuilder(), t);
}

class StackTestFixture : public ::testing::Test {
 protected:
  static constexpr const char* kRegion = "us-east-1";

  static void SetUpTestSuite() { server_ = StartMotoServer(&why_); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    ASSERT_TRUE(server_->ClearRules());
    // The operations' clients do not repeat a failed request themselves, so
    // the tests count each operation's own retries.
    FLAGS_aws_connector_max_retries = 0;
    FLAGS_aws_connector_min_retry_interval_msecs = 1;
    FLAGS_aws_connector_max_retry_interval_msecs = 4;
    FLAGS_tarvex_aws_stack_status_retry_interval_msecs = 20;
    FLAGS_pellix_cloud_aws_instance_status_check_interval_msecs = 20;
    // A slow answer from moto on a loaded machine must not time out and be sent again.
    FLAGS_pellix_aws_connector_request_timeout_ms = 60000;
    op_context_ = MakeOpContext("stack_test");
    connector_context_ = MakeKeyContext(server_->info().access_key, server_->info().secret_key);
    Aws::Client::ClientConfiguration config;
    config.region = kRegion;
    config.requestTimeoutMs = 60000;
    cf_ = std::make_shared<Aws::CloudFormation::CloudFormationClient>(Keys(), config);
    ec2_ = std::make_shared<Aws::EC2::EC2Client>(Keys(), config);
    s3_ = std::make_shared<Aws::S3::S3Client>(Keys(), config);
    google::AddLogSink(&logs_);
  }

  void TearDown() override {
    if (!server_) return;
    google::RemoveLogSink(&logs_);
    FLAGS_aws_connector_max_retries = 1;
    FLAGS_aws_connector_min_retry_interval_msecs = 2000;
    FLAGS_aws_connector_max_retry_interval_msecs = 30000;
    FLAGS_tarvex_aws_stack_status_retry_interval_msecs = 10000;
    FLAGS_pellix_cloud_aws_instance_status_check_interval_msecs = 10000;
    FLAGS_pellix_aws_connector_request_timeout_ms = 25000;
    // Let the runner drop what the finished operations left with it.
    for (int i = 0; i < 3; ++i) {
      std::promise<void> drained;
      op_context_->closure_runner->Add([&] { drained.set_value(); });
      drained.get_future().wait();
    }
    connector_context_.reset();
    op_context_.reset();
  }

  static Aws::Auth::AWSCredentials Keys() {
    return {server_->info().access_key, server_->info().secret_key};
  }

  AwsConnectorBaseOp::BaseParams Base() {
    return {op_context_, connector_context_, [this](const std::string& text) {
              std::lock_guard<std::mutex> l(mu_);
              progress_.push_back(text);
            }};
  }

  std::vector<std::string> Progress() {
    std::lock_guard<std::mutex> l(mu_);
    return progress_;
  }

  // Runs an operation to its end; its error type and detail.
  std::pair<int32_t, std::string> Run(const std::shared_ptr<misc::BaseOp>& op) {
    return RunOpToEnd(op, op_context_->closure_runner, 50);
  }

  void CreateStack(const std::string& name, const std::string& body) {
    Aws::CloudFormation::Model::CreateStackRequest request;
    request.SetStackName(name);
    request.SetTemplateBody(body);
    auto created = cf_->CreateStack(request);
    ASSERT_TRUE(created.IsSuccess()) << created.GetError().GetMessage();
  }

  // A new VPC with one subnet of 'cidr' and a security group; the subnet id
  // and the group id.
  std::pair<std::string, std::string> MakeNetwork(const std::string& vpc_cidr,
                                                  const std::string& cidr) {
    Aws::EC2::Model::CreateVpcRequest vpc;
    vpc.SetCidrBlock(vpc_cidr);
    auto made_vpc = ec2_->CreateVpc(vpc);
    EXPECT_TRUE(made_vpc.IsSuccess()) << made_vpc.GetError().GetMessage();
    const std::string vpc_id = made_vpc.GetResult().GetVpc().GetVpcId();
    Aws::EC2::Model::CreateSubnetRequest subnet;
    subnet.SetVpcId(vpc_id);
    subnet.SetCidrBlock(cidr);
    auto made_subnet = ec2_->CreateSubnet(subnet);
    EXPECT_TRUE(made_subnet.IsSuccess()) << made_subnet.GetError().GetMessage();
    Aws::EC2::Model::CreateSecurityGroupRequest group;
    group.SetVpcId(vpc_id);
    group.SetGroupName("cluster-" + cidr.substr(0, cidr.find('/')));
    group.SetDescription("cluster");
    auto made_group = ec2_->CreateSecurityGroup(group);
    EXPECT_TRUE(made_group.IsSuccess()) << made_group.GetError().GetMessage();
    return {made_subnet.GetResult().GetSubnet().GetSubnetId(), made_group.GetResult().GetGroupId()};
  }

  // The stack's current template.
  Json::Value StackTemplate(const std::string& name) {
    Aws::CloudFormation::Model::GetTemplateRequest request;
    request.SetStackName(name);
    auto got = cf_->GetTemplate(request);
    EXPECT_TRUE(got.IsSuccess()) << got.GetError().GetMessage();
    Json::Value t;
    std::istringstream in(got.IsSuccess() ? got.GetResult().GetTemplateBody() : "null");
    in >> t;
    return t;
  }

  // Instance state by private address, over every instance of the region.
  std::map<std::string, std::string> StatesByAddress() {
    auto described = ec2_->DescribeInstances(Aws::EC2::Model::DescribeInstancesRequest());
    EXPECT_TRUE(described.IsSuccess()) << described.GetError().GetMessage();
    std::map<std::string, std::string> states;
    for (const auto& r : described.GetResult().GetReservations()) {
      for (const auto& i : r.GetInstances()) {
        std::string& state = states[i.GetPrivateIpAddress()];
        const std::string now = Aws::EC2::Model::InstanceStateNameMapper::
            GetNameForInstanceStateName(i.GetState().GetName());
        // An address used again keeps the state of its live instance.
        if (state.empty() || state == "terminated") state = now;
      }
    }
    return states;
  }

  // Actions of the shim's request log, in order.
  static std::vector<std::string> Actions() {
    std::vector<std::string> actions;
    const std::string log = server_->RequestLog();
    const std::string key = "\"action\": \"";
    for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1)) {
      const size_t start = p + key.size();
      actions.push_back(log.substr(start, log.find('"', start) - start));
    }
    return actions;
  }

  static int Count(const std::vector<std::string>& items, const std::string& item) {
    int n = 0;
    for (const auto& i : items) n += i == item;
    return n;
  }

  static inline tarvex::testing::MotoServer* server_ = nullptr;
  static inline std::string why_;
  misc::BaseOp::Context::Ptr op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_;
  std::shared_ptr<Aws::S3::S3Client> s3_;
  LogCapture logs_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

}  // namespace tarvex::pellix::cloud::aws::testing

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_STACK_TEST_FIXTURE_H_
