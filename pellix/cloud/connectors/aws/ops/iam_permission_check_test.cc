#include "pellix/cloud/connectors/aws/ops/iam_permission_check.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

constexpr char kMatch[] = "IAM permissions match the permissions needed to create a cluster.";
constexpr char kNoActions[] =
    "Parsing the policy document for the IAM user permissions was unsuccessful.";
constexpr char kBadFile[] =
    "Invalid type in the JSON file containing the IAM permissions needed to create a cluster.";

constexpr char kRequired[] = R"({"comment": "x", "permissions": ["EC2:RunInstances", "iam:PassRole",
                                                                  "s3:PutObject"]})";

std::string Allow(const std::string& actions) {
  return R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":)" + actions + "}]}";
}

TEST(CheckIamPermissionsTest, Table) {
  const std::string dir = ::testing::TempDir() + "/iam_check_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string missing_path = dir + "/absent.json";

  struct Case {
    const char* name;
    IamIdentityKind kind;
    std::vector<std::string> documents;
    bool admin;
    // Content of the required-actions file; nullptr: no file.
    const char* required;
    ErrorProto::Type type;
    std::string error_log;
  };
  const Case cases[] = {
      {"user with every action", IamIdentityKind::kUser,
       {Allow(R"(["ec2:runinstances","iam:PassRole"])"), Allow(R"("s3:*")")}, false, kRequired,
       ErrorProto::kNoError, ""},
      {"role with wildcards", IamIdentityKind::kRole, {Allow(R"(["ec2:Run*","iam:*","s3:Put*"])")},
       false, kRequired, ErrorProto::kNoError, ""},
      {"user missing one action, reported lower-cased", IamIdentityKind::kUser,
       {Allow(R"(["iam:PassRole","s3:PutObject"])")}, false, kRequired, ErrorProto::kInvalidRequest,
       "Permission: ec2:runinstances is not provided for the IAM user so cluster cannot be created."},
      {"role missing actions, first in file order", IamIdentityKind::kRole,
       {Allow(R"("ec2:RunInstances")")}, false, kRequired, ErrorProto::kInvalidRequest,
       "Permission: iam:passrole is not provided for the IAM role so cluster cannot be created."},
      {"administrator passes without documents or file", IamIdentityKind::kUser, {}, true, nullptr,
       ErrorProto::kNoError, ""},
      {"administrator flag does not count for a role", IamIdentityKind::kRole, {}, true, kRequired,
       ErrorProto::kInvalidRequest, kNoActions},
      {"star passes without the file", IamIdentityKind::kRole, {Allow(R"("*")")}, false, nullptr,
       ErrorProto::kNoError, ""},
      {"star does not pass over a later document that does not parse", IamIdentityKind::kRole,
       {Allow(R"("*")"), "{not json"}, false, nullptr, ErrorProto::kInvalidRequest,
       "Failed to parse the IAM user policy document: {not json"},
      {"deny star with allow ec2 star refuses the instances", IamIdentityKind::kUser,
       {R"({"Statement":[{"Effect":"Deny","Action":"*"},{"Effect":"Allow","Action":"ec2:*"}]})"},
       false, kRequired, ErrorProto::kInvalidRequest,
       "Permission: ec2:runinstances is not provided for the IAM user so cluster cannot be created."},
      {"star with a later unconditional deny reads the file", IamIdentityKind::kRole,
       {Allow(R"("*")"), R"({"Statement":{"Effect":"Deny","Action":"s3:PutObject"}})"}, false,
       kRequired, ErrorProto::kInvalidRequest,
       "Permission: s3:putobject is not provided for the IAM role so cluster cannot be created."},
      {"a conditional deny cannot be decided", IamIdentityKind::kUser,
       {Allow(R"("*")"),
        R"({"Statement":{"Effect":"Deny","Action":"iam:*","Condition":{"StringNotEquals":{"aws:RequestedRegion":"us-west-2"}}}})"},
       false, kRequired, ErrorProto::kInvalidRequest,
       "Permission: iam:passrole cannot be decided for the IAM user: a Deny statement with "
       "conditions or specific resources covers it, so cluster cannot be created."},
      {"administrator with a deny is judged by the file", IamIdentityKind::kUser,
       {R"({"Statement":{"Effect":"Deny","Action":"ec2:RunInstances"}})"}, true, kRequired,
       ErrorProto::kInvalidRequest,
       "Permission: ec2:runinstances is not provided for the IAM user so cluster cannot be created."},
      {"administrator with an unrelated deny passes", IamIdentityKind::kUser,
       {R"({"Statement":{"Effect":"Deny","Action":"kms:*"}})"}, true, kRequired,
       ErrorProto::kNoError, ""},
      {"document that is not JSON fails even after every action", IamIdentityKind::kUser,
       {Allow(R"(["ec2:*","iam:*","s3:*"])"), "{not json"}, false, kRequired,
       ErrorProto::kInvalidRequest, "Failed to parse the IAM user policy document: {not json"},
      {"malformed document skipped, the next one counts", IamIdentityKind::kUser,
       {R"({"Statement":"x"})", Allow(R"(["ec2:*","iam:*","s3:*"])")}, false, kRequired,
       ErrorProto::kNoError, ""},
      {"no documents", IamIdentityKind::kUser, {}, false, kRequired, ErrorProto::kInvalidRequest,
       kNoActions},
      {"only deny statements", IamIdentityKind::kUser,
       {R"({"Statement":[{"Effect":"Deny","Action":"*"}]})"}, false, kRequired,
       ErrorProto::kInvalidRequest, kNoActions},
      {"required-actions file missing", IamIdentityKind::kRole, {Allow(R"("ec2:*")")}, false, nullptr,
       ErrorProto::kInvalidRequest,
       "Unable to read the IAM user permissions template file: " + missing_path},
      {"empty permissions pass", IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false,
       R"({"permissions": []})", ErrorProto::kNoError, ""},
      {"permissions not an array", IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false,
       R"({"permissions": "ec2:*"})", ErrorProto::kInvalidRequest, kBadFile},
      {"permissions absent", IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false, R"({"other": []})",
       ErrorProto::kInvalidRequest, kBadFile},
      {"permission entry not a string", IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false,
       R"({"permissions": ["ec2:RunInstances", 3]})", ErrorProto::kInvalidRequest, kBadFile},
      {"file whose top level is an array", IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false,
       R"(["ec2:RunInstances"])", ErrorProto::kInvalidRequest, kBadFile},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = missing_path;
    if (c.required != nullptr) {
      path = dir + "/required_" + std::to_string(n++) + ".json";
      std::ofstream(path) << c.required;
    }
    std::vector<std::string> progress;
    IamPermissionVerdict verdict =
        CheckIamPermissions(c.kind, c.documents, c.admin, path,
                            [&](const std::string& text) { progress.push_back(text); });
    EXPECT_EQ(verdict.type, c.type);
    EXPECT_EQ(verdict.error_log, c.error_log);
    if (c.type == ErrorProto::kNoError) {
      EXPECT_EQ(progress, std::vector<std::string>{kMatch});
    } else {
      EXPECT_TRUE(progress.empty());
    }
  }
  std::filesystem::remove_all(dir);
}

// A file that does not parse is a refusal of the check, not a crash.
TEST(CheckIamPermissionsTest, RequiredActionsFileThatDoesNotParseIsRefused) {
  const std::string path = ::testing::TempDir() + "/iam_bad_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << "{\"permissions\": [";
  const IamPermissionVerdict verdict =
      CheckIamPermissions(IamIdentityKind::kUser, {Allow(R"("ec2:*")")}, false, path, nullptr);
  EXPECT_EQ(verdict.type, ErrorProto::kInvalidRequest);
  EXPECT_EQ(verdict.error_log, "Unable to read the IAM user permissions template file: " + path);
  unlink(path.c_str());
}

TEST(IamRoleNameFromArnTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"arn:aws:iam::123456789012:role/Builder", "Builder"},
      {"arn:aws:iam::123456789012:role/ops/Builder", "ops/Builder"},
      {"arn:aws:iam::123456789012:role:Builder", "Builder"},
      {"arn:aws:iam::123456789012:Builder", "Builder"},
      {"arn:aws-us-gov:iam::123456789012:role/a/b/C", "a/b/C"},
      {"arn:aws:iam::123456789012", ""},
      {"", ""},
  };
  for (const auto& [arn, name] : cases) EXPECT_EQ(IamRoleNameFromArn(arn), name) << arn;
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
