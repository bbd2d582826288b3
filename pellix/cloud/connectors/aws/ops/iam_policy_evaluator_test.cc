#include "pellix/cloud/connectors/aws/ops/iam_policy_evaluator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::pellix::cloud::aws {
namespace {

TEST(MatchesIamActionPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* action;
    bool match;
  };
  const Case cases[] = {
      {"ec2:RunInstances", "ec2:RunInstances", true},
      {"EC2:runinstances", "ec2:RunInstances", true},
      {"ec2:RunInstances", "ec2:RunInstance", false},
      {"ec2:RunInstance", "ec2:RunInstances", false},
      {"ec2:*", "ec2:RunInstances", true},
      {"ec2:*", "s3:GetObject", false},
      {"ec2:*", "ec2:", true},
      {"*", "iam:GetUser", true},
      {"ec2:Describe*", "ec2:DescribeInstances", true},
      {"ec2:Describe*", "ec2:CreateTags", false},
      {"ec2:*Instances", "ec2:TerminateInstances", true},
      {"ec2:*Instances", "ec2:TerminateInstancesX", false},
      {"s3:*Object*", "s3:PutObjectTagging", true},
      {"iam:?etUser", "iam:GetUser", true},
      {"iam:?etUser", "iam:etUser", false},
      {"*:Get*", "ssm:GetParameter", true},
      {"", "ec2:RunInstances", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesIamActionPattern(c.pattern, c.action), c.match)
        << c.pattern << " vs " << c.action;
  }
}

constexpr const char* kRequired[] = {"ec2:RunInstances", "EC2:CreateTags", "iam:PassRole",
                                     "s3:PutObject"};

TEST(IamPolicyEvaluatorTest, PolicyDocumentsTable) {
  using R = IamPolicyEvaluator::AddResult;
  struct Case {
    const char* name;
    std::vector<std::string> documents;
    std::vector<R> results;
    // First required action not allowed, lower-cased; empty when all are.
    const char* missing;
    bool everything;
  };
  const Case cases[] = {
      {"exact actions in an array",
       {R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":[
           "ec2:RunInstances","ec2:CreateTags","iam:PassRole","s3:PutObject"],"Resource":"*"}]})"},
       {R::kOk},
       "",
       false},
      {"one action missing is the first reported",
       {R"({"Statement":[{"Effect":"Allow","Action":["ec2:RunInstances","iam:PassRole"]}]})"},
       {R::kOk},
       "ec2:createtags",
       false},
      {"statement as an object and action as a string, across documents",
       {R"({"Statement":{"Effect":"Allow","Action":"ec2:*"}})",
        R"({"Statement":{"Effect":"Allow","Action":["iam:PassRole","s3:Put*"]}})"},
       {R::kOk, R::kOk},
       "",
       false},
      {"every statement counts, not only the first",
       {R"({"Statement":[{"Effect":"Allow","Action":"ec2:RunInstances"},
                         {"Effect":"Allow","Action":"ec2:CreateTags"},
                         {"Effect":"Allow","Action":["iam:*","s3:*"]}]})"},
       {R::kOk},
       "",
       false},
      {"an unconditional deny takes the allowed actions away",
       {R"({"Statement":[{"Effect":"Deny","Action":"*"},
                         {"Effect":"Allow","Action":["ec2:*","iam:*"]}]})"},
       {R::kOk},
       "ec2:runinstances",
       false},
      {"a deny in another document counts, even against star",
       {R"({"Statement":{"Effect":"Allow","Action":"*"}})",
        R"({"Statement":{"Effect":"Deny","Action":"iam:Pass*","Resource":["*"]}})"},
       {R::kOk, R::kOk},
       "iam:passrole",
       true},
      {"deny NotAction covers every other action",
       {R"({"Statement":[{"Effect":"Allow","Action":"*"},
                         {"Effect":"Deny","NotAction":["ec2:*","iam:*"]}]})"},
       {R::kOk},
       "s3:putobject",
       true},
      {"effect is case-sensitive as in IAM",
       {R"({"Statement":[{"Effect":"allow","Action":"*"},{"Action":"ec2:*"}]})"},
       {R::kOk},
       "ec2:runinstances",
       false},
      {"NotAction grants nothing",
       {R"({"Statement":[{"Effect":"Allow","NotAction":"iam:*"}]})"},
       {R::kOk},
       "ec2:runinstances",
       false},
      {"star action allows everything",
       {R"({"Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]})"},
       {R::kOk},
       "",
       true},
      {"star inside an array allows everything",
       {R"({"Statement":[{"Effect":"Allow","Action":["ec2:RunInstances","*"]}]})"},
       {R::kOk},
       "",
       true},
      {"comments are accepted",
       {"{\"Statement\": [ // one grant\n {\"Effect\":\"Allow\",\"Action\":\"*\"}]}"},
       {R::kOk},
       "",
       true},
      {"text that is not JSON adds nothing",
       {"not json", R"({"Statement":[{"Effect":"Allow","Action":"ec2:*"}]})"},
       {R::kParseError, R::kOk},
       "iam:passrole",
       false},
      {"malformed statements are skipped, the rest counts",
       {R"(["Statement"])",
        R"({"Statement":"Allow"})",
        R"({"Statement":[7,{"Effect":"Allow","Action":["ec2:*",["x"],"iam:*",{"a":1}]}]})",
        R"({"Statement":[{"Effect":"Allow","Action":5},{"Effect":"Allow","Action":"s3:*"}]})"},
       {R::kMalformed, R::kMalformed, R::kMalformed, R::kMalformed},
       "",
       false},
      {"no statement and no action",
       {R"({"Version":"2012-10-17"})", R"({"Statement":[{"Effect":"Allow"}]})",
        R"({"Statement":[]})"},
       {R::kOk, R::kOk, R::kOk},
       "ec2:runinstances",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IamPolicyEvaluator evaluator;
    ASSERT_EQ(c.documents.size(), c.results.size());
    for (size_t i = 0; i < c.documents.size(); ++i) {
      EXPECT_EQ(evaluator.AddPolicyDocument(c.documents[i]), c.results[i]) << "document " << i;
    }
    std::vector<std::string> required(std::begin(kRequired), std::end(kRequired));
    std::optional<std::string> missing = evaluator.FirstNotAllowed(required);
    EXPECT_EQ(missing.value_or(""), c.missing);
    EXPECT_EQ(evaluator.AllowsEverything(), c.everything);
  }
}

TEST(IamPolicyEvaluatorTest, DenyDecisions) {
  using D = IamPolicyEvaluator::Decision;
  const std::string allow_all = R"({"Statement":{"Effect":"Allow","Action":"*"}})";
  struct Case {
    const char* name;
    std::string deny;  // one Deny statement
    const char* action;
    bool administrator;
    D want;
  } cases[] = {
      {"with a condition", R"({"Effect":"Deny","Action":"ec2:Run*","Condition":{"Bool":{"aws:MultiFactorAuthPresent":"false"}}})",
       "ec2:RunInstances", false, D::kUndecided},
      {"a condition on another action", R"({"Effect":"Deny","Action":"ec2:Run*","Condition":{"Bool":{"x":"y"}}})",
       "iam:PassRole", false, D::kAllowed},
      {"on specific resources", R"({"Effect":"Deny","Action":"ec2:*","Resource":"arn:aws:ec2:*:*:instance/i-1"})",
       "ec2:RunInstances", false, D::kUndecided},
      {"with NotResource", R"({"Effect":"Deny","Action":"ec2:*","NotResource":"arn:aws:s3:::b"})",
       "ec2:RunInstances", false, D::kUndecided},
      {"an empty condition is none", R"({"Effect":"Deny","Action":"ec2:*","Condition":{}})",
       "ec2:RunInstances", false, D::kDenied},
      {"every resource listed", R"({"Effect":"Deny","Action":["s3:*"],"Resource":["*"]})",
       "S3:PutObject", false, D::kDenied},
      {"administrator still denied", R"({"Effect":"Deny","Action":"iam:*"})", "iam:PassRole", true,
       D::kDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IamPolicyEvaluator evaluator;
    if (!c.administrator) { ASSERT_EQ(evaluator.AddPolicyDocument(allow_all), IamPolicyEvaluator::AddResult::kOk); }
    ASSERT_EQ(evaluator.AddPolicyDocument(R"({"Statement":[)" + c.deny + "]}"),
              IamPolicyEvaluator::AddResult::kOk);
    EXPECT_EQ(evaluator.Decide(c.action, c.administrator), c.want);
  }
  // Not allowed at all stays not allowed, whatever a conditional deny says.
  IamPolicyEvaluator evaluator;
  evaluator.AddPolicyDocument(
      R"({"Statement":[{"Effect":"Allow","Action":"s3:*"},{"Effect":"Deny","Action":"ec2:*","Condition":{"A":{"b":"c"}}}]})");
  EXPECT_EQ(evaluator.Decide("ec2:RunInstances"), D::kNotAllowed);
  EXPECT_EQ(evaluator.Decide("ec2:RunInstances", true), D::kUndecided);
}

TEST(IamPolicyEvaluatorTest, HasAllowedActions) {
  IamPolicyEvaluator evaluator;
  EXPECT_FALSE(evaluator.HasAllowedActions());
  EXPECT_TRUE(evaluator.FirstNotAllowed({}) == std::nullopt);
  evaluator.AddPolicyDocument(R"({"Statement":[{"Effect":"Deny","Action":"ec2:*"}]})");
  EXPECT_FALSE(evaluator.HasAllowedActions());
  evaluator.AddPolicyDocument(R"({"Statement":[{"Effect":"Allow","Action":"ec2:*"}]})");
  EXPECT_TRUE(evaluator.HasAllowedActions());
  EXPECT_TRUE(evaluator.IsAllowed("EC2:DescribeRegions"));
  EXPECT_FALSE(evaluator.IsAllowed("iam:GetUser"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
