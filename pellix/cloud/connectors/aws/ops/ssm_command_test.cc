// Run-command sending and outcome against a local AWS with signature checks
// on; failures and in-between states come from the shim in front of it.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/ssm_get_command_outcome_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_send_command_op.h"
#include "testing/aws/moto_fixture.h"


namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using tarvex::testing::MotoServer;

constexpr char kRegion[] = "us-east-1";
constexpr char kInstance[] = "i-0123456789abcdef0";

class SSMCommandTest : public ::testing::Test {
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
    op_context_ = MakeOpContext("ssm_test");
    connector_context_ = MakeKeyContext(server_->info().access_key, server_->info().secret_key);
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

  std::pair<int32_t, std::string> Send(const std::vector<std::string>& instances,
                                       const std::string& comment, std::string* command_id) {
    SSMSendCommandParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.instance_ids = instances;
    p.document_name = "AWS-RunShellScript";
    p.comment = comment;
    p.parameters["commands"] = {"echo one", "echo two"};
    p.result = std::make_shared<SSMSendCommandResult>();
    auto result = p.result;
    auto r = Run(std::make_shared<SSMSendCommandOp>(std::move(p)));
    if (command_id) *command_id = result->command_id;
    return r;
  }

  int Count(const std::string& target) {
    const std::string log = server_->RequestLog();
    int n = 0;
    for (size_t pos = 0; (pos = log.find("\"AmazonSSM." + target + "\"", pos)) !=
                         std::string::npos;
         ++pos) {
      ++n;
    }
    return n;
  }

  static MotoServer* server_;
  static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

MotoServer* SSMCommandTest::server_ = nullptr;
std::string SSMCommandTest::why_;

std::string SSMError(const std::string& type, const std::string& message) {
  return R"({"__type": ")" + type + R"(", "message": ")" + message + R"("})";
}

std::string Rule(const std::string& target, int status, const std::string& body, int times) {
  std::string b;
  for (char c : body) {
    if (c == '"' || c == '\\') b += '\\';
    b += c;
  }
  return R"([{"match": {"target": "AmazonSSM.)" + target + R"("}, "times": )" +
         std::to_string(times) + R"(, "status": )" + std::to_string(status) +
         R"(, "headers": {"Content-Type": "application/x-amz-json-1.1"}, "body": ")" + b +
         R"("}])";
}

TEST_F(SSMCommandTest, CommentedCommandReachesAnInstanceOnce) {
  // An earlier, failed invocation of the same document carries the comment.
  ASSERT_TRUE(server_->AddRules(Rule(
      "ListCommandInvocations", 200,
      R"({"CommandInvocations": [{"CommandId": "other", "Comment": "x", "Status": "Success"}, {"CommandId": "old-1", "Comment": "setup-1", "Status": "Failed"}]})",
      100)));
  std::string id;
  auto r = Send({kInstance}, "setup-1", &id);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("old-1", id);
  EXPECT_EQ(0, Count("SendCommand"));
  EXPECT_EQ(1, Count("ListCommandInvocations"));
  EXPECT_NE(std::string::npos, server_->RequestLog().find("ListCommandInvocations"));

  // Letter case differs: a new command.
  r = Send({kInstance}, "SETUP-1", &id);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("SendCommand"));
  EXPECT_FALSE(id.empty());
  EXPECT_NE("old-1", id);

  // Two instances or no comment: sent without listing.
  r = Send({kInstance, "i-0fedcba9876543210"}, "setup-1", nullptr);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  r = Send({kInstance}, "", nullptr);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(2, Count("ListCommandInvocations"));
  EXPECT_EQ(3, Count("SendCommand"));
  EXPECT_TRUE(progress_.empty());
}

TEST_F(SSMCommandTest, FailedListingStillSends) {
  ASSERT_TRUE(server_->AddRules(
      Rule("ListCommandInvocations", 400, SSMError("AccessDeniedException", "no"), 1)));
  auto r = Send({kInstance}, "setup-2", nullptr);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, Count("SendCommand"));
}

TEST_F(SSMCommandTest, SendRetriesUnregisteredInstanceThenSucceeds) {
  ASSERT_TRUE(server_->AddRules(Rule("SendCommand", 400, SSMError("InvalidInstanceId", ""), 2)));
  auto r = Send({kInstance}, "", nullptr);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(3, Count("SendCommand"));
  EXPECT_EQ((std::vector<std::string>{"Retrying SSMSendCommand", "Retrying SSMSendCommand"}),
            progress_);
}

TEST_F(SSMCommandTest, SendFailures) {
  struct Case {
    std::string body;
    int32_t want;
    std::string detail;
    int sends;
  } cases[] = {
      {SSMError("InvalidInstanceId", ""), ErrorProto::kRetry,
       "Error in sending SSM command. Error: " + std::to_string(ErrorProto::kRetry) +
           " msg: We got INVALID_INSTANCE_ID from AWS most probably",
       8},
      {SSMError("AccessDeniedException", "denied"), ErrorProto::kPermissionDenied,
       "Error in sending SSM command. Error: 16 msg: denied", 1},
      {SSMError("ValidationException", "bad"), ErrorProto::kInvalidRequest,
       "Error in sending SSM command. Error: 13 msg: bad", 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(Rule("SendCommand", 400, c.body, 100)));
    auto r = Send({kInstance}, "", nullptr);
    EXPECT_EQ(c.want, r.first) << c.body;
    EXPECT_EQ(0u, r.second.rfind(c.detail, 0)) << r.second;
    EXPECT_EQ(c.sends, Count("SendCommand")) << c.body;
  }
}

TEST_F(SSMCommandTest, Outcome) {
  auto outcome = [this](const std::string& command_id, SSMGetCommandOutcomeResult* out) {
    SSMGetCommandOutcomeParams p;
    p.base = Base();
    p.command_id = command_id;
    p.instance_id = kInstance;
    p.region_name = kRegion;
    p.result = std::make_shared<SSMGetCommandOutcomeResult>();
    auto r = Run(std::make_shared<SSMGetCommandOutcomeOp>(p));
    *out = *p.result;
    return r;
  };
  auto answer = [](const std::string& status, const std::string& details) {
    std::string s = R"({"CommandId": "c1", "InstanceId": "i-0123456789abcdef0", )";
    if (!status.empty()) s += R"("Status": ")" + status + R"(", )";
    return s + R"("StatusDetails": ")" + details +
           R"(", "StandardOutputContent": "out\n", "StandardErrorContent": "err"})";
  };
  const std::string prefix =
      "Can't execute SSM command on AWS instance because we encountered following from AWS: ";
  struct Case {
    std::string status;
    int32_t want;
    std::string detail;
  } cases[] = {
      {"InProgress", ErrorProto::kRetry, ""},
      {"Pending", ErrorProto::kRetry, ""},
      {"Success", ErrorProto::kNoError, ""},
      {"Failed", ErrorProto::kCloudInternalError, prefix + "Failed ; Stderr of command: err"},
      {"TimedOut", ErrorProto::kCloudInternalError, prefix + "TimedOut"},
      {"", ErrorProto::kCloudInternalError, prefix + "Unknown"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(Rule("GetCommandInvocation", 200,
                                       answer(c.status, c.status.empty() ? "Unknown" : c.status),
                                       1)));
    SSMGetCommandOutcomeResult result;
    auto r = outcome("c1", &result);
    EXPECT_EQ(c.want, r.first) << c.status;
    EXPECT_EQ(c.detail, r.second) << c.status;
    EXPECT_EQ("out\n", result.command_stdout) << c.status;
  }

  // A real command on the local AWS.
  ASSERT_TRUE(server_->ClearRules());
  SSMSendCommandParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.instance_ids = {kInstance};
  p.document_name = "AWS-RunShellScript";
  p.parameters["commands"] = {"true"};
  p.result = std::make_shared<SSMSendCommandResult>();
  auto result_ptr = p.result;
  ASSERT_EQ(ErrorProto::kNoError, Run(std::make_shared<SSMSendCommandOp>(std::move(p))).first);
  SSMGetCommandOutcomeResult result;
  auto r = outcome(result_ptr->command_id, &result);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;

  // Not known yet, then denied.
  ASSERT_TRUE(server_->AddRules(
      Rule("GetCommandInvocation", 400, SSMError("InvalidInstanceId", "not yet"), 2)));
  progress_.clear();
  r = outcome(result_ptr->command_id, &result);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ((std::vector<std::string>{"Retrying StartImpl", "Retrying StartImpl"}), progress_);
  ASSERT_TRUE(server_->AddRules(
      Rule("GetCommandInvocation", 400, SSMError("AccessDeniedException", "denied"), 1)));
  r = outcome(result_ptr->command_id, &result);
  EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
  EXPECT_EQ("Error in sending GetCommandInvocation command. Error: 16 msg: denied", r.second);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
