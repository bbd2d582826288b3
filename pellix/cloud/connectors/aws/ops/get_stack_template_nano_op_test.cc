// Stack template retrieval against a local AWS with signature checks on.

#include "pellix/cloud/connectors/aws/ops/get_stack_template_nano_op.h"

#include <string>

#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

constexpr char kTemplate[] = R"({
  "AWSTemplateFormatVersion": "2010-09-09",
  "Description": "two buckets",
  "Resources": {"B1": {"Type": "AWS::S3::Bucket"}, "B2": {"Type": "AWS::S3::Bucket"}}
})";

std::string CfError(const std::string& code, const std::string& message) {
  return "<ErrorResponse xmlns=\\\"http://cloudformation.amazonaws.com/doc/2010-05-15/\\\">"
         "<Error><Type>Sender</Type><Code>" +
         code + "</Code><Message>" + message +
         "</Message></Error><RequestId>r1</RequestId></ErrorResponse>";
}

std::string GetTemplateAnswer(int status, const std::string& body, int times) {
  return R"({"match": {"action": "GetTemplate"}, "times": )" + std::to_string(times) +
         R"(, "status": )" + std::to_string(status) + R"(, "body": ")" + body + "\"}";
}

class GetStackTemplateTest : public testing::StackTestFixture {
 protected:
  std::shared_ptr<GetStackTemplateNanoOp> Make(const std::string& stack, bool with_client) {
    GetStackTemplateNanoOp::Params p;
    p.base = Base();
    if (with_client) p.cf_client = cf_;
    p.region = kRegion;
    p.stack_name = stack;
    return std::make_shared<GetStackTemplateNanoOp>(std::move(p));
  }
};

TEST_F(GetStackTemplateTest, ExistingStackGivesItsTemplate) {
  CreateStack("tpl-a", kTemplate);
  for (bool with_client : {true, false}) {
    auto op = Make("tpl-a", with_client);
    auto [type, detail] = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, type) << detail;
    ASSERT_TRUE(op->stack_template());
    const Json::Value& t = *op->stack_template();
    EXPECT_EQ("two buckets", t["Description"].asString());
    EXPECT_EQ((std::vector<std::string>{"B1", "B2"}), t["Resources"].getMemberNames());
  }
}

TEST_F(GetStackTemplateTest, MissingStackIsNonExistentWithoutRetry) {
  auto op = Make("no-such-stack", true);
  auto [type, detail] = Run(op);
  EXPECT_EQ(ErrorProto::kNonExistent, type);
  EXPECT_EQ("", detail);
  EXPECT_EQ(1, Count(Actions(), "GetTemplate"));
  EXPECT_TRUE(Progress().empty());
  EXPECT_EQ(std::string::npos, logs_.text().find("E ")) << logs_.text();
}

TEST_F(GetStackTemplateTest, FailedAnswers) {
  struct Case {
    std::string name;
    std::string rules;
    int32_t type;
    int calls;
    int retries;
    std::string detail;
    std::string error_line;
  } cases[] = {
      {"throttled twice, then the real answer",
       "[" + GetTemplateAnswer(400, CfError("Throttling", "Rate exceeded"), 2) + "]",
       ErrorProto::kNoError, 3, 2, "",
       "Failed to get template body for the stack: tpl-f with error: Rate exceeded"},
      {"throttled every time",
       "[" + GetTemplateAnswer(400, CfError("Throttling", "Rate exceeded"), 100) + "]",
       ErrorProto::kRetry, 8, 7,
       "Failed to get template body for the stack: tpl-f with error: Rate exceeded", ""},
      {"access denied",
       "[" + GetTemplateAnswer(403, CfError("AccessDenied", "not for you"), 1) + "]",
       ErrorProto::kPermissionDenied, 1, 0,
       "Failed to get template body for the stack: tpl-f with error: not for you", ""},
      {"body that is not JSON",
       "[" +
           GetTemplateAnswer(200,
                             "<GetTemplateResponse><GetTemplateResult><TemplateBody>{not json"
                             "</TemplateBody></GetTemplateResult></GetTemplateResponse>",
                             1) +
           "]",
       ErrorProto::kCloudInternalError, 1, 0, "",
       "Failed to convert the template body for stack: tpl-f to json value"},
  };
  CreateStack("tpl-f", kTemplate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(c.rules));
    progress_.clear();
    logs_.Clear();
    auto op = Make("tpl-f", false);
    auto [type, detail] = Run(op);
    EXPECT_EQ(c.type, type) << detail;
    EXPECT_EQ(c.detail, detail);
    EXPECT_EQ(c.calls, Count(Actions(), "GetTemplate"));
    EXPECT_EQ(c.retries, Count(Progress(), "Retrying..."));
    if (!c.error_line.empty()) {
      EXPECT_NE(std::string::npos, logs_.text().find("E " + c.error_line)) << logs_.text();
    }
    if (type == ErrorProto::kNoError) {
      EXPECT_EQ("two buckets", (*op->stack_template())["Description"].asString());
    }
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
