// validate_cluster of the real tarvex_aws_tool against the local AWS, for
// users and roles with and without the actions a cluster needs.

#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/aws/moto_fixture.h"
#include "testing/base/bounded_wait.h"

namespace {

using tarvex::testing::MotoServer;

// The file lists EC2:RunInstances first: the partial identities lack it.
constexpr char kActions[] = "ec2:RunInstances,cloudformation:CreateStack,s3:CreateBucket";
// The spelling differs in case from kActions, yet identities that hold the actions must match, and
// refusals are expected to name the action in lower case, as ec2:runinstances.
constexpr char kRequired[] =
    R"({"permissions": ["EC2:RunInstances", "cloudformation:CreateStack", "s3:createbucket"],
        "comment": "ignored"})";
// The leading "] " is the end of the glog prefix, so a match proves that the message begins there.
constexpr char kMismatch[] =
    "] The IAM user permissions don't match the permissions needed to create a cluster: ";
constexpr char kMatch[] = "IAM permissions match the permissions needed to create a cluster.";

std::string BuildDir() {
  const char* dir = getenv("TARVEX_BUILD_DIR");
  return dir ? dir : "build";
}

std::string SourceDir() {
  const char* dir = getenv("TARVEX_SOURCE_DIR");
  return dir ? dir : ".";
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search for the expected text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the data is written out before the tool is started; an earlier
// file at the path is replaced.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::trunc);
  out << data;
}

// Either exit_code or signal is set from the wait status; the other keeps its default, so a killed
// run has exit_code -1.
struct Result {
  int exit_code = -1;
  int signal = 0;
  std::string err;
};

// One local AWS and one set of identities serve the whole suite, while each test gets its own
// temporary directory for the parameters, the required actions and the captured output.
// SetUpTestSuite must have filled ids_ before the parameter builders are used.
class ValidateClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite owns the raw pointer until TearDownTestSuite. When it is null, why_ serves as the
    // skip reason in SetUp.
    server_ = MotoServer::Start(&why_).release();
    if (!server_) return;
    // A variable that is set but empty counts as unset.
    const char* python = getenv("TARVEX_MOTO_PYTHON");
    const std::string cmd = std::string(python && *python ? python : "python3") + " '" +
                            SourceDir() + "/testing/aws/iam_fixtures.py' " +
                            server_->info().moto + " " + server_->info().access_key + " " +
                            server_->info().secret_key + " " + kActions;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // The output is read to its end before pclose, so the script cannot block on a full pipe. A
    // nonzero status turns what it printed into the fixture error.
    if (!p || pclose(p) != 0) {
      fixture_error_ = "the IAM fixtures could not be made: " + out;
      return;
    }
    // The output must be one JSON object: a user's entry holds "key" and "secret", a role's entry
    // is the ARN itself, as the parameter builders below read them.
    std::istringstream in(out);
    in >> *ids_;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    // A local AWS without the identities is a fault, not a reason to skip.
    ASSERT_TRUE(fixture_error_.empty()) << fixture_error_;
    // mkdtemp writes the final name into its argument, so this has to be a writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/validate_cluster_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    WriteFile(dir_ + "/required.json", kRequired);
  }
  // Also runs after a skipped or failed SetUp, when dir_ is still empty and there is nothing to
  // remove.
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs validate_cluster with the parameters 'params' (JSON text) and the
  // extra environment 'env'.
  Result Validate(const std::string& params, const std::vector<std::string>& env = {},
                  const std::string& required = "") {
    WriteFile(dir_ + "/params.json", params);
    const std::string program = BuildDir() + "/bin/tarvex_aws_tool";
    // Built before the fork. An empty 'required' selects the file that SetUp wrote; --logtostderr
    // sends the log to the stream captured below.
    const std::vector<std::string> args = {
        program, "validate_cluster", "--tarvex_aws_params_file=" + dir_ + "/params.json",
        "--iam_permissions_file_path=" + (required.empty() ? dir_ + "/required.json" : required),
        "--logtostderr=true"};
    const std::string err_path = dir_ + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
      // Standard error goes to a file rather than a pipe, so the parent can wait for the child
      // without having to drain its output.
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      setenv("AWS_ENDPOINT_URL", server_->info().endpoint.c_str(), 1);
      // Inherited keys are dropped before 'env' is applied. A user case thus relies on its
      // parameters file alone, while a role case gets the keys back from BaseKeys.
      unsetenv("AWS_ACCESS_KEY_ID");
      unsetenv("AWS_SECRET_ACCESS_KEY");
      // putenv keeps the pointer instead of copying. The strings stay alive until execv, and the
      // change is confined to the child.
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and 127 matches neither of the codes the tests expect.
      _exit(127);
    }
    // A run that hangs is killed after a minute and fails the test.
    int status = 0;
    if (!tarvex::testing::ReapOrKill(pid, &status, std::chrono::seconds(60)))
      ADD_FAILURE() << "the tool was still running after 60 s";
    Result r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    // Read only after the child has been reaped, so the file holds all that it wrote.
    r.err = ReadAll(err_path);
    return r;
  }

  // The values are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes. A name that is absent from ids_ gives empty strings.
  static std::string KeyParams(const std::string& who) {
    return R"({"aws_credentials_access_key_id": ")" + (*ids_)[who]["key"].asString() +
           R"(", "aws_credentials_secret_access_key": ")" + (*ids_)[who]["secret"].asString() +
           R"("})";
  }
  // The key ID is real and only the secret is wrong, so the request fails on its signature and not
  // on an unknown key.
  static std::string WrongSecretParams(const std::string& who) {
    return R"({"aws_credentials_access_key_id": ")" + (*ids_)[who]["key"].asString() +
           R"(", "aws_credentials_secret_access_key": "not-the-secret"})";
  }
  static std::string RoleParams(const std::string& who) {
    return R"({"aws_credentials_iam_role_arn": ")" + (*ids_)[who].asString() + R"("})";
  }
  // The test user's keys, from which the role is assumed.
  static std::vector<std::string> BaseKeys() {
    return {"AWS_ACCESS_KEY_ID=" + server_->info().access_key,
            "AWS_SECRET_ACCESS_KEY=" + server_->info().secret_key};
  }

  static MotoServer* server_;
  static std::string why_;
  static std::string fixture_error_;
  static Json::Value* ids_;
  std::string dir_;
};

MotoServer* ValidateClusterTest::server_ = nullptr;
std::string ValidateClusterTest::why_;
std::string ValidateClusterTest::fixture_error_;
Json::Value* ValidateClusterTest::ids_ = new Json::Value;

TEST_F(ValidateClusterTest, IdentitiesWithAndWithoutTheActions) {
  const std::string user_missing =
      "Permission: ec2:runinstances is not provided for the IAM user so cluster cannot be "
      "created.";
  const std::string role_missing =
      "Permission: ec2:runinstances is not provided for the IAM role so cluster cannot be "
      "created.";
  // Built inside the test body because the parameter builders read ids_, which is filled only when
  // the suite is set up.
  struct Case {
    std::string name, params;
    bool role;
    bool pass;
    std::vector<std::string> lines;  // expected in the output
  } cases[] = {
      {"user with every action", KeyParams("full"), false, true,
       {"Progress: Fetched the IAM user name.", "Progress: IAM user does not have administrators as a group.",
        "Progress: Successfully fetched the attached policies information.", kMatch}},
      {"user lacking one action", KeyParams("partial"), false, false,
       {"] " + user_missing + "\n", kMismatch + user_missing + " (kInvalidRequest)\n"}},
      {"member of the administrators group", KeyParams("admin"), false, true,
       {"Progress: Successfully checked if administrator group has AdministratorAccess.", kMatch}},
      {"role through STS with every action", RoleParams("role_full"), true, true,
       {"Progress: Successfully fetched IAM role attached policies.", kMatch}},
      {"role through STS lacking one action", RoleParams("role_partial"), true, false,
       {"] " + role_missing + "\n", kMismatch + role_missing + " (kInvalidRequest)\n"}},
      // A call that fails says so, not that the permissions differ.
      {"user with a wrong secret key", WrongSecretParams("full"), false, false,
       {"] Failed to check the IAM permissions needed to create a cluster: Error fetching IAM "
        "user info. Error: 16 msg: The request signature we calculated does not match the "
        "signature you provided. ..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    Result r = Validate(c.params, c.role ? BaseKeys() : std::vector<std::string>{});
    if (c.pass) {
      EXPECT_EQ(0, r.exit_code) << r.err;
      EXPECT_EQ(0, r.signal);
    } else {
      EXPECT_EQ(1, r.exit_code) << r.err;
      // A refusal has to be an ordinary exit with code 1, not a crash that dumps a stack.
      EXPECT_EQ(r.err.find("stack trace"), std::string::npos) << r.err;
    }
    for (std::string line : c.lines) {
      // "..." ends a line's known start.
      if (line.size() > 3 && line.compare(line.size() - 3, 3, "...") == 0) {
        // The wrong-key text ends in "provided. ...", so it is searched for as "provided. " and
        // whatever follows is left open.
        line.resize(line.size() - 3);
      }
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    }
    if (c.pass) { EXPECT_EQ(r.err.find(kMismatch), std::string::npos); }
    // A role is assumed through STS; a user is found with GetUser.
    const std::string log = server_->RequestLog();
    // Needs a log that covers this case alone: the role cases follow user cases that called
    // GetUser, which would break the next check.
    EXPECT_EQ(c.role, log.find("\"AssumeRole\"") != std::string::npos) << log;
    EXPECT_EQ(!c.role, log.find("\"GetUser\"") != std::string::npos) << log;
    if (getenv("VALIDATE_TEST_VERBOSE")) std::cerr << r.err;
  }
}

TEST_F(ValidateClusterTest, MissingRequiredActionsFileFails) {
  // The directory is newly made for this test, so the name cannot exist in it.
  const std::string missing = dir_ + "/no-such-file.json";
  Result r = Validate(KeyParams("full"), {}, missing);
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(r.err.find("] Unable to read the IAM user permissions template file: " + missing +
                       "\n"),
            std::string::npos)
      << r.err;
  // The administrators group passes without the file.
  r = Validate(KeyParams("admin"), {}, missing);
  EXPECT_EQ(0, r.exit_code) << r.err;
}

TEST_F(ValidateClusterTest, RefusedPolicyReadFailsWithItsError) {
  // The shim refuses the listing of the user's groups.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "ListGroupsForUser"}, "times": 1, "status": 403,
           "headers": {"Content-Type": "text/xml"},
           "body": "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no</Message></Error></ErrorResponse>"}])"));
  Result r = Validate(KeyParams("full"));
  EXPECT_EQ(1, r.exit_code) << r.err;
  // The "no" is the Message of the refused reply, which shows that the service's own text reaches
  // the output. The next check wants the outer step reported as well.
  EXPECT_NE(r.err.find("] Error fetching IAM user groups. Error: 16 msg: no\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("] Failed to fetch the IAM user policy information  with error: 16\n"),
            std::string::npos)
      << r.err;
  ASSERT_TRUE(server_->ClearRules());
}

}  // namespace
