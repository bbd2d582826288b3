// The stack wait against scripted DescribeStacks answers: which statuses poll
// again, which end the wait, and with what error.

#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"

#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using Op = WaitForStackStateNanoOp;

// One DescribeStacks answer listing the stack 'name' in 'status', with
// 'reason' as its status reason when not empty.
std::string StatusRule(const std::string& name, const std::string& status,
                       const std::string& reason = "") {
  // Builds one scripted rule as JSON text. The XML body sits inside a JSON string, so its quotes
  // stay written as \" and the raw literals keep those backslashes. The arguments are spliced in
  // without escaping and must not hold quotes or angle brackets. With "times" 1 a rule covers a
  // single answer, so a stack polled three times needs three rules. An empty 'reason' drops the
  // StackStatusReason element altogether.
  return R"({"match": {"action": "DescribeStacks"}, "times": 1, "status": 200,)"
         R"( "headers": {"Content-Type": "text/xml"}, "body": ")"
         R"(<DescribeStacksResponse xmlns=\"http://cloudformation.amazonaws.com/doc/2010-05-15/\">)"
         R"(<DescribeStacksResult><Stacks><member><StackName>)" +
         name + R"(</StackName><StackId>arn:aws:cloudformation:us-east-1:1:stack/)" + name +
         R"(/1</StackId><StackStatus>)" + status + R"(</StackStatus>)" +
         (reason.empty() ? "" : "<StackStatusReason>" + reason + "</StackStatusReason>") +
         R"(<CreationTime>2020-01-01T00:00:00Z</CreationTime></member></Stacks>)"
         R"(</DescribeStacksResult><ResponseMetadata><RequestId>r</RequestId></ResponseMetadata>)"
         R"(</DescribeStacksResponse>"})";
}

class WaitForStackStateTest : public testing::StackTestFixture {
 protected:
  // Counts every DescribeStacks request the fixture has recorded so far, so callers compare two
  // readings rather than expect an absolute number.
  int DescribeCalls() { return Count(Actions(), "DescribeStacks"); }
};

// Runs one wait per row against freshly scripted answers, then checks the result, the number of
// requests, the progress reports and the log. A new status to cover normally needs only a new row.
TEST_F(WaitForStackStateTest, StatusesOfEachAwaitedOperation) {
  // An XML error with HTTP status 403. Its Message text, "not yours", is what the wait must hand
  // back as detail and repeat in its log line.
  const std::string denied =
      R"({"match": {"action": "DescribeStacks"}, "times": 1, "status": 403,)"
      R"( "headers": {"Content-Type": "text/xml"}, "body": "<ErrorResponse><Error><Type>Sender)"
      R"(</Type><Code>AccessDenied</Code><Message>not yours</Message></Error></ErrorResponse>"})";
  struct Case {
    std::string stack;
    Op::StackOperation op;
    // Answers in order; the stack name "-" answers for another letter case.
    std::vector<std::string> statuses;
    // A complete JSON rule added after those built from 'statuses', for answers that StatusRule
    // can't express.
    std::string raw_rule;
    int32_t type;
    // Compared in full, and empty on success. The number at the end of a detail is the SDK's enum
    // value for the status, for example 2 for CREATE_FAILED and 6 for ROLLBACK_COMPLETE.
    std::string detail;
    // Starts with the severity letter and must match a whole line. When it is empty in a failing
    // row, the detail itself is expected as an error line.
    std::string log;  // a line the wait must write
    // Kept last and given a default so that rows without a reason can leave it out.
    std::string reason = "";  // the status reason of every answer
  } cases[] = {
      {"w-created", Op::kCreate, {"CREATE_IN_PROGRESS", "CREATE_IN_PROGRESS", "CREATE_COMPLETE"},
       "", ErrorProto::kNoError, "", "I Stack: w-created created."},
      {"w-rolled-back", Op::kCreate, {"ROLLBACK_COMPLETE"}, "",
       ErrorProto::kCloudClusterCreateError,
       "Failed to create the stack: w-rolled-back with error: 6",
       "E Stack: w-rolled-back is ROLLBACK_COMPLETE"},
      {"w-create-failed", Op::kCreate, {"CREATE_IN_PROGRESS", "CREATE_FAILED"}, "",
       ErrorProto::kCloudClusterCreateError,
       "Failed to create the stack: w-create-failed with error: 2", ""},
      {"w-deleting", Op::kCreate, {"DELETE_IN_PROGRESS"}, "", ErrorProto::kCloudClusterCreateError,
       "Unexpected stack status: 7", "E Stack: w-deleting is DELETE_IN_PROGRESS"},
      {"w-deleted", Op::kDelete, {"DELETE_IN_PROGRESS", "DELETE_COMPLETE"}, "",
       ErrorProto::kNoError, "", "I Stack: w-deleted is deleted."},
      // Deleted while it was being created: the creation ends first.
      {"w-delete-while-created", Op::kDelete,
       {"CREATE_IN_PROGRESS", "ROLLBACK_IN_PROGRESS", "DELETE_IN_PROGRESS", "DELETE_COMPLETE"}, "",
       ErrorProto::kNoError, "", "I Stack: w-delete-while-created is deleted."},
      {"w-delete-failed", Op::kDelete, {"DELETE_FAILED"}, "", ErrorProto::kCloudInternalError,
       "Failed to delete the stack: w-delete-failed with error: 8", ""},
      // The reason names what failed; the detail stays as it is.
      {"w-delete-refused", Op::kDelete, {"DELETE_IN_PROGRESS", "DELETE_FAILED"}, "",
       ErrorProto::kCloudInternalError,
       "Failed to delete the stack: w-delete-refused with error: 8",
       "E Stack: w-delete-refused is DELETE_FAILED: The following resource(s) failed to delete: "
       "[c1VM1].",
       "The following resource(s) failed to delete: [c1VM1]."},
      {"w-delete-updating", Op::kDelete, {"UPDATE_IN_PROGRESS"}, "",
       ErrorProto::kCloudInternalError, "Unexpected stack status: 10",
       "E Stack: w-delete-updating is UPDATE_IN_PROGRESS"},
      {"w-updated", Op::kUpdate,
       {"UPDATE_IN_PROGRESS", "UPDATE_COMPLETE_CLEANUP_IN_PROGRESS", "UPDATE_COMPLETE"}, "",
       ErrorProto::kNoError, "", "I Stack: w-updated is updated."},
      // The number is the SDK's: UPDATE_FAILED (13) precedes the rollback statuses.
      {"w-update-rolling-back", Op::kUpdate, {"UPDATE_ROLLBACK_IN_PROGRESS"}, "",
       ErrorProto::kCloudInternalError,
       "Failed to update the stack: w-update-rolling-back with error: 14", ""},
      {"w-update-from-create", Op::kUpdate, {"CREATE_COMPLETE"}, "",
       ErrorProto::kCloudInternalError,
       "Failed to update the stack: w-update-from-create with error: 3", ""},
      {"w-Case", Op::kCreate, {"-"}, "", ErrorProto::kNonExistent, "Stack: w-Case is not found",
       ""},
      {"w-denied", Op::kCreate, {}, denied, ErrorProto::kPermissionDenied, "not yours",
       "E Failed to get stack status of the stack: w-denied with error: not yours"},
      // No rule: the local AWS knows no such stack and answers a validation error.
      {"w-gone", Op::kDelete, {}, "", ErrorProto::kNoError, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    // Rules left unused by the previous row could otherwise answer this one.
    ASSERT_TRUE(server_->ClearRules());
    std::string rules = "[";
    for (const std::string& status : c.statuses) {
      if (rules.size() > 1) rules += ", ";
      // The answer for "-" lists W-CASE as CREATE_COMPLETE while the wait asks for w-Case. A
      // comparison that ignored case would report success here instead of kNonExistent.
      rules += status == "-" ? StatusRule("W-CASE", "CREATE_COMPLETE")
                             : StatusRule(c.stack, status, c.reason);
    }
    // The size is still 1 when only the opening bracket has been written, and then no comma is
    // needed.
    if (!c.raw_rule.empty()) rules += (rules.size() > 1 ? ", " : "") + c.raw_rule;
    rules += "]";
    if (rules != "[]") { ASSERT_TRUE(server_->AddRules(rules)); }
    logs_.Clear();
    {
      // Reports are counted per row, so those of the previous row are dropped, under the mutex
      // that guards them.
      std::lock_guard<std::mutex> l(mu_);
      progress_.clear();
    }
    const int calls_before = DescribeCalls();
    auto [type, detail] = Run(std::make_shared<Op>(Op::Params{Base(), cf_, c.stack, c.op}));
    EXPECT_EQ(c.type, type) << detail;
    EXPECT_EQ(c.detail, detail);
    // One request per answer; a failed request is not sent again.
    const int answers = c.statuses.empty() ? 1 : static_cast<int>(c.statuses.size());
    // A row without statuses, such as w-denied or w-gone, still expects one request.
    EXPECT_EQ(answers, DescribeCalls() - calls_before);
    // No report before the first poll; one per poll after it.
    const std::vector<std::string> progress = Progress();
    // Three answers mean two reports: the first poll is silent. This also covers waits that end at
    // once, which must report nothing.
    ASSERT_EQ(static_cast<size_t>(answers - 1), progress.size());
    const char* what = c.op == Op::kCreate ? "created" : c.op == Op::kDelete ? "deleted" : "updated";
    const std::string prefix = std::string("Waiting for the cloud formation stack to be ") + what +
                               ". Elapsed time: ";
    for (const std::string& line : progress) {
      EXPECT_EQ(prefix, line.substr(0, prefix.size())) << line;
      EXPECT_EQ(" secs", line.substr(line.size() - 5)) << line;
    }
    // The leading newline lets the very first log line match the "\n" + line searches below.
    const std::string text = "\n" + logs_.text();
    if (!c.log.empty()) {
      EXPECT_NE(std::string::npos, text.find("\n" + c.log + "\n")) << text;
    }
    // A successful wait must leave no error line at all, even when earlier statuses made it poll
    // again.
    if (c.type == ErrorProto::kNoError) {
      EXPECT_EQ(std::string::npos, text.find("\nE ")) << text;
    } else if (c.log.empty()) {
      EXPECT_NE(std::string::npos, text.find("\nE " + c.detail + "\n")) << text;
    }
  }
}

TEST_F(WaitForStackStateTest, ReportsTheSecondsSinceTheStart) {
  // Just over one second, so that elapsed time cut down to whole seconds still reads at least 1.
  FLAGS_tarvex_aws_stack_status_retry_interval_msecs = 1100;
  ASSERT_TRUE(server_->AddRules("[" + StatusRule("w-slow", "CREATE_IN_PROGRESS") + ", " +
                                StatusRule("w-slow", "CREATE_COMPLETE") + "]"));
  auto [type, detail] =
      Run(std::make_shared<Op>(Op::Params{Base(), cf_, "w-slow", Op::kCreate}));
  EXPECT_EQ(ErrorProto::kNoError, type) << detail;
  const std::vector<std::string> progress = Progress();
  ASSERT_EQ(1u, progress.size());
  const std::string prefix = "Waiting for the cloud formation stack to be created. Elapsed time: ";
  // Must hold before the number is parsed, since std::stol throws on text that doesn't start with
  // one. It stops by itself at " secs".
  ASSERT_EQ(prefix, progress[0].substr(0, prefix.size()));
  // At least the one interval has passed before the second poll.
  EXPECT_GE(std::stol(progress[0].substr(prefix.size())), 1) << progress[0];
}

TEST(WaitForStackStateDeathTest, NeedsAClientAndAName) {
  // The threadsafe style runs the test binary anew for each death statement instead of only
  // forking, which matters once a process may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto cf = std::make_shared<Aws::CloudFormation::CloudFormationClient>(
      Aws::Auth::AWSCredentials("a", "b"), Aws::Client::ClientConfiguration());
  auto base = [] {
    return AwsConnectorBaseOp::BaseParams{MakeOpContext("wait_test"),
                                          MakeKeyContext("a", "b"), nullptr};
  };
  // Each statement breaks just one precondition, so the message shows which check fired. The
  // pattern is a regular expression, hence the escaped parentheses in the second one.
  EXPECT_DEATH(Op(Op::Params{base(), nullptr, "s", Op::kCreate}),
               "Check failed: params_.cf_client ");
  EXPECT_DEATH(Op(Op::Params{base(), cf, "", Op::kCreate}),
               "Check failed: !params_.stack_name.empty\\(\\) ");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
