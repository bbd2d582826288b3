// IAM identity and policy collection operations against the local AWS.

#include <string>
#include <vector>

#include "aws/core/utils/StringUtils.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_role_policy_info_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_info_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_policy_info_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// The name is the account, a slash and whatever follows the first slash of the resource, so a path
// stays in it: user/division/alice gives 111/division/alice. Without a slash, a single further
// field is the name (user:alice gives alice), while two further fields fall back to the resource
// field itself, hence 111/user. An ARN that stops after the account still yields the account but
// no name, and a shorter one yields neither.
TEST(FetchIAMUserInfoNamesTest, NamesFromArns) {
  struct Case {
    std::string arn, name, account;
  } cases[] = {
      {"arn:aws:iam::111:user/alice", "111/alice", "111"},
      {"arn:aws:iam::111:user/division/alice", "111/division/alice", "111"},
      {"arn:aws:iam::111:role/Deployer", "111/Deployer", "111"},
      {"arn:aws:sts::111:assumed-role/Deployer/run1", "111/Deployer/run1", "111"},
      {"arn:aws:iam::111:root", "111/root", "111"},
      {"arn:aws:iam::111:user:alice", "111/alice", "111"},
      {"arn:aws:iam::111:user:alice:extra", "111/user", "111"},
      {"arn:aws:iam::111", "", "111"},
      {"arn:aws", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, FetchIAMUserInfoOp::GetUserName(c.arn)) << c.arn;
    EXPECT_EQ(c.account, FetchIAMUserInfoOp::GetAccountId(c.arn)) << c.arn;
  }
}

// Runs the IAM operations as identities that are made once for the whole suite and kept in ids_.
// The helpers first point connector_context_ at one of these identities, then build an operation
// from it; tests steer single answers with server rules and check the number of requests that
// arrived.
class IamOpsTest : public MotoOpTest {
 protected:
  static void SetUpTestSuite() {
    MotoOpTest::SetUpTestSuite();
    // The identities are made only when there is a server and ids_ is still empty, so a repeated
    // suite setup does not make them twice. A failed attempt clears ids_ again, which drops
    // whatever was filled in before the failure; the reason travels to SetUp in fixture_error_.
    if (server_ && ids_->empty() &&
        !MakeIamFixtures("ec2:RunInstances,s3:CreateBucket", ids_, &fixture_error_)) {
      ids_->clear();
    }
  }
  void SetUp() override {
    MotoOpTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be asked for
    // here before the assertion runs.
    if (IsSkipped()) return;
    // A local AWS without the identities is a fault, not a reason to skip.
    ASSERT_TRUE(fixture_error_.empty()) << fixture_error_;
  }

  // What one run leaves behind. user_name comes from the operation itself and display_name from
  // the user_name field of its result, and the two can differ: for the test user's keys they are
  // "tester" and the account followed by "/tester".
  struct Info {
    int32_t type;
    std::string detail, user_name, display_name, arn;
  };
  Info FetchInfo(std::shared_ptr<AwsConnectorContext> context, bool account_as_name) {
    // Set before Base() is called, since Base() is given no context of its own.
    connector_context_ = std::move(context);
    records::FetchIAMUserInfoParams p;
    p.base = Base();
    p.use_account_id_as_display_name = account_as_name;
    p.result = std::make_shared<records::FetchIAMUserInfoResult>();
    // The parameters are moved into the operation below, so a second reference to the result is
    // kept here to read the answer after the run.
    auto result = p.result;
    auto op = std::make_shared<FetchIAMUserInfoOp>(std::move(p));
    auto r = Run(op);
    return {r.first, r.second, op->user_name(), result->user_name, result->arn};
  }

  // The user policy collection with the keys of fixture identity 'who'.
  std::shared_ptr<FetchIAMUserPolicyInfoOp> UserOp(const std::string& who) {
    connector_context_ =
        MakeContext((*ids_)[who]["key"].asString(), (*ids_)[who]["secret"].asString(), "");
    FetchIAMUserPolicyInfoOp::Params p;
    p.context = op_context_;
    p.connector_context = connector_context_;
    p.progress_reporter = [](const std::string&) {};
    // This first operation is never run. It exists to make an IAM client from the same parameters,
    // and the operation handed to the caller is a second one that carries this client.
    auto probe = std::make_shared<FetchIAMUserPolicyInfoOp>(p);
    p.iam_client = probe->CreateIAMClient();
    return std::make_shared<FetchIAMUserPolicyInfoOp>(p);
  }
  // The role policy collection of fixture role 'who', assumed with the test
  // user's keys.
  std::pair<std::pair<int32_t, std::string>, std::vector<std::string>> RunRoleOp(
      const std::string& who) {
    // The role context holds no keys, so the SDK has to find the test user's keys in the
    // environment to assume the role. They are removed straight after the run, before anything is
    // returned, so that later tests do not pick them up.
    setenv("AWS_ACCESS_KEY_ID", server_->info().access_key.c_str(), 1);
    setenv("AWS_SECRET_ACCESS_KEY", server_->info().secret_key.c_str(), 1);
    connector_context_ = MakeContext("", "", (*ids_)[who].asString());
    FetchIAMRolePolicyInfoOp::Params p;
    p.context = op_context_;
    p.connector_context = connector_context_;
    p.progress_reporter = [](const std::string&) {};
    auto op = std::make_shared<FetchIAMRolePolicyInfoOp>(p);
    auto r = Run(op);
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
    return {r, op->policy_documents()};
  }
  // An IAM listing's answer that holds nothing and says more follows.
  static std::string TruncatedPage(const std::string& action, int times) {
    // The marker must not be empty: ListAllIamPages takes a truncated answer without a marker for
    // the last page. 'times' says how many requests get this answer; after that the service
    // answers itself, and the tests expect its full listing for marker 0.
    return Rule(R"({"action": ")" + action + R"("})", 200,
                "<" + action + "Response><" + action +
                    "Result><IsTruncated>true</IsTruncated><Marker>0</Marker></" + action +
                    "Result></" + action + "Response>",
                times);
  }
  static std::string PolicyVersion(const std::string& document) {
    // IAM delivers policy documents percent-encoded, so the document is encoded here as well; this
    // also keeps its quotes and brackets out of the surrounding XML. The rule answers one request.
    return Rule(R"({"action": "GetPolicyVersion"})", 200,
                "<GetPolicyVersionResponse><GetPolicyVersionResult><PolicyVersion><Document>" +
                    Aws::Utils::StringUtils::URLEncode(document.c_str()) +
                    "</Document><VersionId>v1</VersionId><IsDefaultVersion>true</"
                    "IsDefaultVersion></PolicyVersion></GetPolicyVersionResult></"
                    "GetPolicyVersionResponse>",
                1);
  }

  static Json::Value* ids_;
  static std::string fixture_error_;
};

// Allocated once and not freed, so no destructor of a static object runs at exit.
Json::Value* IamOpsTest::ids_ = new Json::Value;
std::string IamOpsTest::fixture_error_;

// The identity is found in three ways, told apart by the GetUser count. Plain keys say nothing
// about their owner, so the service is asked once. A role's name is cut from its ARN and a C2S
// identity is joined from agency, mission and role, as in A/M/R, both without a GetUser request. A
// role ARN too short to hold a resource fails as an invalid request, also without asking.
TEST_F(IamOpsTest, UserInfoByRoad) {
  const std::string account = server_->info().account_id;
  const std::string role = "arn:aws:iam::" + account + ":role/Deployer";
  AwsCredentials c2s;
  c2s.set_subscription_type(kAWSC2S);
  auto* cap = c2s.mutable_c2s_server_cap_info();
  cap->set_agency("A");
  cap->set_mission("M");
  cap->set_role("R");
  cap->set_base_url("https://127.0.0.1:1");
  cap->set_decrypted_password("p");
  cap->set_server_ca_certificate("ca");
  cap->set_client_certificate("cert");
  cap->set_client_private_key("key");
  auto c2s_context = std::make_shared<AwsConnectorContext>(
      "", -1, 0, nullptr, std::make_shared<AwsCredentials>(c2s), "", -1, "", "", false, false);

  struct Case {
    std::string name;
    std::shared_ptr<AwsConnectorContext> context;
    bool account_as_name;
    Info want;
    int get_users;
  } cases[] = {
      {"keys", connector_context_, false,
       {0, "", "tester", account + "/tester", "arn:aws:iam::" + account + ":user/tester"}, 1},
      // The flag matters only for a role.
      {"keys, account as name", connector_context_, true,
       {0, "", "tester", account + "/tester", "arn:aws:iam::" + account + ":user/tester"}, 1},
      {"role", MakeContext("", "", role), false,
       {0, "", account + "/Deployer", account + "/Deployer", role}, 0},
      {"role, account as name", MakeContext("", "", role), true,
       {0, "", account + "/Deployer", account, role}, 0},
      {"secret region", c2s_context, true, {0, "", "A/M/R", "A/M/R", "A/M/R"}, 0},
      {"role ARN without a resource", MakeContext("", "", "arn:aws:iam::1"), false,
       {ErrorProto::kInvalidRequest, "Invalid IAM role ARN: arn:aws:iam::1", "", "", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the rules also starts the request counts afresh, which the GetUser check at the end
    // of each case relies on.
    ASSERT_TRUE(server_->ClearRules());
    Info got = FetchInfo(c.context, c.account_as_name);
    EXPECT_EQ(c.want.type, got.type);
    EXPECT_EQ(c.want.detail, got.detail);
    EXPECT_EQ(c.want.user_name, got.user_name);
    EXPECT_EQ(c.want.display_name, got.display_name);
    EXPECT_EQ(c.want.arn, got.arn);
    EXPECT_EQ(c.get_users, Count("", "GetUser"));
  }
}

// Two throttled answers followed by the service's own make three GetUser requests and two progress
// messages. A refusal for lack of rights is final and must show exactly one request.
TEST_F(IamOpsTest, UserInfoRetriesThrottlingOnly) {
  ASSERT_TRUE(server_->AddRules(
      Rule(R"({"action": "GetUser"})", 400, IamError("Throttling", "slow"), 2)));
  Info got = FetchInfo(connector_context_, false);
  EXPECT_EQ(ErrorProto::kNoError, got.type) << got.detail;
  EXPECT_EQ("tester", got.user_name);
  EXPECT_EQ(3, Count("", "GetUser"));
  EXPECT_EQ((std::vector<std::string>{"Retrying StartImpl", "Retrying StartImpl"}), Progress());

  ASSERT_TRUE(server_->ClearRules());
  // The rule covers far more requests than are expected, so a wrongly added retry would meet the
  // same refusal and show up in the count.
  ASSERT_TRUE(server_->AddRules(
      Rule(R"({"action": "GetUser"})", 403, IamError("AccessDenied", "denied"), 100)));
  got = FetchInfo(connector_context_, false);
  EXPECT_EQ(ErrorProto::kPermissionDenied, got.type);
  EXPECT_EQ("Error fetching IAM user info. Error: 16 msg: denied", got.detail);
  EXPECT_EQ("", got.user_name);
  EXPECT_EQ(1, Count("", "GetUser"));
}

// Collects the same four documents twice, as a user and as a role, and expects the same order from
// both. The progress messages are compared as whole lists, so a new, missing or moved message
// fails the test too.
TEST_F(IamOpsTest, PolicyDocumentsInCollectionOrder) {
  // Inline A then B, attached P then Q: the last listed comes first.
  const std::vector<std::string> order = {"test:B", "test:A", "test:Q", "test:P"};
  // The sizes are asserted first because docs[i] is read for each expected entry. An ASSERT inside
  // a lambda leaves only the lambda, so the test itself goes on after a mismatch here.
  auto check = [&](const std::vector<std::string>& docs) {
    ASSERT_EQ(order.size(), docs.size());
    for (size_t i = 0; i < order.size(); ++i) {
      // The surrounding quotes make the search match the complete action string and not a longer
      // one that merely contains it.
      EXPECT_NE(docs[i].find("\"" + order[i] + "\""), std::string::npos) << i << docs[i];
    }
  };

  connector_context_ =
      MakeContext((*ids_)["docs"]["key"].asString(), (*ids_)["docs"]["secret"].asString(), "");
  FetchIAMUserPolicyInfoOp::Params user;
  user.context = op_context_;
  user.connector_context = connector_context_;
  // Appends under mu_. The role operation further down shares this reporter, so both runs write to
  // the same list.
  user.progress_reporter = [this](const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    progress_.push_back(text);
  };
  auto user_op = std::make_shared<FetchIAMUserPolicyInfoOp>(user);
  // As in UserOp, the first operation only supplies the client; the one that runs is built again
  // once the parameters hold it.
  user.iam_client = user_op->CreateIAMClient();
  user_op = std::make_shared<FetchIAMUserPolicyInfoOp>(user);
  // The attached policies come in two pages: P here, then Q from the service
  // after the marker.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "ListAttachedUserPolicies"}, "times": 1, "status": 200, "headers": {"Content-Type": "text/xml"}, "body": "<ListAttachedUserPoliciesResponse><ListAttachedUserPoliciesResult><AttachedPolicies><member><PolicyName>P</PolicyName><PolicyArn>arn:aws:iam::)" +
      server_->info().account_id +
      R"(:policy/P</PolicyArn></member></AttachedPolicies><IsTruncated>true</IsTruncated><Marker>1</Marker></ListAttachedUserPoliciesResult></ListAttachedUserPoliciesResponse>"}])"));
  auto r = Run(user_op);
  EXPECT_EQ(2, Count("", "ListAttachedUserPolicies"));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  check(user_op->policy_documents());
  EXPECT_FALSE(user_op->has_administrator_access());
  EXPECT_EQ("validator-docs", user_op->user_name());
  EXPECT_EQ((std::vector<std::string>{
                "Fetched the IAM user name.", "IAM user does not have administrators as a group.",
                "Successfully fetched IAM user inline policies.",
                "Successfully fetched the inline policies information.",
                "Successfully fetched IAM user attached policies.",
                "Successfully fetched the versions of the attached policies.",
                "Successfully fetched the attached policies information."}),
            Progress());

  // The same through the role, assumed with the test user's keys.
  ASSERT_TRUE(server_->ClearRules());
  // The user's run left seven messages in the shared list, which would otherwise stand in front of
  // the five expected from the role.
  progress_.clear();
  setenv("AWS_ACCESS_KEY_ID", server_->info().access_key.c_str(), 1);
  setenv("AWS_SECRET_ACCESS_KEY", server_->info().secret_key.c_str(), 1);
  connector_context_ = MakeContext("", "", (*ids_)["role_docs"].asString());
  FetchIAMRolePolicyInfoOp::Params role;
  role.context = op_context_;
  role.connector_context = connector_context_;
  role.progress_reporter = user.progress_reporter;
  auto role_op = std::make_shared<FetchIAMRolePolicyInfoOp>(role);
  r = Run(role_op);
  // The keys leave the environment before the first ASSERT, because a failing ASSERT returns from
  // the test and would leave them set for the tests that follow.
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("validator-docs", role_op->role_name());
  check(role_op->policy_documents());
  // The collection sends several kinds of IAM request, yet the role may be assumed only once: the
  // temporary credentials have to serve all of them.
  EXPECT_EQ(1, Count("", "AssumeRole"));
  EXPECT_EQ((std::vector<std::string>{
                "Successfully fetched IAM role inline policies.",
                "Successfully fetched the inline policies information.",
                "Successfully fetched IAM role attached policies.",
                "Successfully fetched the versions of the attached policies.",
                "Successfully fetched the attached policies information."}),
            Progress());
}

// Refuses each kind of request in turn and expects the collection to end there, with a detail that
// names the step that failed. The identity has two inline and two attached policies, so a count of
// one for GetUserPolicy or GetPolicyVersion also shows that the second document was not requested
// after the first was refused.
TEST_F(IamOpsTest, CollectionStopsAtTheFirstRefusal) {
  struct Case {
    std::string action, detail;
  } cases[] = {
      {"ListUserPolicies", "Error fetching inline policies of the IAM user. Error: 16 msg: no"},
      {"GetUserPolicy", "Error fetching IAM user inline policy info. Error: 16 msg: no"},
      {"ListAttachedUserPolicies",
       "Error fetching policies attached to the IAM user. Error: 16 msg: no"},
      {"GetPolicy",
       "Error fetching versions of policies attached to the IAM user. Error: 16 msg: no"},
      {"GetPolicyVersion", "Error fetching IAM user attached policy info. Error: 16 msg: no"},
      {"GetUser", "Error fetching IAM user info. Error: 16 msg: no"},
  };
  connector_context_ =
      MakeContext((*ids_)["docs"]["key"].asString(), (*ids_)["docs"]["secret"].asString(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_TRUE(server_->ClearRules());
    // Throttling too ends the collection at once.
    ASSERT_TRUE(server_->AddRules(
        Rule(R"({"action": ")" + c.action + R"("})", 403, IamError("AccessDenied", "no"), 1)));
    FetchIAMUserPolicyInfoOp::Params p;
    p.context = op_context_;
    p.connector_context = connector_context_;
    p.progress_reporter = [](const std::string&) {};
    auto probe = std::make_shared<FetchIAMUserPolicyInfoOp>(p);
    p.iam_client = probe->CreateIAMClient();
    auto r = Run(std::make_shared<FetchIAMUserPolicyInfoOp>(p));
    EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
    EXPECT_EQ(c.detail, r.second);
    // The rule refuses a single request, so a retry would reach the service and be answered; one
    // request together with the error above rules that out.
    EXPECT_EQ(1, Count("", c.action));
  }

  // The role's collection names the role.
  const Case role_cases[] = {
      {"ListRolePolicies", "Error fetching inline policies of the IAM role. Error: 16 msg: no"},
      {"GetRolePolicy", "Error fetching IAM role inline policy info. Error: 16 msg: no"},
      {"ListAttachedRolePolicies",
       "Error fetching policies attached to the IAM role. Error: 16 msg: no"},
      {"GetPolicy",
       "Error fetching versions of policies attached to the IAM role. Error: 16 msg: no"},
      {"GetPolicyVersion", "Error fetching IAM role attached policy info. Error: 16 msg: no"},
  };
  for (const Case& c : role_cases) {
    SCOPED_TRACE("role " + c.action);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(
        Rule(R"({"action": ")" + c.action + R"("})", 403, IamError("AccessDenied", "no"), 1)));
    // Only the error type and the detail matter here, so the collected documents are dropped.
    auto r = RunRoleOp("role_docs").first;
    EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(1, Count("", c.action));
  }
}

TEST_F(IamOpsTest, EveryPageOfEveryListingIsRead) {
  // The first page of each listing holds nothing; what counts is on the
  // second, which the service answers.
  struct Case {
    std::string action;
    bool role;
  } cases[] = {
      {"ListUserPolicies", false},         {"ListAttachedUserPolicies", false},
      {"ListRolePolicies", true},          {"ListAttachedRolePolicies", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_TRUE(server_->ClearRules());
    // The rule is used up by the first page, which leaves the request for the second page to the
    // service.
    ASSERT_TRUE(server_->AddRules(TruncatedPage(c.action, 1)));
    std::pair<int32_t, std::string> r;
    std::vector<std::string> docs;
    if (c.role) {
      std::tie(r, docs) = RunRoleOp("role_docs");
    } else {
      auto op = UserOp("docs");
      r = Run(op);
      docs = op->policy_documents();
    }
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(2, Count("", c.action));
    // Two inline and two attached documents. Ending a listing at its empty first page would lose
    // one of these pairs and leave two.
    EXPECT_EQ(4u, docs.size());
  }

  // The administrators group, and its policy, found on a second page.
  for (const std::string action : {"ListGroupsForUser", "ListAttachedGroupPolicies"}) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(TruncatedPage(action, 1)));
    auto op = UserOp("admin");
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(2, Count("", action));
    // Access is found only if the group and the policy attached to it are both seen, so losing the
    // second page of either listing would turn this to false.
    EXPECT_TRUE(op->has_administrator_access());
  }

  // A listing that never ends fails instead of polling forever.
  ASSERT_TRUE(server_->ClearRules());
  // The rule has to outlast the limit of 1000 pages; with fewer answers the service would step in
  // and end the listing normally.
  ASSERT_TRUE(server_->AddRules(TruncatedPage("ListUserPolicies", 5000)));
  auto r = Run(UserOp("docs"));
  EXPECT_EQ(ErrorProto::kCloudInternalError, r.first);
  EXPECT_EQ(
      "Error fetching inline policies of the IAM user. Error: 21 msg: the listing has more "
      "than 1000 pages",
      r.second);
  // Pages are numbered from 1 and the limit is tested after a page is handled but before the next
  // is requested: page 999 still asks for page 1000, and page 1000 ends the operation.
  EXPECT_EQ(1000, Count("", "ListUserPolicies"));
}

// The policy's name alone does not make an administrator; its document decides. It must allow
// every action and deny none, so an allowed "*" next to a denied "iam:*" gives false. A document
// that is not JSON also gives false, but it does not fail the run.
TEST_F(IamOpsTest, AdministratorAccessByItsDocument) {
  struct Case {
    std::string name, document;  // the document of "AdministratorAccess"; "" as made
    bool admin;
  } cases[] = {
      {"allows every action", "", true},
      {"allows only EC2",
       R"({"Version": "2012-10-17", "Statement": {"Effect": "Allow", "Action": "ec2:*", "Resource": "*"}})",
       false},
      {"allows every action but denies one",
       R"({"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}, {"Effect": "Deny", "Action": "iam:*", "Resource": "*"}]})",
       false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (!c.document.empty()) { ASSERT_TRUE(server_->AddRules(PolicyVersion(c.document))); }
    auto op = UserOp("admin");
    auto r = Run(op);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(c.admin, op->has_administrator_access());
    // The document is read once, so the rule's single answer is the one that was judged.
    EXPECT_EQ(1, Count("", "GetPolicyVersion"));
  }

  // A refused read of that document ends the collection with the group error.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(server_->AddRules(
      Rule(R"({"action": "GetPolicyVersion"})", 403, IamError("AccessDenied", "no"), 1)));
  // The same refused GetPolicyVersion gives the detail for attached policies in the collection
  // test above; here it happens while the group's policy is read, so the detail speaks of the
  // group.
  auto r = Run(UserOp("admin"));
  EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
  EXPECT_EQ("Error fetching IAM user policies in a group. Error: 16 msg: no", r.second);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
