// create_vms and delete_vms of the tarvex_aws_tool program, run as a child
// process against a local AWS with signature checks on.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aws/s3/model/CreateBucketRequest.h"
#include "aws/s3/model/CreateBucketResult.h"
#include "aws/s3/model/HeadObjectRequest.h"
#include "aws/s3/model/HeadObjectResult.h"
#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace fs = std::filesystem;
using testing::ClusterTemplate;

// An unopened file reads as empty, so a run that left no output fails the text checks instead of
// stopping the test program.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string err;
};

// Drives the tool as a child process against the server that the base fixture provides. A test
// builds a stack with MakeCluster, writes the parameters file, calls RunTool and then compares the
// exit status, the output, the instances and the stack's template. MakeCluster has to come before
// CreateVmsMembers, which reads the subnet and group it stored. The templates sent in each run are
// gathered in lint_ and checked once, when the suite ends.
class AwsToolVmsTest : public testing::StackTestFixture {
 protected:
  static void SetUpTestSuite() {
    StackTestFixture::SetUpTestSuite();
    lint_ = new tarvex::testing::TemplateLint;
  }
  static void TearDownTestSuite() {
    // Every template the tool sent must pass cfn-lint; the shim answers
    // ValidateTemplate for some tests, so the service did not check them.
    if (server_) {
      std::string report;
      EXPECT_TRUE(lint_->Lint(&report)) << report;
    }
    // Linting is done before the base teardown, while the fixture is still whole. Deleting a null
    // lint_ does nothing.
    delete lint_;
    lint_ = nullptr;
    StackTestFixture::TearDownTestSuite();
  }

  void SetUp() override {
    StackTestFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here; dir_
    // then stays empty and TearDown removes nothing.
    if (IsSkipped()) return;
    // The process ID and the test name keep the directories of parallel runs and of different
    // tests apart.
    dir_ = fs::temp_directory_path() /
           ("aws_tool_vms_test." + std::to_string(getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "logs");
    fs::create_directories(dir_ / "templates");
  }
  void TearDown() override {
    StackTestFixture::TearDown();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Without TARVEX_BUILD_DIR the path is relative to the working directory, as
  // build/bin/tarvex_aws_tool.
  static std::string Tool() {
    const char* dir = getenv("TARVEX_BUILD_DIR");
    return std::string(dir ? dir : "build") + "/bin/tarvex_aws_tool";
  }

  // The parameters file of the cluster 'name' with 'members' added.
  void WriteParams(const std::string& name, const Json::Value& members) {
    Json::Value p(Json::objectValue);
    p["aws_credentials_access_key_id"] = server_->info().access_key;
    p["aws_credentials_secret_access_key"] = server_->info().secret_key;
    p["tarvex_aws_region"] = kRegion;
    p["tarvex_aws_cluster_name"] = name;
    // Copied last, so a member with the same key as one of the defaults above replaces it.
    for (const std::string& key : members.getMemberNames()) p[key] = members[key];
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool is started.
    std::ofstream(dir_ / "params.json") << Json::writeString(Json::StreamWriterBuilder(), p);
  }

  // Runs the tool with the command word and the test's quick poll intervals.
  Result RunTool(const std::string& command, const std::vector<std::string>& flags = {}) {
    // The two 20 ms intervals shorten the waits between status polls, which keeps a run well
    // inside the one-minute limit below.
    std::vector<std::string> args = {
        Tool(),
        command,
        "--tarvex_aws_params_file=" + (dir_ / "params.json").string(),
        "--tarvex_aws_cloud_formation_templates_dir=" + (dir_ / "templates").string(),
        "--tarvex_aws_stack_status_retry_interval_msecs=20",
        "--pellix_cloud_aws_instance_status_check_interval_msecs=20",
        "--pellix_aws_connector_request_timeout_ms=60000",
    };
    // The test's own flags go after the common ones; gflags takes the last value when a flag is
    // repeated.
    args.insert(args.end(), flags.begin(), flags.end());
    const fs::path err_path = dir_ / "stderr";
    // Taken before the fork, so that Collect looks only at what this run adds to the server's log
    // and not at the requests that built the stack.
    const size_t logged_before = tarvex::testing::TemplateLint::LogSize(*server_);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      // Set only in the child. It keeps the tool's log files in the test's directory, which
      // TearDown removes.
      setenv("GLOG_log_dir", (dir_ / "logs").c_str(), 1);
      std::vector<char*> argv;
      // execv wants pointers to writable strings ended by a null pointer. They point into args,
      // which is not changed after this.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. Exit code 127 fails the tests that want 0 or 1, and _exit
      // avoids running the test program's exit handlers in the child.
      _exit(127);
    }
    // A run that hangs is killed after a minute and fails the test.
    int status = 0;
    if (!tarvex::testing::ReapOrKill(pid, &status, std::chrono::seconds(60)))
      ADD_FAILURE() << "the tool was still running after 60 s";
    Result r;
    // A run ended by a signal leaves exit_code at -1, so tests that accept any failure check for a
    // positive code or a nonzero signal.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.err = ReadAll(err_path);
    std::string why;
    // Done after each run, failed ones included, so that the templates of refused updates are
    // linted too.
    EXPECT_TRUE(lint_->Collect(*server_, logged_before, &why)) << why;
    return r;
  }

  // A stack with the VMs <prefix>VM1 to <prefix>VM<count> at 10.N.0.11 and
  // on in a new VPC 10.N.0.0/16, the last of 'last_type'; the address prefix
  // "10.N.0.".
  std::string MakeCluster(const std::string& name, int vpc,
                          const std::string& last_type = "m5.4xlarge",
                          const std::string& prefix = "c1", int count = 3) {
    const std::string net = "10." + std::to_string(vpc) + ".0.";
    auto [subnet, group] = MakeNetwork(net + "0/16", net + "0/24");
    // Each call overwrites these two, and CreateVmsMembers reads them later. A test that makes a
    // second cluster has to put the first one's values back.
    subnet_ = subnet;
    group_ = group;
    std::vector<testing::FixtureVm> vms;
    // Counts from 1 so that names and addresses agree: c1VM2 is at .12. With a count of 1 the only
    // VM is also the last and takes last_type.
    for (int i = 1; i <= count; ++i) {
      vms.push_back({prefix + "VM" + std::to_string(i), net + std::to_string(10 + i),
                     i == count ? last_type : "m5.4xlarge"});
    }
    CreateStack(name, ClusterTemplate(vms, subnet_, true));
    return net;
  }

  // The members of create_vms for one new VM at 'ip'.
  Json::Value CreateVmsMembers(const std::string& ip, const std::string& bucket) {
    // Uses the subnet and group of the latest MakeCluster call, so 'ip' must lie in that network
    // and be free. The tests use .30, clear of the .11 to .13 of the existing VMs.
    Json::Value p(Json::objectValue);
    p["tarvex_aws_zone"] = "us-east-1a";
    p["tarvex_aws_num_vms"] = 1;
    p["tarvex_aws_vm_ip_addresses"] = ip;
    p["tarvex_aws_vm_type"] = "m5.4xlarge";
    p["tarvex_aws_ami_id"] = "ami-12c6146b";
    p["tarvex_aws_vpn_vpc_id"] = "vpc-unused";
    p["tarvex_aws_vpn_subnet_id"] = subnet_;
    p["tarvex_aws_security_group_id"] = group_;
    p["tarvex_aws_cluster_size"] = "small";
    p["tarvex_aws_vm_prefix"] = "c1";
    p["tarvex_aws_s3_bucket_name"] = bucket;
    return p;
  }

  // The template comes from the source tree and not from the build directory; without
  // TARVEX_SOURCE_DIR it is looked up from the working directory.
  std::vector<std::string> CreateVmsFlags() const {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    return {"--tarvex_aws_src_cloud_formation_template_file_path=" +
            std::string(src ? src : ".") +
            "/pellix/cloud/connectors/aws/templates/cf_template.json"};
  }

  // The service's template validation refuses the generated VMs for
  // warnings only; the shim answers it as for a sound template.
  void AnswerValidation() {
    // Has to be added again after ClearRules. A failed assertion here returns only from this
    // helper, so the calling test goes on.
    ASSERT_TRUE(server_->AddRules(
        R"([{"match": {"action": "ValidateTemplate"}, "status": 200, "headers": {"Content-Type": "text/xml"}, "body": "<ValidateTemplateResponse><ValidateTemplateResult><Description>Tarvex cluster</Description></ValidateTemplateResult></ValidateTemplateResponse>"}])"));
  }

  // Methods and keys of the requests to 'bucket', in order.
  static std::vector<std::string> BucketRequests(const std::string& bucket) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::string> out;
    for (const Json::Value& r : log) {
      const std::string path = r["path"].asString();
      // The slash after the bucket name leaves out requests for the bucket itself, such as its
      // creation, and buckets whose longer name starts the same way.
      if (path.rfind("/" + bucket + "/", 0) == 0) {
        // Skips the name and both slashes: for bucket "b" and path "/b/cf1", substr(3) gives
        // "cf1", and a PUT is listed as "PUT cf1".
        out.push_back(r["method"].asString() + " " + path.substr(bucket.size() + 2));
      }
    }
    return out;
  }

  bool ObjectExists(const std::string& bucket, const std::string& key) {
    Aws::S3::Model::HeadObjectRequest request;
    request.SetBucket(bucket);
    request.SetKey(key);
    // Any failed request counts as absent, not only a reply that the object was not found.
    return s3_->HeadObject(request).IsSuccess();
  }

  static tarvex::testing::TemplateLint* lint_;
  fs::path dir_;
  std::string subnet_;
  std::string group_;
};

tarvex::testing::TemplateLint* AwsToolVmsTest::lint_ = nullptr;

TEST_F(AwsToolVmsTest, DeleteVmsRemovesOneVM) {
  const std::string net = MakeCluster("tool-del-one", 31);
  Json::Value members(Json::objectValue);
  members["tarvex_aws_vm_ip_addresses"] = net + "12";
  WriteParams("tool-del-one", members);
  Result r = RunTool("delete_vms");
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto states = StatesByAddress();
  EXPECT_EQ("running", states[net + "11"]);
  EXPECT_EQ("terminated", states[net + "12"]);
  EXPECT_EQ("running", states[net + "13"]);
  // The instance's state alone is not enough: the network interface also has to be gone from the
  // stack's template.
  EXPECT_FALSE(StackTemplate("tool-del-one")["Resources"].isMember("c1VM2Eth0"));
}

TEST_F(AwsToolVmsTest, DeleteVmsRemovesSeveralWithTheFlag) {
  const std::string net = MakeCluster("tool-del-two", 32);
  Json::Value members(Json::objectValue);
  // The list has a blank after the comma, so this also covers the trimming of addresses: .11 and
  // .13 must both be found.
  members["tarvex_aws_vm_ip_addresses"] = net + "11, " + net + "13";
  WriteParams("tool-del-two", members);
  Result r = RunTool("delete_vms", {"--tarvex_aws_tool_allow_deleting_multiple_vms"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto states = StatesByAddress();
  EXPECT_EQ("terminated", states[net + "11"]);
  EXPECT_EQ("running", states[net + "12"]);
  EXPECT_EQ("terminated", states[net + "13"]);
  // Both VMs have to go in a single stack update, not one update each.
  EXPECT_EQ(1, Count(Actions(), "UpdateStack"));
}

// Refused runs end with a failure and leave the stack as it was.
TEST_F(AwsToolVmsTest, DeleteVmsRefusals) {
  const std::string net = MakeCluster("tool-del-refuse", 33);
  struct Case {
    std::string ips;
    std::string message;  // on standard error
  } cases[] = {
      {net + "11," + net + "12",
       "Multiple VMs can't be deleted at the same time; set "
       "--tarvex_aws_tool_allow_deleting_multiple_vms to delete several in one run."},
      {net + "77", "No VM of the stack: tool-del-refuse has the IP address: " + net + "77"},
  };
  // The template is taken once, before the cases, and compared after both, so a change made by
  // either run would show.
  const Json::Value before = StackTemplate("tool-del-refuse");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ips);
    Json::Value members(Json::objectValue);
    members["tarvex_aws_vm_ip_addresses"] = c.ips;
    WriteParams("tool-del-refuse", members);
    Result r = RunTool("delete_vms");
    // A refused run may end with a positive code or by a signal; the messages below tell the
    // intended refusal from some other failure.
    EXPECT_TRUE(r.exit_code > 0 || r.signal != 0) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Failed to delete VMs")) << r.err;
  }
  EXPECT_EQ(before, StackTemplate("tool-del-refuse"));
  // Equal templates could also result from an update that was rolled back, so the absence of any
  // UpdateStack request is checked separately.
  EXPECT_EQ(0, Count(Actions(), "UpdateStack"));
  EXPECT_EQ("running", StatesByAddress()[net + "12"]);
}

// A stack that holds more than its VMs keeps its only VM.
TEST_F(AwsToolVmsTest, DeleteVmsRefusesTheLastVM) {
  const std::string net = MakeCluster("tool-del-last", 37, "m5.4xlarge", "c1", 1);
  Json::Value members(Json::objectValue);
  members["tarvex_aws_vm_ip_addresses"] = net + "11";
  WriteParams("tool-del-last", members);
  Result r = RunTool("delete_vms");
  EXPECT_TRUE(r.exit_code > 0 || r.signal != 0) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Deleting all the VMs is not supported. Try cluster destroy."))
      << r.err;
  EXPECT_EQ(0, Count(Actions(), "UpdateStack"));
  EXPECT_EQ("running", StatesByAddress()[net + "11"]);
}

// A cluster prefix with "Eth" in it: deleting VM2 leaves VM1 and VM3.
TEST_F(AwsToolVmsTest, DeleteVmsWithEthInThePrefix) {
  // The names become myEthVM1 and myEthVM1Eth0. Cutting a name at its first "Eth" would leave "my"
  // for all three VMs and mix them up.
  const std::string net = MakeCluster("tool-del-eth", 38, "m5.4xlarge", "myEth");
  Json::Value members(Json::objectValue);
  members["tarvex_aws_vm_ip_addresses"] = net + "12";
  WriteParams("tool-del-eth", members);
  Result r = RunTool("delete_vms");
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto states = StatesByAddress();
  EXPECT_EQ("running", states[net + "11"]);
  EXPECT_EQ("terminated", states[net + "12"]);
  EXPECT_EQ("running", states[net + "13"]);
  const Json::Value resources = StackTemplate("tool-del-eth")["Resources"];
  // Both an interface and a VM are looked for among those that stay, since either kind of resource
  // could be dropped by a wrong match on the name.
  EXPECT_TRUE(resources.isMember("myEthVM1Eth0"));
  EXPECT_FALSE(resources.isMember("myEthVM2"));
  EXPECT_TRUE(resources.isMember("myEthVM3"));
}

// One new VM inline, and one through the bucket with the inline limit lowered;
// the bucket is empty afterwards.
// An instance listing the decoders cannot take (a launch time with hours far
// out of range) fails its call, and the tool ends with its failure message.
TEST_F(AwsToolVmsTest, CreateVmsEndsOnAnUnreadableReply) {
  const std::string net = MakeCluster("tool-add-unreadable", 39);
  const std::string bucket = "tool-add-unreadable-templates";
  Aws::S3::Model::CreateBucketRequest made;
  made.SetBucket(bucket);
  ASSERT_TRUE(s3_->CreateBucket(made).IsSuccess());
  AnswerValidation();
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeInstances"}, "status": 200, "headers": {"Content-Type": "text/xml"}, "body": "<DescribeInstancesResponse><reservationSet><item><instancesSet><item><instanceId>i-1</instanceId><launchTime>Tue, 01 Jan 2019 1070000:00:00 GMT</launchTime></item></instancesSet></item></reservationSet></DescribeInstancesResponse>"}])"));
  // The parameters are otherwise those of a valid run, so the failure can be put down to the
  // instance listing.
  WriteParams("tool-add-unreadable", CreateVmsMembers(net + "30", bucket));
  Result r = RunTool("create_vms", CreateVmsFlags());
  EXPECT_TRUE(r.exit_code > 0 || r.signal != 0) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("The response holds a value its field cannot take: a date that does not "
                       "read: Tue, 01 Jan 2019 1070000:00:00 GMT"))
      << r.err;
  // The unreadable listing has to stop the run before it touches the stack.
  EXPECT_EQ(0, Count(Actions(), "UpdateStack"));
}

TEST_F(AwsToolVmsTest, CreateVmsAddsAVM) {
  struct Case {
    std::string stack;
    int vpc;
    std::vector<std::string> flags;
    bool via_bucket;
    bool twin = false;  // another VPC holds a cluster at the same addresses
  } cases[] = {
      {"tool-add-inline", 34, {}, false},
      {"tool-add-s3", 35, {"--tarvex_aws_max_size_bytes_of_cf_template_inline=1000"}, true},
      {"tool-add-twin", 37, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    // Drops the previous case's ValidateTemplate rule before the next stack is built;
    // AnswerValidation adds it again below.
    ASSERT_TRUE(server_->ClearRules());
    const std::string net = MakeCluster(c.stack, c.vpc);
    if (c.twin) {
      // The twin is built second and overwrites subnet_ and group_. Without putting them back, the
      // tool would be given the twin's subnet and group with the first stack's name.
      const std::string subnet = subnet_, group = group_;
      MakeCluster(c.stack + "-twin", c.vpc);
      subnet_ = subnet;
      group_ = group;
    }
    const std::string bucket = c.stack + "-templates";
    Aws::S3::Model::CreateBucketRequest made;
    made.SetBucket(bucket);
    ASSERT_TRUE(s3_->CreateBucket(made).IsSuccess());
    // Called once the stacks exist, so their creation does not meet the canned validation reply.
    AnswerValidation();
    WriteParams(c.stack, CreateVmsMembers(net + "30", bucket));
    std::vector<std::string> flags = CreateVmsFlags();
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    Result r = RunTool("create_vms", flags);
    ASSERT_EQ(0, r.exit_code) << r.err;

    auto states = StatesByAddress();
    EXPECT_EQ("running", states[net + "30"]);
    EXPECT_EQ("running", states[net + "11"]);
    const Json::Value t = StackTemplate(c.stack);
    // MakeCluster numbered its VMs 1 to 3, so the new one is expected as number 4, with VM1 left
    // in place.
    EXPECT_TRUE(t["Resources"].isMember("c1VM4Eth0"));
    EXPECT_TRUE(t["Resources"].isMember("c1VM1Eth0"));
    const std::vector<std::string> requests = BucketRequests(bucket);
    if (!c.via_bucket) {
      // An inline template must not touch the bucket at all, even though the parameters name one.
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(2u, requests.size());
    // Drops the four characters of "PUT ". The next check puts them back, so a first request with
    // another method fails there.
    const std::string key = requests[0].substr(4);
    EXPECT_EQ("PUT " + key, requests[0]);
    // Exactly two requests with the same key show that the staged template is removed once it has
    // been used.
    EXPECT_EQ("DELETE " + key, requests[1]);
    EXPECT_FALSE(ObjectExists(bucket, key));
  }
}

// Trailing newlines are ignored: in "a\nbc\n" the last other character is at 3 and the newline
// before it at 1, so the result is the two characters from 2, "bc". With no earlier newline begin
// + 1 wraps to 0 and the whole text is kept. Text that is empty or only newlines gives "".
std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin + 1));
}

// A template staged in the bucket that fails on the way: the run fails, its
// last line keeps the first cause, and an object left behind is named with
// the command that removes it.
TEST_F(AwsToolVmsTest, CreateVmsStagedTemplateFailures) {
  // The key prefix limits the rule to the staged template, so other requests to the bucket are
  // answered normally.
  const std::string kDeleteRefused =
      R"({"match": {"method": "DELETE", "path_prefix": "/BUCKET/cftemplate"}, "status": 403, )"
      R"("headers": {"Content-Type": "application/xml"}, )"
      R"("body": "<Error><Code>AccessDenied</Code><Message>denied</Message></Error>"})";
  // Only the answer is lost, so the tool cannot tell whether the object was stored. It is
  // therefore expected to send a DELETE even after a failed upload.
  const std::string kUploadLost =
      R"({"match": {"method": "PUT", "path_prefix": "/BUCKET/cftemplate"}, "drop_answer": true})";
  const std::string kUpdateRefused =
      R"({"match": {"action": "UpdateStack"}, "status": 400, "headers": {"Content-Type": "text/xml"}, )"
      R"("body": "<ErrorResponse><Error><Type>Sender</Type><Code>ValidationError</Code>)"
      R"(<Message>update refused here</Message></Error></ErrorResponse>"})";
  // The cases differ in where the run breaks: at the cleanup after a successful update, at the
  // upload, at both, or at the update and then the cleanup. "stays" goes with an upload that was
  // answered, "may stay" with one whose answer was lost.
  struct Case {
    std::string stack;
    int vpc;
    std::vector<std::string> rules;  // BUCKET stands for the stack's bucket
    std::string last_line;           // a text the last line holds
    std::string left;                // "stays", "may stay" or "" when the object goes
    bool added;                      // the new VM is in the stack
  } cases[] = {
      {"tool-stg-left", 40, {kDeleteRefused}, "The VMs were added to the stack: tool-stg-left. ",
       "stays", true},
      {"tool-stg-lost", 41, {kUploadLost}, "Failed to create VMs: ", "", false},
      {"tool-stg-lostleft", 42, {kUploadLost, kDeleteRefused}, "Failed to create VMs: ",
       "may stay", false},
      {"tool-stg-update", 43, {kUpdateRefused, kDeleteRefused}, "update refused here", "stays",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    ASSERT_TRUE(server_->ClearRules());
    const std::string net = MakeCluster(c.stack, c.vpc);
    const std::string bucket = c.stack + "-templates";
    Aws::S3::Model::CreateBucketRequest made;
    made.SetBucket(bucket);
    ASSERT_TRUE(s3_->CreateBucket(made).IsSuccess());
    AnswerValidation();
    std::string rules = "[";
    // Taken by value, as the placeholder is replaced in the copy and the rule text is shared
    // between cases.
    for (std::string rule : c.rules) {
      // Ends because the bucket names are lower case and so never bring "BUCKET" back.
      // "/BUCKET/cftemplate" becomes "/tool-stg-left-templates/cftemplate" in the first case.
      for (size_t at; (at = rule.find("BUCKET")) != std::string::npos;) {
        rule.replace(at, 6, bucket);
      }
      // The text starts as "[", of size 1, so the first rule gets no comma and each later one is
      // preceded by ", ".
      rules += (rules.size() > 1 ? ", " : "") + rule;
    }
    ASSERT_TRUE(server_->AddRules(rules + "]"));
    WriteParams(c.stack, CreateVmsMembers(net + "30", bucket));
    std::vector<std::string> flags = CreateVmsFlags();
    // The low inline limit forces the template through the bucket, without which none of the
    // upload and cleanup rules would come into play.
    flags.push_back("--tarvex_aws_max_size_bytes_of_cf_template_inline=1000");
    Result r = RunTool("create_vms", flags);
    // Even the case whose VMs were added must fail, because an object was left behind.
    EXPECT_EQ(1, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, LastLine(r.err).find(c.last_line)) << r.err;

    const std::vector<std::string> requests = BucketRequests(bucket);
    // A lower bound, since a request that fails may be sent again. It also has to stop the test
    // here, as requests[0] is read next.
    ASSERT_LE(2u, requests.size());
    const std::string key = requests[0].substr(4);
    // Cleanup comes last and uses the key of the upload, whether or not it is then refused.
    EXPECT_EQ("DELETE " + key, requests.back());
    EXPECT_EQ(!c.left.empty(), ObjectExists(bucket, key));
    // Key, state and bucket are put into the whole sentence, so the removal command is checked to
    // name the very object the test finds in the bucket.
    const std::string named = "The template object " + key + " " + c.left + " in the S3 bucket " +
                              bucket + "; destroy_cluster does not delete it: delete it in S3 " +
                              "(aws s3 rm s3://" + bucket + "/" + key + ")";
    EXPECT_EQ(!c.left.empty(), r.err.find(named) != std::string::npos) << r.err;
    // Tells a failed cleanup after a completed update, where the new VM stays, from the runs that
    // never changed the stack.
    EXPECT_EQ(c.added, StackTemplate(c.stack)["Resources"].isMember("c1VM4Eth0"));
  }
}

TEST_F(AwsToolVmsTest, CreateVmsRefusesANodeOfAnotherType) {
  // Only the third VM is a c4.8xlarge; the first two have the requested type. The mismatch is
  // found only if the check goes past them.
  const std::string net = MakeCluster("tool-add-type", 36, "c4.8xlarge");
  AnswerValidation();
  // The bucket is not created, since the run has to be refused before a template is staged.
  WriteParams("tool-add-type", CreateVmsMembers(net + "30", "unused-bucket"));
  Result r = RunTool("create_vms", CreateVmsFlags());
  EXPECT_TRUE(r.exit_code > 0 || r.signal != 0) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Node instance type m5.4xlarge does not match with the existing instance "
                       "type c4.8xlarge of the cluster."))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Failed to create VMs")) << r.err;
  EXPECT_EQ(0, Count(Actions(), "UpdateStack"));
  // Looks for the address itself and not a state, so an instance that was started and then
  // terminated would also fail the test if it is still listed.
  EXPECT_EQ(0u, StatesByAddress().count(net + "30"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
