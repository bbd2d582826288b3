// IAM role and instance-profile operations against the local AWS.

#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetInstanceProfileRequest.h"
#include "aws/iam/model/GetInstanceProfileResult.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "aws/core/utils/StringUtils.h"
#include "pellix/cloud/connectors/aws/ops/create_instance_profile_op.h"
#include "pellix/cloud/connectors/aws/ops/create_role_op.h"
#include "pellix/cloud/connectors/aws/ops/search_instance_profile_op.h"
#include "pellix/cloud/connectors/aws/ops/search_role_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  in >> v;
  return v;
}

class IamRoleOpsTest : public MotoOpTest {
 protected:
  void SetUp() override {
    MotoOpTest::SetUp();
    FLAGS_pellix_aws_connector_create_resource_wait_time_msecs = 30;
  }
  void TearDown() override {
    FLAGS_pellix_aws_connector_create_resource_wait_time_msecs = 20000;
    MotoOpTest::TearDown();
  }

  std::pair<int32_t, std::string> CreateRole(const std::string& role, const std::string& policy,
                                             const std::string& profile) {
    records::CreateRoleParams p;
    p.base = Base();
    p.role_name = role;
    p.policy_name = policy;
    p.profile_name = profile;
    return Run(std::make_shared<CreateRoleOp>(std::move(p)));
  }
  std::pair<int32_t, std::string> CreateProfile(const std::string& profile,
                                                const std::string& role) {
    records::CreateInstanceProfileParams p;
    p.base = Base();
    p.profile_name = profile;
    p.role_name = role;
    return Run(std::make_shared<CreateInstanceProfileOp>(std::move(p)));
  }
  // The roles an instance profile carries.
  std::vector<std::string> ProfileRoles(const std::string& profile) {
    Aws::IAM::IAMClient iam(Keys(), Config());
    auto o = iam.GetInstanceProfile(
        Aws::IAM::Model::GetInstanceProfileRequest().WithInstanceProfileName(profile));
    EXPECT_TRUE(o.IsSuccess()) << profile;
    std::vector<std::string> names;
    for (const auto& r : o.GetResult().GetInstanceProfile().GetRoles()) {
      names.push_back(r.GetRoleName());
    }
    return names;
  }
  Json::Value TrustPolicy(const std::string& role) {
    Aws::IAM::IAMClient iam(Keys(), Config());
    auto o = iam.GetRole(Aws::IAM::Model::GetRoleRequest().WithRoleName(role));
    EXPECT_TRUE(o.IsSuccess()) << role;
    return ParseJson(
        Aws::Utils::StringUtils::URLDecode(o.GetResult().GetRole().GetAssumeRolePolicyDocument()));
  }

  // Attaching an AWS-managed policy: moto knows none, so the shim accepts it.
  static std::string AttachAccepted() {
    return Rule(R"({"action": "AttachRolePolicy"})", 200,
                "<AttachRolePolicyResponse><ResponseMetadata><RequestId>r</RequestId>"
                "</ResponseMetadata></AttachRolePolicyResponse>",
                100);
  }
};

TEST_F(IamRoleOpsTest, TrustPolicyLetsEc2AssumeTheRole) {
  EXPECT_EQ(
      R"({"Statement":[{"Action":"sts:AssumeRole","Effect":"Allow","Principal":{"Service":"ec2.amazonaws.com"}}],"Version":"2012-10-17"})",
      CreateRoleOp::TrustPolicyDocument());
}

TEST_F(IamRoleOpsTest, RoleCreationReusesWhatExists) {
  struct Case {
    std::string name, role, policy, profile;
    std::vector<std::string> rules;
    int32_t want;
    std::string detail;
    // Requests seen: GetRole, CreateRole, AttachRolePolicy, CreateInstanceProfile,
    // AddRoleToInstanceProfile, GetInstanceProfile.
    std::vector<int> counts;
    std::vector<std::string> progress;
  } cases[] = {
      {"new role, policy and profile", "cluster-role", "AmazonSSMManagedInstanceCore",
       "cluster-profile", {AttachAccepted()}, ErrorProto::kNoError, "", {1, 1, 1, 1, 1, 0}, {}},
      {"everything there already", "cluster-role", "AmazonSSMManagedInstanceCore",
       "cluster-profile", {AttachAccepted()}, ErrorProto::kNoError, "", {1, 0, 1, 1, 1, 1}, {}},
      {"existing role only", "deploy-role", "", "", {}, ErrorProto::kNoError, "",
       {1, 0, 0, 0, 0, 0}, {}},
      {"role appears between lookup and creation",
       "deploy-role",
       "",
       "",
       {Rule(R"({"action": "GetRole"})", 404, IamError("NoSuchEntity", "none"), 1)},
       ErrorProto::kNoError,
       "",
       {2, 1, 0, 0, 0, 0},
       {}},
      {"throttled creation",
       "slow-role",
       "",
       "",
       {Rule(R"({"action": "CreateRole"})", 400, IamError("Throttling", "slow"), 2)},
       ErrorProto::kNoError,
       "",
       {1, 3, 0, 0, 0, 0},
       {"Retrying CreateRole", "Retrying CreateRole"}},
      {"refused creation",
       "refused-role",
       "",
       "",
       {Rule(R"({"action": "CreateRole"})", 403, IamError("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Unable to create role, error: kPermissionDenied, msg: denied",
       {1, 1, 0, 0, 0, 0},
       {}},
      {"refused lookup",
       "deploy-role",
       "",
       "",
       {Rule(R"({"action": "GetRole"})", 403, IamError("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Unable to get role deploy-role, error: kPermissionDenied, msg: denied,",
       {1, 0, 0, 0, 0, 0},
       {}},
      {"refused policy",
       "deploy-role",
       "ReadOnlyAccess",
       "",
       {Rule(R"({"action": "AttachRolePolicy"})", 403, IamError("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Unable to attach policy to role, error: kPermissionDenied, msg: denied,",
       {1, 0, 1, 0, 0, 0},
       {}},
      {"profile holding another role", "other-role", "", "cluster-profile", {},
       ErrorProto::kInvalidRequest,
       "Failed to create instance profile: cluster-profile, msg: Different role cluster-role "
       "attached to profile.",
       {1, 1, 0, 1, 1, 1}, {}},
  };
  const char* actions[] = {"CreateRole",           "AttachRolePolicy",
                           "CreateInstanceProfile", "AddRoleToInstanceProfile",
                           "GetInstanceProfile"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    for (const std::string& rule : c.rules) ASSERT_TRUE(server_->AddRules(rule));
    progress_.clear();
    const auto start = std::chrono::steady_clock::now();
    auto r = CreateRole(c.role, c.policy, c.profile);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.want, r.first);
    EXPECT_EQ(c.detail, r.second);
    std::vector<int> counts = {Count("", "GetRole")};
    for (const char* a : actions) counts.push_back(Count("", a));
    EXPECT_EQ(c.counts, counts);
    EXPECT_EQ(c.progress, Progress());
    // Success is reported only after the wait.
    if (c.want == ErrorProto::kNoError) { EXPECT_GE(elapsed, std::chrono::milliseconds(30)); }
  }
  EXPECT_EQ(std::vector<std::string>{"cluster-role"}, ProfileRoles("cluster-profile"));
  EXPECT_EQ(ParseJson(CreateRoleOp::TrustPolicyDocument()), TrustPolicy("cluster-role"));
  // The existing role kept its own trust policy.
  EXPECT_EQ("*", TrustPolicy("deploy-role")["Statement"][0]["Principal"]["AWS"].asString());
}

TEST_F(IamRoleOpsTest, InstanceProfileCreation) {
  struct Case {
    std::string name, profile, role;
    std::vector<std::string> rules;
    int32_t want;
    std::string detail;
    std::vector<int> counts;  // CreateInstanceProfile, AddRoleToInstanceProfile, GetInstanceProfile
    std::vector<std::string> progress;
  } cases[] = {
      {"profile without a role", "bare-profile", "", {}, ErrorProto::kNoError, "", {1, 0, 0}, {}},
      {"existing profile gets the role", "bare-profile", "deploy-role", {}, ErrorProto::kNoError,
       "", {1, 1, 0}, {}},
      {"same role again", "bare-profile", "deploy-role", {}, ErrorProto::kNoError, "", {1, 1, 1},
       {}},
      {"another role", "bare-profile", "control-plane-role", {}, ErrorProto::kInvalidRequest,
       "Different role deploy-role attached to profile.", {1, 1, 1}, {}},
      {"throttled role step",
       "second-profile",
       "deploy-role",
       {Rule(R"({"action": "AddRoleToInstanceProfile"})", 400, IamError("Throttling", "slow"), 1)},
       ErrorProto::kNoError,
       "",
       {1, 2, 0},
       {"Retrying AddRoleToInstanceProfile"}},
      {"refused creation",
       "third-profile",
       "deploy-role",
       {Rule(R"({"action": "CreateInstanceProfile"})", 403, IamError("AccessDenied", "denied"),
             1)},
       ErrorProto::kPermissionDenied,
       "Error in creating instance profile. Error: kPermissionDenied msg: denied",
       {1, 0, 0},
       {}},
      {"refused lookup",
       "second-profile",
       "deploy-role",
       {Rule(R"({"action": "GetInstanceProfile"})", 403, IamError("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Error in fetching instance profile. Error: kPermissionDenied msg: denied",
       {1, 1, 1},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    for (const std::string& rule : c.rules) ASSERT_TRUE(server_->AddRules(rule));
    progress_.clear();
    logs_.Clear();
    auto r = CreateProfile(c.profile, c.role);
    EXPECT_EQ(c.want, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(c.counts, (std::vector<int>{Count("", "CreateInstanceProfile"),
                                          Count("", "AddRoleToInstanceProfile"),
                                          Count("", "GetInstanceProfile")}));
    EXPECT_EQ(c.progress, Progress());
  }
  EXPECT_EQ(std::vector<std::string>{"deploy-role"}, ProfileRoles("bare-profile"));
  EXPECT_EQ(1, logs_.Count("Profile second-profile already exists."));
}

TEST_F(IamRoleOpsTest, Lookups) {
  ASSERT_EQ(ErrorProto::kNoError, CreateProfile("lookup-profile", "").first);
  struct Case {
    bool role;
    std::string name;
    std::string rule_body;
    int status;
    int32_t want;
  } cases[] = {
      {true, "deploy-role", "", 0, ErrorProto::kNoError},
      {true, "missing-role", "", 0, ErrorProto::kNonExistent},
      {true, "deploy-role", IamError("Throttling", "slow"), 400, ErrorProto::kRetry},
      {true, "deploy-role", IamError("AccessDenied", "no"), 403, ErrorProto::kPermissionDenied},
      {true, "deploy-role", IamError("ValidationError", "bad"), 400, ErrorProto::kInvalidRequest},
      {false, "lookup-profile", "", 0, ErrorProto::kNoError},
      {false, "missing-profile", "", 0, ErrorProto::kNonExistent},
      {false, "lookup-profile", IamError("Throttling", "slow"), 400, ErrorProto::kRetry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.rule_body);
    ASSERT_TRUE(server_->ClearRules());
    const std::string action = c.role ? "GetRole" : "GetInstanceProfile";
    if (c.status) {
      ASSERT_TRUE(server_->AddRules(
          Rule(R"({"action": ")" + action + R"("})", c.status, c.rule_body, 100)));
    }
    std::pair<int32_t, std::string> r;
    if (c.role) {
      records::SearchRoleParams p;
      p.base = Base();
      p.role_name = c.name;
      r = Run(std::make_shared<SearchRoleOp>(std::move(p)));
    } else {
      records::SearchInstanceProfileParams p;
      p.base = Base();
      p.profile_name = c.name;
      r = Run(std::make_shared<SearchInstanceProfileOp>(std::move(p)));
    }
    EXPECT_EQ(c.want, r.first);
    const std::string detail =
        c.want == ErrorProto::kNoError
            ? ""
            : (c.role ? "IAMRole " : "IAMInstanceProfile ") + c.name +
                  " attached to restoring VM is not found in target ARN";
    EXPECT_EQ(detail, r.second);
    // Never retried.
    EXPECT_EQ(1, Count("", action));
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
