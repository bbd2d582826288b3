// Stack description, external target registration and cloud tiering against
// a local AWS with signature checks on; failed and not-yet-known invocations
// come from the shim in front of it.

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/CreateStackRequest.h"
#include "aws/cloudformation/model/CreateStackResult.h"
#include "aws/cloudformation/model/Stack.h"
#include "aws/core/auth/AWSCredentials.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_enable_cloud_tier_request_op.h"
#include "pellix/cloud/connectors/aws/ops/issue_register_target_request_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "testing/aws/moto_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using tarvex::testing::MotoServer;

constexpr char kRegion[] = "us-east-1";
constexpr char kInstance[] = "i-0123456789abcdef0";
constexpr char kPassword[] = "pw with 'quote' $HOME";
constexpr char kSecretKey[] = "SECRET/KEY+value";

std::string Escaped(const std::string& body) {
  std::string b;
  for (char c : body) {
    if (c == '"' || c == '\\') b += '\\';
    b += c;
  }
  return b;
}

std::string SSMRule(const std::string& target, int status, const std::string& body, int times) {
  return R"({"match": {"target": "AmazonSSM.)" + target + R"("}, "times": )" +
         std::to_string(times) + R"(, "status": )" + std::to_string(status) +
         R"(, "headers": {"Content-Type": "application/x-amz-json-1.1"}, "body": ")" +
         Escaped(body) + R"("})";
}

std::string Invocation(const std::string& status) {
  return R"({"CommandId": "c1", "InstanceId": "i-0123456789abcdef0", "Status": ")" + status +
         R"(", "StatusDetails": ")" + status +
         R"(", "StandardOutputContent": "vault out", "StandardErrorContent": "vault err"})";
}

class PostCreateCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = StartMotoServer(&why_); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    FLAGS_cluster_password = kPassword;
    FLAGS_tarvex_aws_quelby_cli_file_path = "/home/tarvex/bin/quelby_cli";
    FLAGS_tarvex_aws_ssm_poll_interval_msecs = 5;
    FLAGS_tarvex_aws_send_ssm_command_retry_delay_msecs = 5;
    FLAGS_aws_connector_min_retry_interval_msecs = 1;
    FLAGS_aws_connector_retry_interval_msecs = 1;
    FLAGS_pellix_aws_connector_request_timeout_ms = 60000;
    auto ctx = MakeOpContext("post_create_test");
    ctx->clock = [] { return WallTime::NowUsecs(); };
    op_context_ = ctx;
    connector_context_ = MakeKeyContext(server_ ? server_->info().access_key : "AKIDUNUSED",
                                        server_ ? server_->info().secret_key : "unused");
    google::AddLogSink(&logs_);
    if (server_) { ASSERT_TRUE(server_->ClearRules()); }
  }
  void TearDown() override {
    google::RemoveLogSink(&logs_);
    FLAGS_cluster_password = "qorvu";
    FLAGS_tarvex_aws_quelby_cli_file_path = "quelby_cli";
    FLAGS_tarvex_aws_ssm_poll_interval_msecs = 30000;
    FLAGS_tarvex_aws_send_ssm_command_retry_delay_msecs = 2000;
    FLAGS_tarvex_aws_max_retries_to_send_ssm_command = 10;
    FLAGS_aws_connector_min_retry_interval_msecs = 2000;
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    FLAGS_pellix_aws_connector_request_timeout_ms = 25000;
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

  std::shared_ptr<IssueRegisterTargetRequestOp> RegisterOp(bool archival, bool gov,
                                                            const std::string& tier,
                                                            const std::string& target_name) {
    IssueRegisterTargetRequestOp::Params p;
    p.base = Base();
    p.external_target = std::make_shared<IssueRegisterTargetRequestOp::ExternalTargetParams>();
    p.external_target->access_key_id = "AKIDTARGET";
    p.external_target->secret_access_key = kSecretKey;
    p.external_target->region_name = "us-west-2";
    p.external_target->bucket_name = "target-bucket";
    p.external_target->target_name = target_name;
    p.external_target->tier_type = tier;
    p.external_target->is_gov_target = gov;
    p.region = kRegion;
    p.instance_id = kInstance;
    p.archival = archival;
    return std::make_shared<IssueRegisterTargetRequestOp>(std::move(p));
  }

  std::shared_ptr<IssueEnableCloudTierRequestOp> TierOp(const std::string& target_name) {
    IssueEnableCloudTierRequestOp::Params p;
    p.base = Base();
    p.storage_domain_name = "DefaultStorageDomain";
    p.external_target_name = target_name;
    p.region = kRegion;
    p.instance_id = kInstance;
    return std::make_shared<IssueEnableCloudTierRequestOp>(std::move(p));
  }

  // The "commands" parameter of every SendCommand the shim saw, in order.
  std::vector<std::vector<std::string>> SentCommands() {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::vector<std::string>> sent;
    for (const auto& entry : log) {
      if (entry["target"].asString() != "AmazonSSM.SendCommand") continue;
      Json::Value body;
      std::istringstream b(entry["body"].asString());
      b >> body;
      std::vector<std::string> lines;
      for (const auto& line : body["Parameters"]["commands"]) lines.push_back(line.asString());
      EXPECT_EQ(kInstance, body["InstanceIds"][0].asString());
      EXPECT_EQ("AWS-RunShellScript", body["DocumentName"].asString());
      sent.push_back(lines);
    }
    return sent;
  }

  int Count(const std::string& what) {
    const std::string log = server_->RequestLog();
    int n = 0;
    for (size_t p = log.find("\"" + what + "\""); p != std::string::npos;
         p = log.find("\"" + what + "\"", p + 1)) {
      ++n;
    }
    return n;
  }

  bool Reported(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    return std::find(progress_.begin(), progress_.end(), text) != progress_.end();
  }

  static MotoServer* server_;
  static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  LogText logs_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

MotoServer* PostCreateCommandsTest::server_ = nullptr;
std::string PostCreateCommandsTest::why_;

TEST_F(PostCreateCommandsTest, RegisterTargetLine) {
  const std::string login =
      "/home/tarvex/bin/quelby_cli --username=admin --password='pw with '\\''quote'\\'' $HOME' "
      "--skip_password_prompt=true --skip_force_password_change=true vault create "
      "aws-access-key-id=AKIDTARGET aws-secret-access-key=SECRET/KEY+value aws-region=us-west-2 "
      "bucket-name=target-bucket ";
  struct Case {
    bool archival, gov, dedup;
    std::string tier, name, tail;
  } cases[] = {
      {false, false, true, "AmazonS3Standard", "CloudTierTarget",
       "name=CloudTierTarget compression-enabled=true encryption-enabled=true "
       "usage-type=cloud-spill vault-type=Amazon tier-type=AmazonS3Standard"},
      {false, true, true, "", "CloudTierTarget",
       "name=CloudTierTarget compression-enabled=true encryption-enabled=true "
       "usage-type=cloud-spill vault-type=AWS-Gov-Cloud tier-type="},
      {true, false, false, "AmazonS3Glacier", "my target",
       "name='my target' compression-enabled=true encryption-enabled=true usage-type=archival "
       "vault-type=Amazon tier-type=AmazonS3Glacier forever-incremental-enabled=true "
       "dedup-enabled=false view-box-name=DefaultStorageDomain"},
  };
  for (const auto& c : cases) {
    FLAGS_tarvex_aws_source_side_dedup_enabled = c.dedup;
    const RunCommandLine line = RegisterOp(c.archival, c.gov, c.tier, c.name)->CommandLine();
    EXPECT_EQ(login + c.tail, line.text());
    EXPECT_EQ(std::string::npos, line.shown().find("quote")) << line.shown();
    EXPECT_EQ(std::string::npos, line.shown().find(kSecretKey)) << line.shown();
    EXPECT_NE(std::string::npos, line.shown().find(" --password=**** ")) << line.shown();
    EXPECT_NE(std::string::npos, line.shown().find(" aws-secret-access-key=**** "));
  }
  FLAGS_tarvex_aws_source_side_dedup_enabled = true;
}

TEST_F(PostCreateCommandsTest, CloudTierLines) {
  FLAGS_tarvex_aws_cloud_tier_cluster_password = "zebra 946";
  const std::string login =
      "/home/tarvex/bin/quelby_cli --username=admin --password='zebra 946' --skip_password_prompt=true "
      "--skip_force_password_change=true";
  std::vector<std::string> text, shown;
  for (const auto& line : TierOp("")->CommandLines()) {
    text.push_back(line.text());
    shown.push_back(line.shown());
  }
  EXPECT_EQ((std::vector<std::string>{
                login + " sd update name=DefaultStorageDomain vault-name=",
                login + " sd update-hidden name=DefaultStorageDomain "
                        "downtier-delay-threshold-secs=0,0,0,0",
                login + " cluster update-io-pref-tier downtier-percent-thresholds=60,60,50,60"}),
            text);
  for (const auto& s : shown) EXPECT_EQ(0u, s.find("/home/tarvex/bin/quelby_cli --username=admin --password=**** ")) << s;
  FLAGS_tarvex_aws_cloud_tier_cluster_password = "zebra946";
}

TEST_F(PostCreateCommandsTest, DescribeStack) {
  if (!server_) GTEST_SKIP() << why_;
  Aws::Client::ClientConfiguration config;
  config.region = kRegion;
  config.requestTimeoutMs = 60000;
  Aws::CloudFormation::CloudFormationClient cf(
      Aws::Auth::AWSCredentials(server_->info().access_key, server_->info().secret_key), config);
  Aws::CloudFormation::Model::CreateStackRequest create;
  create.SetStackName("described");
  create.SetTemplateBody(
      R"({"Resources": {"B": {"Type": "AWS::S3::Bucket"}}, "Outputs": {)"
      R"("Other": {"Value": "x"}, "InstanceId": {"Value": "i-1:i-2"}}})");
  ASSERT_TRUE(cf.CreateStack(create).IsSuccess());

  const std::string denied =
      R"(<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no</Message></Error></ErrorResponse>)";
  const std::string limit =
      R"(<ErrorResponse><Error><Type>Sender</Type><Code>LimitExceededException</Code><Message>slow down</Message></Error></ErrorResponse>)";
  auto rule = [](const std::string& body, int times) {
    return R"([{"match": {"action": "DescribeStacks"}, "times": )" + std::to_string(times) +
           R"(, "status": 400, "headers": {"Content-Type": "text/xml"}, "body": ")" +
           Escaped(body) + R"("}])";
  };
  struct Case {
    std::string stack, rule;
    int32_t want;
    std::string detail;
    int calls;
  } cases[] = {
      {"described", "", ErrorProto::kNoError, "", 1},
      {"no-such-stack", "", ErrorProto::kNonExistent, "", 1},
      {"described", rule(denied, 1), ErrorProto::kPermissionDenied,
       "Failed to describe stack: described with error: no", 1},
      // The client retries once by itself; the op's own retries follow.
      {"described", rule(limit, 3), ErrorProto::kNoError, "", -1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    if (!c.rule.empty()) { ASSERT_TRUE(server_->AddRules(c.rule)); }
    progress_.clear();
    auto op = std::make_shared<DescribeAWSCFStackOp>(
        DescribeAWSCFStackOp::Params{Base(), c.stack, kRegion});
    auto [type, detail] = Run(op);
    EXPECT_EQ(c.want, type) << c.stack << " " << detail;
    EXPECT_EQ(c.detail, detail);
    if (c.calls >= 0) { EXPECT_EQ(c.calls, Count("DescribeStacks")) << c.stack; }
    if (c.want != ErrorProto::kNoError) {
      EXPECT_FALSE(op->stack());
      continue;
    }
    ASSERT_TRUE(op->stack());
    std::map<std::string, std::string> outputs;
    for (const auto& o : op->stack()->GetOutputs()) outputs[o.GetOutputKey()] = o.GetOutputValue();
    EXPECT_EQ("i-1:i-2", outputs["InstanceId"]);
    if (c.calls < 0) {
      EXPECT_EQ(4, Count("DescribeStacks"));
      EXPECT_FALSE(progress_.empty());
    }
    for (const auto& text : progress_) EXPECT_EQ("Retrying...", text);
  }
}

TEST_F(PostCreateCommandsTest, RegisterTargetSendsAgainAfterFailedOutcomes) {
  if (!server_) GTEST_SKIP() << why_;
  struct Case {
    std::string name;
    std::string rules;
    int max_retries;
    int32_t want;
    int sends;
  } cases[] = {
      {"two failures, then success",
       SSMRule("GetCommandInvocation", 200, Invocation("Failed"), 2), 10, ErrorProto::kNoError,
       3},
      {"always failing", SSMRule("GetCommandInvocation", 200, Invocation("Failed"), 100), 2,
       ErrorProto::kCloudInternalError, 3},
      {"not known yet, then in progress, then done",
       SSMRule("GetCommandInvocation", 400,
               R"({"__type": "InvocationDoesNotExist", "message": ""})", 1) +
           "," + SSMRule("GetCommandInvocation", 200, Invocation("InProgress"), 2),
       0, ErrorProto::kNoError, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules("[" + c.rules + "]")) << c.name;
    FLAGS_tarvex_aws_max_retries_to_send_ssm_command = c.max_retries;
    progress_.clear();
    auto op = RegisterOp(true, false, "AmazonS3Standard", "DefaultCloudTarget");
    auto [type, detail] = Run(op);
    EXPECT_EQ(c.want, type) << c.name << ": " << detail;
    const auto sent = SentCommands();
    ASSERT_EQ(c.sends, static_cast<int>(sent.size())) << c.name;
    for (const auto& lines : sent) EXPECT_EQ(std::vector<std::string>{op->CommandLine().text()}, lines);
    EXPECT_EQ(c.sends - 1,
              static_cast<int>(std::count(progress_.begin(), progress_.end(),
                                          "Retrying running ssm command")))
        << c.name;
    if (type != ErrorProto::kNoError) {
      EXPECT_EQ("Register target failed with error code. Command stdout: vault out. Command "
                "stderr: vault err",
                detail);
    } else {
      EXPECT_EQ("", detail);
    }
  }
  const std::string logs = logs_.text();
  EXPECT_NE(std::string::npos, logs.find("Running ssm command: /home/tarvex/bin/quelby_cli"));
  EXPECT_EQ(std::string::npos, logs.find("quote")) << logs;
  EXPECT_EQ(std::string::npos, logs.find(kSecretKey));
}

// A command that never finishes and a look that keeps failing both end the
// wait, for both commands, with nothing sent again.
TEST_F(PostCreateCommandsTest, EveryPollEnds) {
  if (!server_) GTEST_SKIP() << why_;
  const std::string running = SSMRule("GetCommandInvocation", 200, Invocation("InProgress"), 1000);
  const std::string throttled = SSMRule(
      "GetCommandInvocation", 400, R"({"__type": "ThrottlingException", "message": "slow down"})",
      1000);
  struct Case {
    std::string name;
    bool tier;
    std::string rule;
    int32_t want;
    std::string detail_start;
  } cases[] = {
      {"register, never done", false, running, ErrorProto::kTimeout,
       "Timed out waiting for the ssm command: "},
      {"tier, never done", true, running, ErrorProto::kTimeout,
       "Timed out waiting for the ssm command: "},
      {"register, look throttled", false, throttled, ErrorProto::kRetry,
       "Error in sending GetCommandInvocation command. Error: 1 msg: slow down"},
      {"tier, look throttled", true, throttled, ErrorProto::kRetry,
       "Error in sending GetCommandInvocation command. Error: 1 msg: slow down"},
  };
  FLAGS_tarvex_aws_ssm_command_wait_timeout_secs = 1;
  FLAGS_tarvex_aws_ssm_poll_interval_msecs = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules("[" + c.rule + "]"));
    const int sent_before = static_cast<int>(SentCommands().size());
    std::shared_ptr<misc::BaseOp> op;
    if (c.tier) {
      op = TierOp("CloudTierTarget");
    } else {
      op = RegisterOp(false, false, "t", "CloudTierTarget");
    }
    progress_.clear();
    auto [type, detail] = Run(op);
    EXPECT_EQ(c.want, type) << detail;
    EXPECT_EQ(0u, detail.rfind(c.detail_start, 0)) << detail;
    EXPECT_EQ(sent_before + 1, static_cast<int>(SentCommands().size()));
    // The user is told why the wait ended.
    const std::string what = c.tier ? "Enable cloud tier" : "Register target";
    EXPECT_TRUE(Reported(c.want == ErrorProto::kTimeout
                             ? detail
                             : what + " failed with error code: " + std::to_string(c.want) +
                                   ", details: " + detail));
  }
  FLAGS_tarvex_aws_ssm_command_wait_timeout_secs = 3600;
}

TEST_F(PostCreateCommandsTest, FailedSendIsNotSentAgain) {
  if (!server_) GTEST_SKIP() << why_;
  ASSERT_TRUE(server_->AddRules("[" + SSMRule(
      "SendCommand", 400, R"({"__type": "AccessDeniedException", "message": "denied"})", 100) + "]"));
  auto [type, detail] = Run(RegisterOp(false, false, "t", "CloudTierTarget"));
  EXPECT_EQ(ErrorProto::kPermissionDenied, type);
  EXPECT_EQ("Error in sending SSM command. Error: 16 msg: denied", detail);
  EXPECT_EQ(1, Count("AmazonSSM.SendCommand"));
  EXPECT_TRUE(Reported("Register target failed with error code: " +
                       std::to_string(ErrorProto::kPermissionDenied) + ", details: " + detail));
  EXPECT_TRUE(Reported("Please contact Tarvex support."));
}

TEST_F(PostCreateCommandsTest, CloudTierIsSentOnce) {
  if (!server_) GTEST_SKIP() << why_;
  // A real command first: moto reports it done.
  auto [type, detail] = Run(TierOp("CloudTierTarget"));
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;
  auto sent = SentCommands();
  ASSERT_EQ(1u, sent.size());
  ASSERT_EQ(3u, sent[0].size());
  EXPECT_NE(std::string::npos, sent[0][0].find(" sd update name=DefaultStorageDomain "
                                               "vault-name=CloudTierTarget"));

  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(
      server_->AddRules("[" + SSMRule("GetCommandInvocation", 200, Invocation("Failed"), 100) + "]"));
  std::tie(type, detail) = Run(TierOp("CloudTierTarget"));
  EXPECT_EQ(ErrorProto::kCloudInternalError, type);
  EXPECT_EQ("Enable cloud tier failed. Command stdout: vault out. Command stderr: vault err",
            detail);
  EXPECT_EQ(1u, SentCommands().size());
  EXPECT_TRUE(Reported("Please contact Tarvex support."));
  EXPECT_EQ(std::string::npos, logs_.text().find("zebra946"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
