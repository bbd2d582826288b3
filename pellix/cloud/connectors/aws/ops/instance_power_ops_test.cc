// Instance start, stop and termination against a local AWS.

#include <gtest/gtest.h>

#include <map>

#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"
#include "pellix/cloud/connectors/aws/ops/start_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/stop_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/terminate_instance_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

class InstancePowerOpsTest : public Ec2OpsTest {
 protected:
  struct Case {
    std::string name;
    std::function<std::shared_ptr<misc::BaseOp>()> make;
    std::function<void()> rules;
    int32_t type;
    std::string detail;  // a prefix of the op's detail; empty: no detail at all
    std::map<std::string, int> requests;
    std::vector<std::string> progress;  // empty: not checked
  };

  void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(server_->ClearRules());
      if (c.rules) c.rules();
      ClearProgress();
      skew_usecs_ = 0;
      auto r = Run(c.make());
      EXPECT_EQ(c.type, r.first) << r.second;
      if (c.detail.empty()) {
        EXPECT_EQ("", r.second);
      } else {
        EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
      }
      for (const auto& [action, n] : c.requests) EXPECT_EQ(n, Count(action)) << action;
      if (!c.progress.empty()) { EXPECT_EQ(c.progress, Progress()); }
    }
  }

  // Each progress report moves the test clock on by ten seconds, so a wait
  // limit of five seconds runs out after the first report.
  records::AWSBaseParams SkewingBase() {
    records::AWSBaseParams base = Base();
    auto reporter = base.progress_reporter;
    base.progress_reporter = [this, reporter](const std::string& text) {
      skew_usecs_ += 10000000;
      reporter(text);
    };
    return base;
  }

  std::shared_ptr<StartInstanceOp> Start(const std::string& id,
                                         std::shared_ptr<records::StartInstanceResult> result,
                                         const std::string& region = kRegion) {
    records::StartInstanceParams p;
    p.base = Base();
    p.region_name = region;
    p.instance_id = id;
    p.result = std::move(result);
    return std::make_shared<StartInstanceOp>(std::move(p));
  }
  std::shared_ptr<StopInstanceOp> StopOp(const std::string& id,
                                         const std::string& region = kRegion) {
    records::StopInstanceParams p;
    p.base = Base();
    p.region_name = region;
    p.instance_id = id;
    return std::make_shared<StopInstanceOp>(std::move(p));
  }
  std::shared_ptr<TerminateInstanceOp> TerminateOp(const std::string& id, const std::string& ami,
                                                   bool wait, const std::string& region = kRegion) {
    records::TerminateInstanceParams p;
    p.base = SkewingBase();
    p.region_name = region;
    p.instance_id = id;
    p.ami_id = ami;
    p.wait_for_termination = wait;
    return std::make_shared<TerminateInstanceOp>(std::move(p));
  }
  static std::string PendingStatus(const std::string& id) {
    return "<DescribeInstanceStatusResponse><instanceStatusSet><item><instanceId>" + id +
           "</instanceId><instanceState><code>0</code><name>pending</name></instanceState>"
           "</item></instanceStatusSet></DescribeInstanceStatusResponse>";
  }
};

constexpr char kUnknown[] = "i-0000000000000dead";

TEST_F(InstancePowerOpsTest, Start) {
  const std::string stopped = Launch("to-start");
  Stop(stopped);
  const std::string running = Launch("running");
  const std::string throttled = Launch("throttled");
  auto result = std::make_shared<records::StartInstanceResult>();
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  RunCases({
      {"no region", [&] { return Start("", result, ""); }, nullptr, ErrorProto::kInvalidRequest,
       "AWS region is not provided", {{"StartInstances", 0}}},
      {"no id", [&] { return Start("", result); }, nullptr, ErrorProto::kInvalidRequest,
       "Instance id is not provided", {{"StartInstances", 0}}},
      {"stopped", [&] { return Start(stopped, result); }, nullptr, ErrorProto::kNoError, "",
       {{"StartInstances", 1}, {"DescribeInstances", 1}},
       {"Starting instance " + stopped,
        "Instance " + stopped + " has started. Waiting for it to reach running state."}},
      {"already running", [&] { return Start(running, result); }, nullptr, ErrorProto::kNoError,
       "", {{"StartInstances", 1}, {"DescribeInstanceStatus", 1}}},
      {"unknown", [&] { return Start(kUnknown, result); }, nullptr, ErrorProto::kNonExistent,
       "Failed to start EC2 instance. Error: 17 msg: ",
       {{"StartInstances", 1}, {"DescribeInstanceStatus", 0}, {"DescribeInstances", 0}}},
      {"throttled twice", [&] { return Start(throttled, result); },
       [this] { FailAction("StartInstances", 400, "RequestLimitExceeded", "slow down", 2); },
       ErrorProto::kNoError, "", {{"StartInstances", 3}},
       {"Starting instance " + throttled, "Retrying...", "Starting instance " + throttled,
        "Retrying...", "Starting instance " + throttled,
        "Instance " + throttled + " has started. Waiting for it to reach running state."}},
      {"wait times out",
       [&] {
         records::StartInstanceParams p;
         p.base = SkewingBase();
         p.region_name = kRegion;
         p.instance_id = running;
         p.result = result;
         return std::make_shared<StartInstanceOp>(std::move(p));
       },
       [&] { AnswerAction("DescribeInstanceStatus", PendingStatus(running)); },
       ErrorProto::kTimeout, "EC2 instance failed to reach running state. Error: 2",
       {{"DescribeInstances", 0}}},
      {"left out by the listing", [&] { return Start(running, result); },
       [this] {
         AnswerAction("DescribeInstances",
                      "<DescribeInstancesResponse><reservationSet/></DescribeInstancesResponse>");
       },
       ErrorProto::kNonExistent, "Failed to get Info of the instance: " + running},
  });
}

TEST_F(InstancePowerOpsTest, StartFillsTheRecord) {
  const std::string id = Launch("record", 20);
  Stop(id);
  auto result = std::make_shared<records::StartInstanceResult>();
  auto r = Run(Start(id, result));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(id, result->instance.instance_id);
  EXPECT_EQ("record", result->instance.instance_name);
  EXPECT_EQ("running", result->instance.state);
  EXPECT_EQ(28LL << 30, result->instance.size_in_bytes);
  EXPECT_EQ("running", State(id));
}

TEST_F(InstancePowerOpsTest, Stop) {
  const std::string running = Launch("to-stop");
  const std::string stopped = Launch("stopped");
  Stop(stopped);
  const std::string other = Launch("other");
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  RunCases({
      {"no region", [&] { return StopOp(running, ""); }, nullptr, ErrorProto::kInvalidRequest,
       "AWS region is not provided", {{"StopInstances", 0}}},
      {"no id", [&] { return StopOp(""); }, nullptr, ErrorProto::kInvalidRequest,
       "Instance id is not provided", {{"StopInstances", 0}}},
      {"running", [&] { return StopOp(running); }, nullptr, ErrorProto::kNoError, "",
       {{"StopInstances", 1}},
       {"Stopping instance " + running,
        "Instance " + running + " has stopped. Waiting for it to reach stopped state."}},
      {"already stopped", [&] { return StopOp(stopped); }, nullptr, ErrorProto::kNoError, "",
       {{"StopInstances", 1}, {"DescribeInstanceStatus", 1}}},
      {"unknown", [&] { return StopOp(kUnknown); }, nullptr, ErrorProto::kNonExistent,
       std::string("Failed to stop EC2 instance: ") + kUnknown + ". Error: kNonExistent msg: ",
       {{"StopInstances", 1}, {"DescribeInstanceStatus", 0}}},
      {"throttled once", [&] { return StopOp(other); },
       [this] { FailAction("StopInstances", 400, "RequestLimitExceeded", "slow down", 1); },
       ErrorProto::kNoError, "", {{"StopInstances", 2}}},
      {"wait times out",
       [&] {
         records::StopInstanceParams p;
         p.base = SkewingBase();
         p.region_name = kRegion;
         p.instance_id = running;
         return std::make_shared<StopInstanceOp>(std::move(p));
       },
       [&] { AnswerAction("DescribeInstanceStatus", PendingStatus(running)); },
       ErrorProto::kTimeout, "EC2 instance " + running + " failed to reach stopped state. Error: 2"},
  });
  EXPECT_EQ("stopped", State(running));
}

TEST_F(InstancePowerOpsTest, Terminate) {
  constexpr char kOtherImage[] = "ami-35e92e4c";
  constexpr char kUnusedImage[] = "ami-1812c061";
  const std::string by_id = Launch("by-id");
  const std::string by_image = Launch("by-image", 0, kOtherImage);
  const std::string gone = Launch("gone");
  Terminate(gone);
  const std::string stays = Launch("stays");
  const std::string second = Launch("second-reservation");
  const std::string two_reservations =
      "<DescribeInstancesResponse><reservationSet>"
      "<item><reservationId>r-empty</reservationId><instancesSet/></item>"
      "<item><reservationId>r-full</reservationId><instancesSet><item><instanceId>" +
      second + "</instanceId></item><item><instanceId>" + stays +
      "</instanceId></item></instancesSet></item></reservationSet></DescribeInstancesResponse>";
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  RunCases({
      {"no region", [&] { return TerminateOp("", "", true, ""); }, nullptr,
       ErrorProto::kInvalidRequest, "AWS region is not provided"},
      {"no id, no image", [&] { return TerminateOp("", "", true); }, nullptr,
       ErrorProto::kInvalidRequest, "Instance id and AMI id are not provided"},
      // The id wins over the image: no lookup.
      {"by id", [&] { return TerminateOp(by_id, kOtherImage, true); }, nullptr,
       ErrorProto::kNoError, "",
       {{"DescribeInstances", 0}, {"TerminateInstances", 1}, {"DescribeInstanceStatus", 1}}},
      {"by image", [&] { return TerminateOp("", kOtherImage, false); }, nullptr,
       ErrorProto::kNoError, "",
       {{"DescribeInstances", 1}, {"TerminateInstances", 1}, {"DescribeInstanceStatus", 0}}},
      // The first instance of the first reservation that holds any, and only that one.
      {"first reservation empty", [&] { return TerminateOp("", kUnusedImage, false); },
       [&] { AnswerAction("DescribeInstances", two_reservations); }, ErrorProto::kNoError, "",
       {{"DescribeInstances", 1}, {"TerminateInstances", 1}}},
      {"image without instances", [&] { return TerminateOp("", kUnusedImage, true); }, nullptr,
       ErrorProto::kNoError, "", {{"DescribeInstances", 1}, {"TerminateInstances", 0}}},
      {"unknown id counts as terminated", [&] { return TerminateOp(kUnknown, "", true); },
       nullptr, ErrorProto::kNoError, "",
       {{"TerminateInstances", 1}, {"DescribeInstanceStatus", 0}}},
      {"already terminated", [&] { return TerminateOp(gone, "", true); }, nullptr,
       ErrorProto::kNoError, "", {{"TerminateInstances", 1}}},
      // The lookup is not retried, even when throttled.
      {"lookup throttled", [&] { return TerminateOp("", kOtherImage, true); },
       [this] { FailAction("DescribeInstances", 400, "RequestLimitExceeded", "slow down"); },
       ErrorProto::kRetry, "Failed to get EC2 instances. Error: 1 msg: slow down",
       {{"DescribeInstances", 1}, {"TerminateInstances", 0}}},
      {"wait fails", [&] { return TerminateOp(stays, "", true); },
       [this] {
         // Terminating is accepted but the instance stays running.
         AnswerAction("TerminateInstances",
                      "<TerminateInstancesResponse><instancesSet/></TerminateInstancesResponse>");
       },
       ErrorProto::kInvalidState,
       "EC2 instance failed to reach terminated state. Error: 24, Error msg: Instance: " + stays +
           " can't achieve the terminated state, since it is in running state."},
      {"refused, retried", [&] { return TerminateOp(stays, "", false); },
       [this] { FailAction("TerminateInstances", 400, "RequestLimitExceeded", "slow down", 1); },
       ErrorProto::kNoError, "", {{"TerminateInstances", 2}}, {"Retrying..."}},
  });
  EXPECT_EQ("terminated", State(by_id));
  EXPECT_EQ("terminated", State(by_image));
  EXPECT_EQ("terminated", State(second));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
