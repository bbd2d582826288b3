// The instance-state wait against a local AWS; states and status checks that
// moto does not produce come from the shim.

#include <gtest/gtest.h>

#include "aws/ec2/model/InstanceStateName.h"
#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using Aws::EC2::Model::InstanceStateName;
using base::ErrorProto;

class WaitOp : public AwsConnectorBaseOp {
 public:
  WaitOp(misc::BaseOp::Context::PtrConst ctx, std::shared_ptr<ConnectorContext> connector,
         ProgressReporter reporter, std::string id, InstanceStateName state, bool checks,
         bool pending_limit)
      : AwsConnectorBaseOp(std::move(ctx), std::move(connector), std::move(reporter)),
        id_(std::move(id)),
        state_(state),
        checks_(checks),
        pending_limit_(pending_limit) {}

  base::Error reported;
  int reports = 0;

 protected:
  void StartImpl() override {
    wait_for_status_check_ = checks_;
    return_early_in_pending_state_ = pending_limit_;
    WaitForInstanceState(GetEC2Client(kRegion), id_, state_, [this](const base::Error& e) {
      reported = e;
      ++reports;
      Finish();
    });
  }

 private:
  static constexpr const char* kRegion = "us-east-1";
  std::string id_;
  InstanceStateName state_;
  bool checks_;
  bool pending_limit_;
};

std::string StatusAnswer(const std::string& id, int code, const std::string& state,
                         const std::string& instance_checks, const std::string& system_checks) {
  auto summary = [](const std::string& checks) {
    if (checks.empty()) return std::string("<status>initializing</status>");
    const bool ok = checks == "passed";
    return "<status>" + std::string(ok ? "ok" : "impaired") +
           "</status><details><item><name>reachability</name><status>" + checks +
           "</status></item></details>";
  };
  return "<DescribeInstanceStatusResponse><instanceStatusSet><item><instanceId>" + id +
         "</instanceId><instanceState><code>" + std::to_string(code) + "</code><name>" + state +
         "</name></instanceState><systemStatus>" + summary(system_checks) +
         "</systemStatus><instanceStatus>" + summary(instance_checks) +
         "</instanceStatus></item></instanceStatusSet></DescribeInstanceStatusResponse>";
}

class InstanceStateWaitTest : public Ec2OpsTest {
 protected:
  // Each progress report moves the test clock on by 'skew_per_report' seconds.
  std::shared_ptr<WaitOp> Wait(const std::string& id, InstanceStateName state, bool checks = true,
                               bool pending_limit = false, int skew_per_report = 0) {
    auto reporter = Reporter();
    return std::make_shared<WaitOp>(
        op_context_, connector_context_,
        [this, reporter, skew_per_report](const std::string& text) {
          skew_usecs_ += static_cast<int64_t>(skew_per_report) * 1000000;
          reporter(text);
        },
        id, state, checks, pending_limit);
  }
};

TEST_F(InstanceStateWaitTest, ReachesOrMissesTheState) {
  const std::string running = Launch();
  const std::string stopped = Launch();
  Stop(stopped);
  const std::string terminated = Launch();
  Terminate(terminated);
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  struct Case {
    std::string name, id;
    InstanceStateName want;
    int32_t type;
    std::string detail;
    int polls;
  } cases[] = {
      {"running with checks", running, InstanceStateName::running, ErrorProto::kNoError, "", 1},
      {"stopped", stopped, InstanceStateName::stopped, ErrorProto::kNoError, "", 1},
      {"settled elsewhere", running, InstanceStateName::stopped, ErrorProto::kInvalidState,
       "Instance: " + running + " can't achieve the stopped state, since it is in running state.",
       -1},
      // A terminated report is confirmed by seven more polls before the wait gives up.
      {"terminated", terminated, InstanceStateName::running, ErrorProto::kInvalidState,
       "Instance: " + terminated +
           " can't achieve the running state, since it is in terminated state.",
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    skew_usecs_ = 0;
    auto op = Wait(c.id, c.want, true, false, 10);
    auto r = Run(op);
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(1, op->reports);
    EXPECT_EQ(c.type, op->reported.type());
    EXPECT_EQ(c.detail, op->reported.error_detail());
    if (c.polls > 0) { EXPECT_EQ(c.polls, Count("DescribeInstanceStatus")); }
  }
}

TEST_F(InstanceStateWaitTest, ShimmedStatuses) {
  const std::string id = "i-0123456789abcdef0";
  const std::string empty =
      "<DescribeInstanceStatusResponse><instanceStatusSet/></DescribeInstanceStatusResponse>";
  FLAGS_aws_connector_instance_wait_timeout_secs = 5;
  FLAGS_aws_connector_instance_pending_wait_timeout_secs = 5;
  struct Case {
    std::string name, answer;
    bool checks, pending_limit;
    int32_t type;
    std::string detail_prefix;
    std::string progress;
  } cases[] = {
      {"no status", empty, true, false, ErrorProto::kTimeout,
       "Instance state did not change for instance " + id + ". Waited ",
       "Instance " + id + " not found in the result. Retrying."},
      {"check failed", StatusAnswer(id, 16, "running", "failed", "passed"), true, false,
       ErrorProto::kInvalidState,
       "Status check failed for instance: " + id +
           ", can't achieve the ok state, since its instance reachability is failed, and system "
           "reachability is passed.",
       ""},
      {"checks ignored", StatusAnswer(id, 16, "running", "failed", "passed"), false, false,
       ErrorProto::kNoError, "", ""},
      {"checks initialising", StatusAnswer(id, 16, "running", "", ""), true, false,
       ErrorProto::kTimeout, "Instance state did not change for instance " + id + ". Waited ",
       "Waiting on the instance " + id + " to be reachable"},
      {"pending with limit", StatusAnswer(id, 0, "pending", "", ""), true, true,
       ErrorProto::kRetry, "Instance is still at Pending state for " + id + ". Waited ",
       "Waiting on instance " + id + ". Current state pending Target state running,"},
      {"pending without limit", StatusAnswer(id, 0, "pending", "", ""), true, false,
       ErrorProto::kTimeout, "Instance state did not change for instance " + id + ". Waited ",
       "Waiting on instance " + id + ". Current state pending Target state running,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(AnswerAction("DescribeInstanceStatus", c.answer));
    ClearProgress();
    skew_usecs_ = 0;
    auto r = Run(Wait(id, InstanceStateName::running, c.checks, c.pending_limit, 3));
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail_prefix, r.second.substr(0, c.detail_prefix.size())) << r.second;
    if (c.detail_prefix.empty()) { EXPECT_EQ("", r.second); }
    const auto progress = Progress();
    if (c.progress.empty()) {
      EXPECT_TRUE(progress.empty());
    } else {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(c.progress, progress.front());
    }
  }
}

TEST_F(InstanceStateWaitTest, LookupErrors) {
  struct Case {
    std::string name;
    std::function<void()> rules;
    int32_t type;
    std::string detail;
    int polls;
  } cases[] = {
      // moto does not know the id: counted as retryable, given up after seven retries.
      {"unknown id", [] {}, ErrorProto::kNonExistent,
       "Failed to fetch instance state. Error: 17 msg: ", 8},
      {"denied", [this] { FailAction("DescribeInstanceStatus", 403, "UnauthorizedOperation",
                                     "not allowed"); },
       ErrorProto::kPermissionDenied, "Failed to fetch instance state. Error: 16 msg: not allowed",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    c.rules();
    auto r = Run(Wait("i-0000000000000dead", InstanceStateName::running));
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
    EXPECT_EQ(c.polls, Count("DescribeInstanceStatus"));
  }
}

TEST_F(InstanceStateWaitTest, ThrottledPollsAreRetried) {
  const std::string id = Launch();
  ASSERT_TRUE(FailAction("DescribeInstanceStatus", 503, "RequestLimitExceeded", "slow down", 3));
  auto r = Run(Wait(id, InstanceStateName::running));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(4, Count("DescribeInstanceStatus"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
