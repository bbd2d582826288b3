// Test fixture of the EC2 instance operations: a local AWS (moto behind the
// scriptable shim, signature checks on), one event driver for the whole
// binary, an operation context with a clock the test can move, and helpers
// that make instances directly through an SDK client.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_TEST_FIXTURE_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aws/core/auth/AWSCredentials.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateSubnetRequest.h"
#include "aws/ec2/model/CreateSubnetResponse.h"
#include "aws/ec2/model/CreateTagsRequest.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "aws/ec2/model/RunInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/RunInstancesResponse.h"
#include "aws/ec2/model/StopInstancesRequest.h"
#include "aws/ec2/model/StopInstancesResponse.h"
#include "aws/ec2/model/TerminateInstancesRequest.h"
#include "aws/ec2/model/TerminateInstancesResponse.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"
#include "testing/aws/moto_fixture.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"

namespace tarvex::pellix::cloud::aws {

// One server is shared by the whole suite, while the contexts and the SDK client are made anew for
// each test. A test scripts the shim with FailAction or AnswerAction, runs an operation built on
// Base() through Run, and then reads Count and Progress.
class Ec2OpsTest : public ::testing::Test {
 protected:
  static constexpr const char* kRegion = "us-east-1";
  static constexpr const char* kImage = "ami-1e749f67";

  // If the server cannot be started, server_ is null and why_ holds the reason, which SetUp gives
  // when it skips each test.
  static void SetUpTestSuite() { server_ = StartMotoServer(&why_); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // The skip returns from SetUp at once, but TearDown still runs, so TearDown must cope with
    // contexts that were never made.
    if (!server_) GTEST_SKIP() << why_;
    // Rules and the request log live in the shared server, so what the test before left there has
    // to go first.
    ASSERT_TRUE(server_->ClearRules());
    // With 1 ms between attempts, a test that goes through seven retries does not have to wait for
    // seconds.
    FLAGS_aws_connector_min_retry_interval_msecs = 1;
    FLAGS_aws_connector_retry_interval_msecs = 1;
    // Retries are the operations' own, not the client's.
    FLAGS_aws_connector_max_retries = 0;
    auto ctx = MakeOpContext("ec2_test");
    // Real time plus whatever the test adds, so waits can be made to run out.
    ctx->clock = [this] { return WallTime::NowUsecs() + skew_usecs_.load(); };
    op_context_ = ctx;
    // The operations and the direct client below sign with the same key pair, the one the server
    // was started with, because signatures are checked.
    connector_context_ = MakeKeyContext(server_->info().access_key, server_->info().secret_key);
    Aws::Client::ClientConfiguration config;
    config.region = kRegion;
    ec2_ = std::make_shared<Aws::EC2::EC2Client>(
        Aws::Auth::AWSCredentials(server_->info().access_key, server_->info().secret_key),
        config);
  }
  // Flags are global to the process, so they are put back for the tests that follow. The two wait
  // timeouts are not set in SetUp; they are restored here for tests that change them.
  void TearDown() override {
    FLAGS_aws_connector_min_retry_interval_msecs = 2000;
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    FLAGS_aws_connector_max_retries = 1;
    FLAGS_aws_connector_instance_wait_timeout_secs = 1800;
    FLAGS_aws_connector_instance_pending_wait_timeout_secs = 300;
    connector_context_.reset();
    op_context_.reset();
  }

  // The callback holds a plain pointer to the fixture, so it must not be called after the test has
  // ended. The lock is there because operations report from their runner, not from the test's
  // thread.
  std::function<void(const std::string&)> Reporter() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> l(mu_);
      progress_.push_back(text);
    };
  }
  // Each call gives new parameters around the same contexts and the same progress list, so runs in
  // one test add to each other's progress unless ClearProgress comes between them.
  records::AWSBaseParams Base() {
    records::AWSBaseParams base;
    base.base_op_context = op_context_;
    base.connector_context = connector_context_;
    base.progress_reporter = Reporter();
    return base;
  }
  // Returns a copy taken under the lock, so the caller can compare it while reports may still come
  // in.
  std::vector<std::string> Progress() {
    std::lock_guard<std::mutex> l(mu_);
    return progress_;
  }
  void ClearProgress() {
    std::lock_guard<std::mutex> l(mu_);
    progress_.clear();
  }

  // Starts the operation on its runner and waits for its done callback.
  std::pair<int32_t, std::string> Run(std::shared_ptr<misc::BaseOp> op) {
    // The pair is the error type, kNoError on success, and the error text.
    return RunOpToEnd(op, op_context_->closure_runner);
  }

  // A running instance made directly, optionally with a Name tag and a second volume.
  std::string Launch(const std::string& name = "", int extra_volume_gib = 0,
                     const std::string& image = kImage) {
    Aws::EC2::Model::RunInstancesRequest r;
    r.SetImageId(image);
    r.SetInstanceType(Aws::EC2::Model::InstanceType::t3_micro);
    r.SetMinCount(1);
    r.SetMaxCount(1);
    Aws::EC2::Model::BlockDeviceMapping root;
    root.SetDeviceName("/dev/sda1");
    // The root volume is always asked for with 8 GiB, so its size does not depend on the image.
    Aws::EC2::Model::EbsBlockDevice ebs;
    ebs.SetVolumeSize(8);
    root.SetEbs(ebs);
    r.AddBlockDeviceMappings(root);
    // With 0 the instance has the root volume only.
    if (extra_volume_gib > 0) {
      Aws::EC2::Model::BlockDeviceMapping data;
      data.SetDeviceName("/dev/sdb");
      Aws::EC2::Model::EbsBlockDevice e;
      e.SetVolumeSize(extra_volume_gib);
      data.SetEbs(e);
      r.AddBlockDeviceMappings(data);
    }
    // Without a name no tag is sent at all, rather than a Name tag with an empty value.
    if (!name.empty()) {
      Aws::EC2::Model::TagSpecification tag_spec;
      tag_spec.SetResourceType(Aws::EC2::Model::ResourceType::instance);
      Aws::EC2::Model::Tag tag;
      tag.SetKey("Name");
      tag.SetValue(name);
      tag_spec.AddTags(tag);
      r.AddTagSpecifications(tag_spec);
    }
    auto o = ec2_->RunInstances(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    // EXPECT_TRUE records a failure but does not leave the function, so the failed or empty answer
    // must be caught before the first instance is read.
    if (!o.IsSuccess() || o.GetResult().GetInstances().empty()) return "";
    return o.GetResult().GetInstances()[0].GetInstanceId();
  }
  // Tagging with a key that the resource already has replaces the value.
  void Tag(const std::string& id, const std::string& key, const std::string& value) {
    Aws::EC2::Model::CreateTagsRequest r;
    r.AddResources(id);
    Aws::EC2::Model::Tag tag;
    tag.SetKey(key);
    tag.SetValue(value);
    r.AddTags(tag);
    auto o = ec2_->CreateTags(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
  }
  // The private address moto gave an instance.
  std::string PrivateIp(const std::string& id) {
    Aws::EC2::Model::DescribeInstancesRequest r;
    r.AddInstanceIds(id);
    auto o = ec2_->DescribeInstances(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    if (!o.IsSuccess() || o.GetResult().GetReservations().empty()) return "";
    return o.GetResult().GetReservations()[0].GetInstances()[0].GetPrivateIpAddress();
  }
  std::string ReservationId(const std::string& id) {
    Aws::EC2::Model::DescribeInstancesRequest r;
    r.AddInstanceIds(id);
    auto o = ec2_->DescribeInstances(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    if (!o.IsSuccess() || o.GetResult().GetReservations().empty()) return "";
    return o.GetResult().GetReservations()[0].GetReservationId();
  }
  // Gives the state by its EC2 name, such as running or stopped. A failed lookup returns an empty
  // string without failing the test, unlike the helpers above.
  std::string State(const std::string& id) {
    Aws::EC2::Model::DescribeInstancesRequest r;
    r.AddInstanceIds(id);
    auto o = ec2_->DescribeInstances(r);
    if (!o.IsSuccess() || o.GetResult().GetReservations().empty()) return "";
    return Aws::EC2::Model::InstanceStateNameMapper::GetNameForInstanceStateName(
        o.GetResult().GetReservations()[0].GetInstances()[0].GetState().GetName());
  }

  // A subnet of a new VPC.
  std::string Subnet(const std::string& vpc_cidr, const std::string& cidr) {
    Aws::EC2::Model::CreateVpcRequest v;
    v.SetCidrBlock(vpc_cidr);
    auto vo = ec2_->CreateVpc(v);
    EXPECT_TRUE(vo.IsSuccess()) << vo.GetError().GetMessage();
    Aws::EC2::Model::CreateSubnetRequest r;
    r.SetVpcId(vo.GetResult().GetVpc().GetVpcId());
    r.SetCidrBlock(cidr);
    auto o = ec2_->CreateSubnet(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    return o.GetResult().GetSubnet().GetSubnetId();
  }
  void Stop(const std::string& id) {
    Aws::EC2::Model::StopInstancesRequest r;
    r.AddInstanceIds(id);
    auto o = ec2_->StopInstances(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
  }
  void Terminate(const std::string& id) {
    Aws::EC2::Model::TerminateInstancesRequest r;
    r.AddInstanceIds(id);
    auto o = ec2_->TerminateInstances(r);
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
  }

  // Number of requests of an EC2 action that the shim saw since the last ClearRules.
  int Count(const std::string& action) {
    const std::string log = server_->RequestLog();
    // This must match the log's spelling exactly, down to the space after the colon. The closing
    // quote keeps a name from matching a longer one: DescribeReservedInstances does not count
    // DescribeReservedInstancesOfferings.
    const std::string needle = "\"action\": \"" + action + "\"";
    int n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }

  // The EC2 error envelope. FailAction puts it into a JSON string as it is, so code and message
  // must hold no quotes, backslashes or XML special characters.
  static std::string ErrorBody(const std::string& code, const std::string& message) {
    return "<Response><Errors><Error><Code>" + code + "</Code><Message>" + message +
           "</Message></Error></Errors><RequestID>r1</RequestID></Response>";
  }
  // A rule answering an EC2 action with an error, 'times' times (0: always).
  bool FailAction(const std::string& action, int status, const std::string& code,
                  const std::string& message, int times = 0) {
    // The rule is a JSON list of one object, left open here so that the limit can still be added;
    // the closing brackets come with AddRules.
    std::string rule = "[{\"match\": {\"action\": \"" + action + "\"}, \"status\": " +
                       std::to_string(status) + ", \"body\": \"" + ErrorBody(code, message) + "\"";
    if (times > 0) rule += ", \"times\": " + std::to_string(times);
    return server_->AddRules(rule + "}]");
  }
  // A rule answering an EC2 action with a body (XML without its namespace), 'times' times.
  bool AnswerAction(const std::string& action, const std::string& xml, int times = 0) {
    std::string escaped;
    // Quotes and backslashes in the XML would end or alter the JSON string, so each gets a
    // backslash before it. Line breaks are not escaped, so the XML has to be on one line.
    for (char c : xml) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    std::string rule = "[{\"match\": {\"action\": \"" + action +
                       "\"}, \"status\": 200, \"body\": \"" + escaped + "\"";
    if (times > 0) rule += ", \"times\": " + std::to_string(times);
    return server_->AddRules(rule + "}]");
  }

  // Static because SetUpTestSuite runs before any test object exists, and inline so that this
  // header can define it.
  inline static tarvex::testing::MotoServer* server_ = nullptr;
  inline static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::shared_ptr<Aws::EC2::EC2Client> ec2_;
  // Microseconds added to the real time in the context's clock: adding 1800000000 moves it on by
  // 1800 seconds. It is atomic because the runner can read the clock while a test moves it.
  std::atomic<int64_t> skew_usecs_{0};
  // Guards progress_, which the runner writes and the test reads.
  std::mutex mu_;
  std::vector<std::string> progress_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_TEST_FIXTURE_H_
