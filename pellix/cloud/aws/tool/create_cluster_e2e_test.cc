// create_cluster of the real tarvex_aws_tool against a local AWS (moto behind
// the shim, signature checks on), with recording stand-ins for the cluster
// creator and for ping. States moto cannot reach (a rolled-back stack, failed
// invocations) come from shim answers; the tool is never changed for a test.
//
// The rows are split into groups, one test binary per group, each with its
// own local AWS, so that the groups run side by side.

#include <dirent.h>
#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/aws/moto_fixture.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"

#ifndef ROW_GROUP
// Selects the rows that are compiled into the table of the Rows test: 0 takes the first block and
// also the three tests after Rows, 1 the xlarge and nextGen rows, and any other value the #else
// block. A build that does not define it gets group 0.
#define ROW_GROUP 0
#endif

namespace {

using tarvex::testing::MotoServer;

constexpr char kRegion[] = "us-east-1";
constexpr char kZone[] = "us-east-1a";
constexpr char kBucket[] = "cluster-bucket";
// Holds a space, a dollar sign, a single quote and a double quote, so that a password passed
// through a shell without proper quoting comes out changed. The checks look for the whole of it in
// the logs and for its first piece, "pa ss", in the creator's command line.
constexpr char kPassword[] = "pa ss$word'\"x";

// An empty variable counts as unset, so PATH="" yields the fallback and not an empty search path.
std::string Env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

// A file that cannot be opened reads as an empty string, with no error, so callers that must tell
// the two apart check with access() first. NUL bytes are kept, which the NUL-separated records
// need.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary and closes at the end of its statement, so the data is complete before
// chmod and before anyone runs the file; a script still open for writing could not be executed.
// The explicit chmod makes the final mode independent of the umask.
void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  std::ofstream(path, std::ios::trunc) << data;
  chmod(path.c_str(), mode);
}

// Malformed text is recorded as a test failure but does not stop the caller, which goes on with
// whatever value is in v. Expect follow-up failures after such a message and read the first one.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder b;
  std::string errors;
  if (!Json::parseFromStream(b, in, &v, &errors)) ADD_FAILURE() << errors << ": " << text;
  return v;
}

// Without indentation the writer puts the whole value on one line.
std::string ToText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// The default of -1 stays when the program did not exit by itself. It matches neither 0 nor 1, the
// two codes the tests expect, so a killed run cannot pass for a success or for an orderly failure.
struct Child {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out, err;
};

// Runs one program to its end and returns its exit code and output. Output goes to files in 'dir'
// and not through pipes, so a chatty program cannot block on a full pipe while the parent waits.
// Each run overwrites run.out and run.err, so two runs must not share a directory at the same
// time. argv[0] must be a path, since execv does not search PATH.
Child RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& dir) {
  const std::string out_path = dir + "/run.out", err_path = dir + "/run.err";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // The child keeps the environment of the test and these entries are added to it or replace
    // entries of the same name. putenv keeps the pointer it gets and wants a writable string,
    // hence the copies; they last until execv replaces the process.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv returns only when it fails. _exit then ends the child without running the exit
    // handlers or flushing the buffers it inherited from the test process, and 127, the shell's
    // code for a command not found, fails the caller's check.
    execv(args[0], args.data());
    _exit(127);
  }
  // A hung run is killed; its row then fails on the exit code.
  int status = 0;
  tarvex::testing::ReapOrKill(pid, &status, std::chrono::seconds(120));
  Child c;
  if (WIFEXITED(status)) c.exit_code = WEXITSTATUS(status);
  c.out = ReadAll(out_path);
  c.err = ReadAll(err_path);
  return c;
}

// NUL-separated argument lists, one file per call.
std::vector<std::vector<std::string>> Calls(const std::string& dir, const std::string& prefix) {
  // Reads <prefix>.1, <prefix>.2 and so on until a number is absent, so the result is empty when
  // the program never ran. Side files such as creator.1.password are not taken for calls, because
  // only a bare number may follow the prefix.
  std::vector<std::vector<std::string>> calls;
  for (int i = 1;; ++i) {
    const std::string path = dir + "/" + prefix + "." + std::to_string(i);
    if (access(path.c_str(), F_OK) != 0) break;
    const std::string data = ReadAll(path);
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a NUL, the last one too. For "a\0bc\0" the first find gives 1 and
    // pushes "a", start becomes 2, the next find gives 4 and pushes "bc", and the search from 5
    // ends the loop. An empty argument is kept as an empty string; text after the last NUL would
    // be dropped.
    for (size_t p = data.find('\0'); p != std::string::npos; p = data.find('\0', start)) {
      args.push_back(data.substr(start, p - start));
      start = p + 1;
    }
    calls.push_back(args);
  }
  return calls;
}

// A recording stand-in: writes its arguments to <dir>/<name>.<n>, its own
// command line as /proc shows it to <dir>/<name>.<n>.cmdline, its
// environment to <dir>/<name>.<n>.environ and the password variable of it to
// <dir>/<name>.<n>.password, prints <dir>/<name>.say, and exits with the
// number in <dir>/<name>.exit (0 without the file). The paths are written into the script: the tool
// hands its children only what they need of its environment.
std::string StandIn(const std::string& dir, const std::string& name) {
  // The opening quote is deliberately left without its partner: each use below appends a suffix
  // and the closing quote, giving for example "<dir>/creator.$n.cmdline". The double quotes let
  // the shell expand $n and still keep the path one word.
  const std::string out = "\"" + dir + "/" + name + ".$n";
  // The call number is the first n without an argument file, so calls are numbered 1, 2, 3 without
  // gaps, as Calls expects. The argument list starts with $0, the path the script was started by.
  // A missing .say file prints nothing, and a missing .exit file leaves code empty, which
  // ${code:-0} turns into 0.
  return "#!/bin/sh\n"
         "n=1; while [ -e \"" + dir + "/" + name + ".$n\" ]; do n=$((n+1)); done\n"
         "cat /proc/$$/cmdline > " + out + ".cmdline\"\n"
         "cat /proc/$$/environ > " + out + ".environ\"\n"
         "printf '%s' \"$TARVEX_CLUSTER_PASSWORD\" > " + out + ".password\"\n"
         "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > " + out + "\"\n"
         "cat \"" + dir + "/" + name + ".say\" 2>/dev/null\n"
         "code=$(cat \"" + dir + "/" + name + ".exit\" 2>/dev/null)\n"
         "exit \"${code:-0}\"\n";
}

// Planted in the tool's environment; no child may see them.
const char* const kToolOnlyEnvironment[] = {"AWS_SECRET_ACCESS_KEY=planted-env-secret",
                                            "AWS_SESSION_TOKEN=planted-env-token"};

// One create_cluster run and what is expected of it. The table fills rows by position, so the
// order of the fields is part of every row: a new field belongs at the end, with a default, or
// existing rows would put their values into the wrong members.
struct Row {
  std::string name;
  std::string cluster;      // stack name
  std::string size;         // cluster size
  // Comma-separated. Params counts the commas to get the number of VMs, so a row does not state
  // that number itself.
  std::string ips;          // tarvex_aws_vm_ip_addresses
  std::vector<std::string> flags;
  // CREATOR_EXIT=n, PING_EXIT=n: the stand-ins' exit status; CREATOR_SAY=text
  // what the creator prints.
  std::vector<std::string> env;
  // One or more JSON objects separated by commas, without the enclosing brackets; RunRow joins
  // them with the ValidateTemplate answer and adds the brackets.
  std::string rules;        // shim rules beyond the ValidateTemplate answer
  bool validate_ok = true;  // the shim answers ValidateTemplate with success
  bool ok = true;           // exit 0, else exit 1 with "Failed to create the cluster: ..." last
  std::vector<std::string> log_lines;  // each must be in the logs
  // Repeated sends count as well: a command that fails twice and then succeeds is three requests,
  // as in the nextGen row with FailedInvocation(2).
  int sends = 0;            // SendCommand requests
  // Runs after the shared checks of RunRow, when child_, logs_, the request log and the record
  // directory still describe this run. May be null when the shared checks are enough.
  std::function<void(const Row&)> check;
  std::function<void(Json::Value*)> edit = nullptr;  // changes to the parameters file
  std::string endpoint;     // AWS_ENDPOINT_URL when not the local AWS
  std::string last_line;    // the end of the last line of a failed run, when given
};

// The last line of 'text' (without its line end).
std::string LastLine(const std::string& text) {
  // For "a\nb\n" the trailing line end moves end from 4 to 3, the search back from index 2 finds
  // the line end at 1, and the result is the one character at index 2, "b". Text without any line
  // end comes back whole, and empty text gives an empty string.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

// Fixture around one local AWS per test suite. The server, the network made by the setup script
// and the template linter are shared by all tests of the binary, while each test gets its own
// directory with the fake programs, their records, the templates and the logs. What a run creates
// in the local AWS stays there for the runs after it, so cluster names and the order of rows
// matter.
class CreateClusterEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite owns the server through a raw pointer, which TearDownTestSuite deletes. When it
    // cannot start, server_ stays null and SetUp skips each test with why_ as the reason.
    server_ = MotoServer::Start(&why_).release();
    if (!server_) return;
    const auto& i = server_->info();
    Child setup;
    {
      // This directory lives only as long as the setup run. RunProgram has already copied both
      // output files into the result, which is declared outside the braces so that it outlives
      // them.
      tarvex::testing::ScopedTempDir scratch("create_cluster_e2e_setup");
      setup = RunProgram({Python(), Script(), i.moto, i.access_key, i.secret_key, "setup",
                          kRegion, kZone, "10.0.0.0/24", kBucket},
                         {}, scratch.path());
    }
    // A failed setup leaves net_ null, and SetUp then fails on it, whereas a server that did not
    // start only skips the tests. lint_ stays null too, so the teardown has no templates to check
    // and passes over that step.
    if (setup.exit_code != 0) {
      why_ = "setup failed: " + setup.err;
      return;
    }
    // The script prints a JSON object; Params reads the ids of the image, VPC, subnet and security
    // group and the bucket name from it.
    net_ = Parse(setup.out);
    lint_ = new tarvex::testing::TemplateLint;
  }
  static void TearDownTestSuite() {
    // Every template the tool sent must pass cfn-lint: the shim answers
    // ValidateTemplate itself, so no one else looked at them.
    if (server_ && lint_) {
      // Linting waits until here so that it covers the templates which every RunRow call has
      // collected, in a single pass. A violation therefore fails the suite and not the row that
      // sent the template.
      std::string report;
      EXPECT_TRUE(lint_->Lint(&report)) << report;
    }
    delete lint_;
    lint_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  // Turns a bare program name into a path, because RunProgram does not search PATH. The first
  // directory with an executable of that name wins and empty entries are skipped. When nothing
  // matches, the bare name is returned, execv most likely fails on it, and the run ends with 127.
  static std::string Python() {
    std::string py = Env("TARVEX_MOTO_PYTHON", "python3");
    if (py.find('/') != std::string::npos) return py;
    std::stringstream dirs(Env("PATH", ""));
    std::string d;
    while (std::getline(dirs, d, ':')) {
      if (!d.empty() && access((d + "/" + py).c_str(), X_OK) == 0) return d + "/" + py;
    }
    return py;
  }
  // Helper script that works on the local AWS directly and not through the tool. It is called in
  // three ways: "setup" makes the network and bucket, "inspect" describes a stack, and "left"
  // lists what of an inspected stack still exists. Each prints JSON on its standard output.
  static std::string Script() {
    return Env("TARVEX_SOURCE_DIR", ".") + std::string("/testing/aws/cluster_env.py");
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    // An assertion here keeps the test body from running, so the tests may index net_ without
    // checking it again.
    ASSERT_TRUE(net_.isObject()) << why_;
    scratch_ = std::make_unique<tarvex::testing::ScopedTempDir>("create_cluster_e2e");
    dir_ = scratch_->path();
    // The tool is pointed at /logs and /templates, and the fake programs write into /record
    // without creating it, so these must exist before the first run.
    for (const char* sub : {"/logs", "/templates", "/bin", "/record"}) {
      mkdir((dir_ + sub).c_str(), 0700);
    }
    // The names must match the creator and ping flags that RunRow passes. RunRow puts this bin
    // directory first on PATH, so the tool finds these scripts by name alone.
    WriteFile(dir_ + "/bin/fake_creator", StandIn(dir_ + "/record", "creator"), 0755);
    WriteFile(dir_ + "/bin/fake_ping", StandIn(dir_ + "/record", "ping"), 0755);
  }
  void TearDown() override { scratch_.reset(); }

  // Builds the parameters file for a row with values that agree with the network of the setup
  // script. A row that needs a wrong or additional value changes the result through its edit
  // function.
  Json::Value Params(const Row& row) {
    Json::Value p;
    p["aws_credentials_access_key_id"] = server_->info().access_key;
    p["aws_credentials_secret_access_key"] = server_->info().secret_key;
    p["tarvex_aws_region"] = kRegion;
    p["tarvex_aws_zone"] = kZone;
    p["tarvex_aws_cluster_name"] = row.cluster;
    p["tarvex_aws_cluster_size"] = row.size;
    p["tarvex_aws_vm_ip_addresses"] = row.ips;
    int n = 1;
    for (char c : row.ips) n += c == ',';
    p["tarvex_aws_num_vms"] = n;
    p["tarvex_aws_vm_type"] = "m5.4xlarge";
    p["tarvex_aws_ami_id"] = net_["image"];
    p["tarvex_aws_vpn_vpc_id"] = net_["vpc"];
    p["tarvex_aws_vpn_subnet_id"] = net_["subnet"];
    p["tarvex_aws_security_group_id"] = net_["security_group"];
    // CheckStack builds the resource names it looks up from this prefix, such as "tvVM1" and
    // "tvVM1SSD1".
    p["tarvex_aws_vm_prefix"] = "tv";
    p["tarvex_aws_s3_bucket_name"] = net_["bucket"];
    p["tarvex_aws_host_name"] = "tv.corp.example";
    p["tarvex_aws_domain_name"] = "corp.example";
    p["tarvex_aws_dns_server"] = "10.0.0.2";
    p["tarvex_aws_ntp_servers"] = "10.0.0.3";
    Json::Value tag;
    tag["key"] = "team";
    tag["value"] = "storage";
    p["tarvex_aws_tags"].append(tag);
    // Only these sizes get an external target, encryption and a permission boundary. CreatorArgs
    // mirrors this with -enable_encryption=false for "large" alone, and the expected vault command
    // repeats the target's values, so the three places have to change together.
    if (row.size == "xlarge" || row.size == "nextGen") {
      Json::Value target;
      target["access_key_id"] = "AKIDTARGET";
      target["secret_access_key"] = "TARGET/SECRET+KEY";
      target["region_name"] = "us-west-2";
      target["bucket_name"] = "target-bucket";
      target["tier_type"] = "Amazon-S3-standard";
      p["tarvex_aws_external_target"].append(target);
      p["tarvex_aws_enable_cluster_encryption"] = true;
      p["tarvex_aws_permission_boundary_arn"] =
          "arn:aws:iam::" + server_->info().account_id + ":policy/boundary";
    }
    return p;
  }

  // Runs create_cluster for the row and checks what every row shares.
  void RunRow(const Row& row) {
    SCOPED_TRACE(row.name);
    // Remembered so that the end of the run can tell whether this row added a failure; earlier
    // rows of the same test may have added theirs already.
    const int parts_before = ResultParts();
    // Each row's checks read its own logs only.
    std::system(("rm -f '" + dir_ + "/logs/'*").c_str());
    // Rules of the row before would go on answering. An ASSERT that fails in here leaves only
    // RunRow, so the remaining rows still run. The counts of requests are meant per run: the
    // second row expects no CreateStack although the first one sent one.
    ASSERT_TRUE(server_->ClearRules());
    std::string rules = row.rules;
    // The answer carries no "times", so it serves each ValidateTemplate request of the run. Rows
    // that script a failing validation switch it off, since two rules would otherwise match the
    // same action.
    if (row.validate_ok) {
      const std::string ok =
          R"({"match": {"action": "ValidateTemplate"}, "status": 200, "headers": )"
          R"({"Content-Type": "text/xml"}, "body": "<ValidateTemplateResponse><ValidateTemplateResult>)"
          R"(<Parameters/></ValidateTemplateResult></ValidateTemplateResponse>"})";
      rules = rules.empty() ? ok : rules + "," + ok;
    }
    // The braces keep the if/else hidden in the ASSERT macro apart from the outer if. Rows without
    // any rule add none.
    if (!rules.empty()) { ASSERT_TRUE(server_->AddRules("[" + rules + "]")); }
    Json::Value params = Params(row);
    // The edit has to come before the file is written. The edited value is also used further down,
    // where the deletion protection in it decides which message a failed run must print.
    if (row.edit) row.edit(&params);
    WriteFile(dir_ + "/params.json", ToText(params));
    const std::string src = Env("TARVEX_SOURCE_DIR", ".");
    // The flags that all rows share. The retry and poll intervals are cut to between 1 and 50
    // milliseconds so that waiting and retrying rows finish quickly. The creator and ping are
    // given as bare names on purpose: the tool has to find them on PATH.
    std::vector<std::string> argv = {
        Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"),
        "create_cluster",
        "--tarvex_aws_params_file=" + dir_ + "/params.json",
        "--tarvex_aws_src_cloud_formation_template_file_path=" + src +
            "/pellix/cloud/connectors/aws/templates/cf_template.json",
        "--tarvex_aws_cloud_formation_templates_dir=" + dir_ + "/templates",
        "--tarvex_aws_cloud_cluster_creator_bin_path=fake_creator",
        "--tarvex_aws_ping_path=fake_ping",
        "--cluster_password=" + std::string(kPassword),
        "--tarvex_aws_test_mode",
        "--tarvex_aws_stack_status_retry_interval_msecs=50",
        "--pellix_cloud_aws_instance_status_check_interval_msecs=50",
        "--tarvex_aws_ssm_poll_interval_msecs=20",
        "--tarvex_aws_send_ssm_command_retry_delay_msecs=20",
        "--aws_connector_min_retry_interval_msecs=1",
        "--aws_connector_retry_interval_msecs=1",
        "--pellix_aws_connector_request_timeout_ms=60000",
        "--log_dir=" + dir_ + "/logs",
    };
    // Row flags go last because several rows repeat a flag from above with another value, such as
    // the creator's path, and the later one has to win.
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    // These entries come on top of the inherited environment. The original PATH stays behind the
    // bin directory, since the fake programs call cat and the tool may need system programs.
    std::vector<std::string> env = {
        "AWS_ENDPOINT_URL=" + (row.endpoint.empty() ? server_->info().endpoint : row.endpoint),
        "PATH=" + dir_ + "/bin:" + Env("PATH", "/usr/bin:/bin"),
        "GLOG_log_dir=" + dir_ + "/logs",
    };
    // Planted so that there is something to leak: CheckChildEnvironments fails on any variable
    // starting with AWS_ in a child, which covers the endpoint variable above as well.
    env.insert(env.end(), std::begin(kToolOnlyEnvironment), std::end(kToolOnlyEnvironment));
    for (const auto& e : row.env) {
      for (const char* who : {"CREATOR", "PING"}) {
        for (const char* what : {"EXIT", "SAY"}) {
          // These entries never reach the tool's environment; they become files the fake programs
          // read. "CREATOR_EXIT=13" matches the key "CREATOR_EXIT=", so "13" is written to
          // record/creator.exit, and the script of that name exits with 13. An entry that matches
          // none of the four keys has no effect.
          const std::string key = std::string(who) + "_" + what + "=";
          if (e.rfind(key, 0) != 0) continue;
          std::string file = std::string(who) + "." + what;
          for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          WriteFile(dir_ + "/record/" + file, e.substr(key.size()));
        }
      }
    }
    child_ = RunProgram(argv, env, dir_);
    CheckChildEnvironments();
    // Joins standard error and the log files, so an expected line may appear in either, and the
    // search for leaked passwords and keys covers both.
    logs_ = child_.err + AllLogs();
    std::string why;
    // Taken after each run, while the server still holds this run's requests; TearDownTestSuite
    // lints the whole collection.
    EXPECT_TRUE(lint_->Collect(*server_, 0, &why)) << why;

    if (row.ok) {
      EXPECT_EQ(0, child_.exit_code) << child_.err;
    } else {
      // A failure is no crash: one last line with the cause, exit status 1.
      EXPECT_EQ(1, child_.exit_code);
      const std::string last = LastLine(child_.err);
      // The "] " in front closes the prefix of a log line, so the text must be the start of the
      // message and not something quoted inside it.
      EXPECT_NE(std::string::npos, last.find("] Failed to create the cluster: ")) << last;
      if (!row.last_line.empty()) {
        // Compares only the end of the line, because the log prefix in front varies. Taking the
        // smaller length keeps the subtraction from wrapping when the line is shorter than
        // expected; the comparison then fails and shows the line.
        const size_t n = std::min(last.size(), row.last_line.size());
        EXPECT_EQ(row.last_line, last.substr(last.size() - n)) << last;
      }
      EXPECT_EQ(std::string::npos, child_.err.find("stack trace")) << child_.err;
      // A stack made before the failure is named on the terminal as left
      // behind (no row's CreateStack fails); without one, nothing is.
      const std::string stays =
          "] The CloudFormation stack " + row.cluster + " stays in the region " + kRegion +
          " with the resources it made; " +
          (params["aws_instance_deletion_protection"].asBool()
               ? "its instances have termination protection (\"aws_instance_deletion_protection\"): "
                 "turn it off on each (aws ec2 modify-instance-attribute "
                 "--no-disable-api-termination), then "
               : "") +
          "destroy_cluster removes them\n";
      // Whether a stack was left is judged by the request the shim saw and not by what the tool
      // claims. In the expected text, a parameters file without the protection key reads as false,
      // so only the row that sets it has to show the advice on termination protection.
      if (Count("CreateStack") > 0) {
        EXPECT_NE(std::string::npos, child_.err.find(stays)) << child_.err;
      } else {
        EXPECT_EQ(std::string::npos, child_.err.find("stays in the region")) << child_.err;
      }
    }
    for (const auto& line : row.log_lines) {
      EXPECT_NE(std::string::npos, logs_.find(line)) << line << "\n" << child_.err;
    }
    // Finds the password only in its exact form; a quoted or escaped copy would have to be looked
    // for separately.
    EXPECT_EQ(std::string::npos, logs_.find(kPassword)) << "the password reached a log";
    EXPECT_EQ(std::string::npos, logs_.find("TARGET/SECRET+KEY")) << "the key reached a log";
    EXPECT_EQ(row.sends, static_cast<int>(SentCommands().size()));
    if (row.check) row.check(row);
    // Comes after the row's own check so that its failures count as well. The report is itself a
    // failure, which is harmless here because it is only added to a row that already failed.
    if (ResultParts() != parts_before) ReportRun();
  }

  // The stand-ins got what they need of the tool's environment, and not its
  // AWS secrets.
  void CheckChildEnvironments() {
    for (const char* who : {"creator", "ping"}) {
      // The records are numbered from 1 without gaps, so the first absent file ends the loop. A
      // program that did not run in this row is passed over without a failure; whether it had to
      // run is left to the row's check.
      for (int i = 1;; ++i) {
        const std::string path = dir_ + "/record/" + who + "." + std::to_string(i) + ".environ";
        if (access(path.c_str(), F_OK) != 0) break;
        std::vector<std::string> entries;
        std::stringstream in(ReadAll(path));
        // /proc gives the environment as NUL-separated entries, which getline splits with NUL as
        // its delimiter.
        for (std::string e; std::getline(in, e, '\0');) entries.push_back(e);
        bool has_path = false;
        for (const auto& e : entries) {
          // rfind with position 0 can only match at the very start, so it returns 0 exactly when
          // the entry begins with "AWS_". A variable that merely contains the text is accepted.
          EXPECT_NE(0u, e.rfind("AWS_", 0)) << who << " got " << e;
          // PATH is required because the scripts could not be relied on to find cat without it. It
          // also shows that the environment was filtered and not simply emptied.
          has_path = has_path || e.rfind("PATH=", 0) == 0;
        }
        EXPECT_TRUE(has_path) << who;
      }
    }
  }

  // Expectations that hold record no part, so a higher count after a run means that something
  // failed in it. Works only while a test is running, since there is no current test otherwise.
  static int ResultParts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  // What a failed row did: the requests the shim saw and the end of the
  // tool's logs.
  void ReportRun() {
    std::string calls;
    // Query-style requests are told apart by their action and JSON-style ones by their target. A
    // field that an entry lacks reads as an empty string, so printing both in a row is enough.
    for (const auto& e : ShimLog()) {
      calls += e["method"].asString() + " " + e["path"].asString() + " " + e["action"].asString() +
               e["target"].asString() + "\n";
    }
    // Only the last 20000 bytes are shown, where the cause of a failure usually stands. Shorter
    // logs are taken whole, which also avoids a negative offset.
    const size_t keep = 20000;
    const std::string tail = logs_.size() > keep ? logs_.substr(logs_.size() - keep) : logs_;
    ADD_FAILURE() << "exit code " << child_.exit_code << "; requests:\n" << calls
                  << "end of the logs:\n" << tail;
  }

  std::string AllLogs() {
    std::string all;
    DIR* d = opendir((dir_ + "/logs").c_str());
    if (!d) return all;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      const std::string path = dir_ + "/logs/" + e->d_name;
      // lstat does not follow links, so symbolic links fail the regular-file test. glog keeps
      // links to its newest files in the log directory, and following them would read the same
      // text twice.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) all += ReadAll(path);
    }
    closedir(d);
    return all;
  }

  // Requests of the shim log, by action or target.
  Json::Value ShimLog() { return Parse(server_->RequestLog()); }
  // Takes either an action such as "CreateStack" or a full target such as "AmazonSSM.SendCommand".
  // A request that matches both ways counts once. Each call fetches and parses the request log
  // anew, so the number is current when a check runs the tool a second time.
  int Count(const std::string& what) {
    int n = 0;
    for (const auto& e : ShimLog()) n += e["action"].asString() == what || e["target"].asString() == what;
    return n;
  }
  std::vector<Json::Value> SentCommands() {
    // The body is stored in the log as a string that holds JSON, hence the second parse. Results
    // keep the order of the log, and big_cluster_check relies on it to find the tiering command
    // last.
    std::vector<Json::Value> sent;
    for (const auto& e : ShimLog()) {
      if (e["target"].asString() == "AmazonSSM.SendCommand") sent.push_back(Parse(e["body"].asString()));
    }
    return sent;
  }
  // PUT and DELETE requests of staged template objects.
  std::pair<int, int> StagedObjectCalls() {
    // Counts requests and not their outcome: a DELETE that was refused or a PUT whose answer was
    // dropped is included. Only paths starting with "/cluster-bucket/cftemplate" are looked at,
    // and other methods on them are ignored.
    int puts = 0, deletes = 0;
    for (const auto& e : ShimLog()) {
      if (e["path"].asString().rfind(std::string("/") + kBucket + "/cftemplate", 0) != 0) continue;
      puts += e["method"].asString() == "PUT";
      deletes += e["method"].asString() == "DELETE";
    }
    return {puts, deletes};
  }
  // Reads the state of a stack from the local AWS itself, so rules that fake the tool's view of
  // the stack do not matter to it. It overwrites run.out and run.err in dir_, which is fine once
  // child_ holds the tool's output.
  Json::Value Inspect(const std::string& stack) {
    const auto& i = server_->info();
    Child c = RunProgram({Python(), Script(), i.moto, i.access_key, i.secret_key, "inspect", kRegion, stack},
                  {}, dir_);
    EXPECT_EQ(0, c.exit_code) << c.err;
    return Parse(c.out);
  }

  // Runs destroy_cluster with the row's parameters file and lists what of the
  // stack (of 'resources' resources) still exists in the local AWS.
  std::vector<std::string> DestroyAndLeftovers(const std::string& cluster, int resources) {
    // The resource list must be taken before the stack is destroyed, because the "left" call
    // afterwards needs to know which resources to look for.
    const Json::Value before = Inspect(cluster);
    EXPECT_EQ(resources, static_cast<int>(before["resources"].size()));
    WriteFile(dir_ + "/inspected.json", ToText(before));
    const auto& i = server_->info();
    // Uses the params.json that RunRow wrote last, so this belongs in the check of that same row.
    // The flags of the row itself are not passed on.
    const Child d = RunProgram(
        {Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"), "destroy_cluster",
         "--tarvex_aws_params_file=" + dir_ + "/params.json", "--log_dir=" + dir_ + "/logs",
         "--tarvex_aws_stack_status_retry_interval_msecs=50"},
        {"AWS_ENDPOINT_URL=" + i.endpoint}, dir_);
    EXPECT_EQ(0, d.exit_code) << d.err;
    const Child c = RunProgram({Python(), Script(), i.moto, i.access_key, i.secret_key, "left",
                                kRegion, cluster, dir_ + "/inspected.json"},
                               {}, dir_);
    EXPECT_EQ(0, c.exit_code) << c.err;
    std::vector<std::string> left;
    for (const auto& v : Parse(c.out)) left.push_back(v.asString());
    return left;
  }

  std::vector<std::string> CreatorArgs(const std::string& cluster, const std::string& size,
                                       const std::string& ips) {
    return {dir_ + "/bin/fake_creator",
            "-cluster_name=" + cluster,
            "-node_ips=" + ips,
            "-subnet_gateway=10.0.0.1",
            "-subnet_mask=255.255.255.0",
            "-dns_server=10.0.0.2",
            "-ntp_servers=10.0.0.3",
            "-domain_name=corp.example",
            "-host_name=tv.corp.example",
            "-metadata_fault_tolerance=1",
            "-cluster_size=" + size,
            "-quelby_cli_file_path=quelby_cli",
            std::string("-enable_encryption=") + (size == "large" ? "false" : "true"),
            "-cluster_username=admin",
            "-skip_password_prompt=true",
            "-skip_force_password_change=true"};
  }

  // Checks the stack of a formed cluster of 'n' VMs; the first instance's id.
  std::string CheckStack(const std::string& cluster, const std::vector<std::string>& ips,
                         bool with_profile) {
    // In this JSON, "resources" maps a name to its type and id, "addresses" an interface to its
    // address and subnet, and "instances" an id to its state, address and subnet. The checks below
    // go by these positions.
    const Json::Value s = Inspect(cluster);
    EXPECT_EQ("CREATE_COMPLETE", s["status"].asString());
    EXPECT_EQ("storage", s["tags"]["team"].asString());
    std::map<std::string, int> types;
    for (const auto& name : s["resources"].getMemberNames()) {
      ++types[s["resources"][name][0].asString()];
    }
    const int n = static_cast<int>(ips.size());
    // A large cluster must have six more volumes per VM beside the SSD, so three VMs make 3 * (1 +
    // 6) = 21. For the other sizes the number is derived from the stack: 6 volumes on 3 VMs give 6
    // / 3 - 1 = 1. The comparison below then only proves that the volumes divide evenly among the
    // VMs.
    const int hdds = with_profile ? (types["AWS::EC2::Volume"] / n - 1) : 6;
    EXPECT_EQ(n, types["AWS::EC2::Instance"]);
    EXPECT_EQ(n, types["AWS::EC2::NetworkInterface"]);
    EXPECT_EQ(n * (1 + hdds), types["AWS::EC2::Volume"]);
    EXPECT_EQ(1, types["AWS::EC2::LaunchTemplate"]);  // carries the tags
    EXPECT_EQ(with_profile ? 1 : 0, types["AWS::IAM::Role"]);
    EXPECT_EQ(with_profile ? 1 : 0, types["AWS::IAM::InstanceProfile"]);
    // VMs are named from 1 while the addresses are indexed from 0, so tvVM1 must have the first
    // address of the list. A stack that hands out the right addresses in another order fails.
    for (int i = 0; i < n; ++i) {
      const std::string vm = "tvVM" + std::to_string(i + 1);
      EXPECT_TRUE(s["resources"].isMember(vm + "SSD1")) << vm;
      EXPECT_EQ(ips[i], s["addresses"][vm + "Eth0"][0].asString()) << vm;
      EXPECT_EQ(net_["subnet"].asString(), s["addresses"][vm + "Eth0"][1].asString()) << vm;
      // The stack only knows the instance's id. Looking that id up among the instances proves that
      // the VM really runs, with the same address and subnet as its network interface.
      const Json::Value& instance = s["instances"][s["resources"][vm][1].asString()];
      EXPECT_EQ("running", instance[0].asString()) << vm;
      EXPECT_EQ(ips[i], instance[1].asString()) << vm;
      EXPECT_EQ(net_["subnet"].asString(), instance[2].asString()) << vm;
    }
    if (with_profile) {
      // Each instance profile must hold exactly one role, with a name that begins with "SSMRole".
      for (const auto& profile : s["profiles"].getMemberNames()) {
        EXPECT_EQ(1u, s["profiles"][profile].size());
        EXPECT_EQ(0u, s["profiles"][profile][0].asString().find("SSMRole")) << profile;
      }
    }
    // big_cluster_check compares this id with the target of each run-command request. The
    // InstanceId output of the stack must begin with the same id, followed by a colon.
    const std::string first = s["resources"]["tvVM1"][1].asString();
    EXPECT_EQ(0u, s["outputs"]["InstanceId"].asString().find(first + ":"));
    return first;
  }

  // Null until the suite is set up and after it is torn down, and also when the server could not
  // start.
  static MotoServer* server_;
  static tarvex::testing::TemplateLint* lint_;
  static std::string why_;
  // Output of the setup script, read-only afterwards. Rows reads it too, while it builds an
  // expected message with the security group's id.
  static Json::Value net_;
  std::unique_ptr<tarvex::testing::ScopedTempDir> scratch_;
  std::string dir_;
  // Result of the latest RunRow, which the row checks may read; the runs of the helper script and
  // of destroy_cluster keep their results in local variables.
  Child child_;
  std::string logs_;
};

MotoServer* CreateClusterEndToEndTest::server_ = nullptr;
tarvex::testing::TemplateLint* CreateClusterEndToEndTest::lint_ = nullptr;
std::string CreateClusterEndToEndTest::why_;
Json::Value CreateClusterEndToEndTest::net_;

// A DescribeStacks answer of one stack in 'status'.
[[maybe_unused]] std::string StackAnswer(const std::string& name, const std::string& status) {
  // Carries only the name, an id and the status. Group 1 has no row that uses it, hence the
  // attribute against the unused-function warning.
  return "<DescribeStacksResponse><DescribeStacksResult><Stacks><member><StackName>" + name +
         "</StackName><StackId>id</StackId><StackStatus>" + status +
         "</StackStatus></member></Stacks></DescribeStacksResult></DescribeStacksResponse>";
}

// Writes one shim rule as JSON text. With 'times' above 0 the rule is limited to that many
// answers; with 0 the limit is left out and it goes on answering.
std::string Rule(const std::string& key, const std::string& value, int status,
                 const std::string& type, const std::string& body, int times) {
  std::string b;
  // Only quotes and backslashes are escaped, so {"a":1} becomes {\"a\":1}. A body must therefore
  // contain no line breaks or other control characters, and the key, value and type are inserted
  // as they stand.
  for (char c : body) {
    if (c == '"' || c == '\\') b += '\\';
    b += c;
  }
  return R"({"match": {")" + key + R"(": ")" + value + R"("}, )" +
         (times > 0 ? R"("times": )" + std::to_string(times) + ", " : std::string()) +
         R"("status": )" + std::to_string(status) + R"(, "headers": {"Content-Type": ")" + type +
         R"("}, "body": ")" + b + R"("})";
}

// The HTTP status is 200 because the request succeeds and only the command it reports on has
// failed. With 2 the third attempt gets through, giving 3 sends; with 0 no attempt does, and the
// row expects the tool to stop after 11.
[[maybe_unused]] std::string FailedInvocation(int times) {  // rows of group 1 only
  return Rule("target", "AmazonSSM.GetCommandInvocation", 200, "application/x-amz-json-1.1",
              R"({"CommandId": "c", "InstanceId": "i", "Status": "Failed", "StatusDetails": )"
              R"("Failed", "StandardOutputContent": "vault out", "StandardErrorContent": "no vault"})",
              times);
}

// The same three addresses as kIpList, once as a list for CheckStack and once as the text the
// parameters and the creator take. Both must change together, as must the last address, which the
// ping check names.
const std::vector<std::string> kIps = {"10.0.0.11", "10.0.0.12", "10.0.0.13"};
const char kIpList[] = "10.0.0.11,10.0.0.12,10.0.0.13";

// Runs the table from top to bottom against one local AWS. The order matters: the first row of
// group 0 creates the stack tvlarge, which the second run and the formation on an existing stack
// need to find.
TEST_F(CreateClusterEndToEndTest, Rows) {
  // The command as the VM's shell must receive it. Within single quotes the space, the dollar sign
  // and the double quote are literal, and the password's own single quote is written as '\'' by
  // closing the quotes, adding an escaped quote and opening them again.
  const std::string vault =
      "quelby_cli --username=admin --password='pa ss$word'\\''\"x' --skip_password_prompt=true "
      "--skip_force_password_change=true vault create aws-access-key-id=AKIDTARGET "
      "aws-secret-access-key=TARGET/SECRET+KEY aws-region=us-west-2 bucket-name=target-bucket ";
  auto big_cluster_check = [this, vault](const std::string& cluster, const std::string& size,
                                         int vault_sends) {
    // Throughout this check the first VM is the reference: each command has to be sent to it
    // alone.
    const std::string first = CheckStack(cluster, kIps, true);
    EXPECT_EQ((std::vector<std::vector<std::string>>{CreatorArgs(cluster, size, kIpList)}),
              Calls(dir_ + "/record", "creator"));
    // The password reached the creator in its environment, not its command line.
    EXPECT_EQ(kPassword, ReadAll(dir_ + "/record/creator.1.password"));
    // The arguments in this record are separated by NUL bytes, but a single argument is unbroken,
    // so searching for one whole argument works.
    const std::string cmdline = ReadAll(dir_ + "/record/creator.1.cmdline");
    EXPECT_NE(std::string::npos, cmdline.find("-cluster_name=" + cluster)) << cmdline;
    EXPECT_EQ(std::string::npos, cmdline.find("pa ss")) << cmdline;
    const auto sent = SentCommands();
    // xlarge sends one command more than the vault registrations, the tiering setup: 1 + 1 = 2,
    // while nextGen with two failures sends 3. The assertion also protects the indexing below from
    // a short list.
    ASSERT_EQ(vault_sends + (size == "xlarge" ? 1 : 0), static_cast<int>(sent.size()));
    for (const auto& body : sent) {
      ASSERT_EQ(1u, body["InstanceIds"].size());
      EXPECT_EQ(first, body["InstanceIds"][0].asString());
      EXPECT_EQ("AWS-RunShellScript", body["DocumentName"].asString());
    }
    // The two sizes use the external target differently: xlarge spills cold data to it, whereas
    // nextGen archives to it and names the storage domain as well.
    const std::string tail =
        size == "xlarge"
            ? "name=CloudTierTarget compression-enabled=true encryption-enabled=true "
              "usage-type=cloud-spill vault-type=Amazon tier-type=Amazon-S3-standard"
            : "name=DefaultCloudTarget compression-enabled=true encryption-enabled=true "
              "usage-type=archival vault-type=Amazon tier-type=Amazon-S3-standard "
              "forever-incremental-enabled=true dedup-enabled=true "
              "view-box-name=DefaultStorageDomain";
    // A retry must repeat the registration unchanged, so each of these requests is compared with
    // the same text.
    for (int i = 0; i < vault_sends; ++i) {
      ASSERT_EQ(1u, sent[i]["Parameters"]["commands"].size());
      EXPECT_EQ(vault + tail, sent[i]["Parameters"]["commands"][0].asString());
    }
    if (size == "xlarge") {
      // The tiering setup is the last request and carries three commands at once, in this order.
      const Json::Value& lines = sent.back()["Parameters"]["commands"];
      const std::string login =
          "quelby_cli --username=admin --password=zebra946 --skip_password_prompt=true "
          "--skip_force_password_change=true";
      ASSERT_EQ(3u, lines.size());
      EXPECT_EQ(login + " sd update name=DefaultStorageDomain vault-name=CloudTierTarget",
                lines[0].asString());
      EXPECT_EQ(login + " sd update-hidden name=DefaultStorageDomain "
                        "downtier-delay-threshold-secs=0,0,0,0",
                lines[1].asString());
      EXPECT_EQ(login + " cluster update-io-pref-tier downtier-percent-thresholds=60,60,50,60",
                lines[2].asString());
    }
  };

  // The checks capture local variables by reference, which works because the rows run before this
  // function returns. Values are given in the order of Row: name, cluster, size, addresses, flags,
  // environment, rules, the two outcomes, log lines, sends, check, and then the optional ones.
  const std::vector<Row> rows = {
#if ROW_GROUP == 0
      {"large cluster of three VMs", "tvlarge", "large", kIpList, {}, {}, "", true, true,
       {"Progress: Instances are up and running.", "Progress: Successfully created the cluster."},
       0,
       [&](const Row& r) {
         CheckStack(r.cluster, kIps, false);
         EXPECT_EQ((std::vector<std::vector<std::string>>{CreatorArgs(r.cluster, "large", r.ips)}),
                   Calls(dir_ + "/record", "creator"));
         // Only the last address of the list is pinged, in a single call with a count of 20.
         EXPECT_EQ((std::vector<std::vector<std::string>>{
                       {dir_ + "/bin/fake_ping", "10.0.0.13", "-c", "20"}}),
                   Calls(dir_ + "/record", "ping"));
         EXPECT_EQ(1, Count("CreateStack"));
       }},
      {"second run of the same cluster", "tvlarge", "large", kIpList, {}, {}, "", true, false,
       {"Cluster with name: tvlarge already exists. Please change the cluster name or destroy "
        "the existing cluster before retrying"},
       0,
       [&](const Row&) {
         // Nothing is faked here: the stack made by the row above is what the tool finds.
         EXPECT_EQ(0, Count("CreateStack"));
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
       }},
      // The stack of that name is not settled: the refusal names its state.
      {"a name whose stack is being deleted", "tvlarge", "large", kIpList, {}, {},
       Rule("action", "DescribeStacks", 200, "text/xml", StackAnswer("tvlarge", "DELETE_IN_PROGRESS"),
            0),
       true, false, {}, 0,
       [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); }, nullptr, "",
       "Cluster with name: tvlarge is being deleted (its CloudFormation stack is "
       "DELETE_IN_PROGRESS). Please wait until the deletion ends, or change the cluster name, "
       "before retrying (kInTransientState)"},
      {"a name whose stack rolled back", "tvlarge", "large", kIpList, {}, {},
       Rule("action", "DescribeStacks", 200, "text/xml", StackAnswer("tvlarge", "ROLLBACK_COMPLETE"),
            0),
       true, false,
       {"] The CloudFormation stack of the cluster tvlarge is ROLLBACK_COMPLETE: its creation "
        "failed and what it made is being or was removed; delete it with destroy_cluster, then "
        "create the cluster again\n"},
       0, [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); }, nullptr, "",
       "Cluster with name: tvlarge already exists. Please change the cluster name or destroy the "
       "existing cluster before retrying (kInvalidRequest)"},
      {"formation on the existing stack", "tvlarge", "large", kIpList,
       {"--tarvex_aws_skip_cloud_formation_stack_creation"}, {}, "", true, true,
       {"Progress: Successfully created the cluster."}, 0,
       [&](const Row& r) {
         // With stack creation skipped, the tool must not even probe for the name, and it does not
         // ping. The creator still gets the same arguments as in a full run.
         EXPECT_EQ(0, Count("GetTemplate"));
         EXPECT_EQ(0, Count("CreateStack"));
         EXPECT_TRUE(Calls(dir_ + "/record", "ping").empty());
         EXPECT_EQ((std::vector<std::vector<std::string>>{CreatorArgs(r.cluster, "large", r.ips)}),
                   Calls(dir_ + "/record", "creator"));
       }},
      {"the stack probe is refused", "tvdenied", "large", kIpList, {}, {},
       Rule("action", "GetTemplate", 403, "text/xml",
            "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no"
            "</Message></Error></ErrorResponse>",
            0),
       true, false, {"Failed to validate the cluster name with error: 16"}, 0,
       [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); }},
      {"no reachability check and no cluster formation", "tvskip", "large", kIpList,
       {"--check_connectivity_between_setup_vm_and_cluster_instance=false",
        "--tarvex_aws_skip_cluster_creation"},
       {}, "", true, true, {"Progress: Skipping cluster creation"}, 0,
       [&](const Row&) {
         EXPECT_TRUE(Calls(dir_ + "/record", "ping").empty());
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
       }},
      {"an address outside the subnet", "tvoutside", "large", "10.0.0.11,10.0.1.12,10.0.0.13",
       {}, {}, "", true, false,
       {"The IP Address : 10.0.1.12 doesn't belong to the subnet : 10.0.0.0"}, 0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("GetTemplate"));
         EXPECT_EQ(0, Count("CreateStack"));
       }},
      // A subnet of another VPC or zone is refused before any stack is sent.
      {"a VPC other than the subnet's", "tvothervpc", "large", kIpList, {}, {}, "", true, false,
       {}, 0, [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); },
       [](Json::Value* p) { (*p)["tarvex_aws_vpn_vpc_id"] = "vpc-0123456789abcdef0"; }, "",
       "not to the VPC vpc-0123456789abcdef0 of 'tarvex_aws_vpn_vpc_id' (kInvalidRequest)"},
      {"a zone other than the subnet's", "tvotherzone", "large", kIpList, {}, {}, "", true, false,
       {}, 0, [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); },
       [](Json::Value* p) { (*p)["tarvex_aws_zone"] = "us-east-1b"; }, "",
       std::string("lies in the zone ") + kZone +
           ", not in the zone us-east-1b of 'tarvex_aws_zone' (kInvalidRequest)"},
      {"a template that fails validation", "tvinvalid", "large", kIpList, {}, {},
       Rule("action", "ValidateTemplate", 400, "text/xml",
            "<ErrorResponse><Error><Type>Sender</Type><Code>ValidationError</Code><Message>"
            "Template format error: unsupported property</Message></Error></ErrorResponse>",
            0),
       false, false,
       {"Failed to validate cloud formation template with error: Template format error: "
        "unsupported property, file path: "},
       0, [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); }},
      // A failed call names itself and the service's error, not a bad id.
      {"a wrong secret key", "tvwrongkey", "large", kIpList, {}, {}, "", false, false,
       {"] Failed to look up the security group " + net_["security_group"].asString() +
        ": DescribeSecurityGroups failed. Error: kPermissionDenied, message: AWS was not able to "
        "validate the provided access credentials\n"},
       0,
       [&](const Row&) { EXPECT_EQ(std::string::npos, logs_.find("Invalid security group id")); },
       [](Json::Value* p) { (*p)["aws_credentials_secret_access_key"] = "not-the-secret"; }, "",
       "] Failed to create the cluster: AWS was not able to validate the provided access "
       "credentials (kPermissionDenied)"},
      {"an unreachable endpoint", "tvnowhere", "large", kIpList, {}, {}, "", false, false, {}, 0,
       [&](const Row&) { EXPECT_EQ(std::string::npos, logs_.find("Invalid security group id")); },
       nullptr, "http://127.0.0.1:1",
       "] Failed to create the cluster: Couldn't connect to server (kCloudNetworkConnectionError)"},
      {"a security group that does not exist", "tvnogroup", "large", kIpList, {}, {}, "", false,
       false, {"does not exist (kNonExistent)\n"}, 0, nullptr,
       [](Json::Value* p) { (*p)["tarvex_aws_security_group_id"] = "sg-0123456789abcdef0"; }, "",
       "does not exist (kNonExistent)"},
#elif ROW_GROUP == 1
      {"xlarge cluster", "tvxlarge", "xlarge", kIpList,
       {"--tarvex_aws_ssd_type=io1", "--tarvex_aws_ssd_provisioned_iops=3000"}, {}, "", true, true,
       {"Progress: Successfully registered the external target.",
        "Progress: Successfully enabled Cloud tiering on the cluster."},
       2,
       [&](const Row& r) {
         big_cluster_check(r.cluster, "xlarge", 1);
         // The tool leaves the template in the templates directory as <cluster>_template.json.
         // Reading it there shows the settings as they were sent, independent of what the local
         // AWS makes of them.
         const Json::Value t = Parse(ReadAll(dir_ + "/templates/tvxlarge_template.json"));
         EXPECT_EQ("io1", t["Resources"]["tvVM1SSD1"]["Properties"]["VolumeType"].asString());
         EXPECT_EQ("3000", t["Resources"]["tvVM1SSD1"]["Properties"]["Iops"].asString());
         // Counting the roles matters, since the loop would also pass if the template had none and
         // the boundary were never compared.
         int roles = 0;
         for (const auto& name : t["Resources"].getMemberNames()) {
           const Json::Value& res = t["Resources"][name];
           if (res["Type"].asString() != "AWS::IAM::Role") continue;
           ++roles;
           EXPECT_EQ("arn:aws:iam::" + server_->info().account_id + ":policy/boundary",
                     res["Properties"]["PermissionsBoundary"].asString());
         }
         EXPECT_EQ(1, roles);
       }},
      {"nextGen cluster, run-command failing twice", "tvnextgen", "nextGen", kIpList, {}, {},
       FailedInvocation(2), true, true,
       {"Progress: Retrying running ssm command",
        "Progress: Successfully registered the external target."},
       3, [&](const Row& r) { big_cluster_check(r.cluster, "nextGen", 3); }},
      {"run-command always failing", "tvssmfail", "nextGen", kIpList, {}, {}, FailedInvocation(0),
       true, false,
       {"Register target failed with error code. Command stdout: vault out. Command stderr: "
        "no vault",
        "Failed to register target with error: kCloudInternalError"},
       11,
       [&](const Row& r) {
         // What the failed run left (three VMs of four resources, the launch
         // template, the role and its profile) goes with destroy_cluster.
         EXPECT_EQ(std::vector<std::string>{}, DestroyAndLeftovers(r.cluster, 3 * 4 + 3));
       }},
      // Replies the decoders cannot take fail their calls, and the tool ends
      // with its failure message.
      {"run-command reply with a number out of range", "tvhuge", "nextGen", kIpList, {}, {},
       Rule("target", "AmazonSSM.GetCommandInvocation", 200, "application/x-amz-json-1.1",
            R"({"CommandId": "c", "InstanceId": "i", "Status": "Success", "ResponseCode": 1e30})",
            0),
       true, false,
       {"The response holds a value its field cannot take: a number out of the 64-bit range: "
        "1e+30"},
       1, nullptr},
      {"run-command reply nested too deep", "tvdeep", "nextGen", kIpList, {}, {},
       Rule("target", "AmazonSSM.GetCommandInvocation", 200, "application/x-amz-json-1.1",
            std::string(1001, '['), 0),
       true, false, {"The response body is not valid JSON"}, 1, nullptr},
#else
      // What the creator said of its failure is shown, not only its status.
      {"the creator exits 13", "tvcreator13", "large", kIpList, {},
       {"CREATOR_EXIT=13", "CREATOR_SAY=Creating cluster...\nFailed to issue cluster create "
                           "command to the node: 10.0.0.11 with the error: busy\nNode 10.0.0.11 "
                           "is not reachable\n"},
       "", true, false, {"Failed to issue cluster create request with error: "}, 0,
       [&](const Row& r) {
         // One call each shows that the reachability check came through and that a failed creator
         // is not started again.
         EXPECT_EQ(1u, Calls(dir_ + "/record", "creator").size());
         EXPECT_EQ(1u, Calls(dir_ + "/record", "ping").size());
         // The creator's three lines must reach standard error in order, each indented by two
         // spaces under the heading.
         EXPECT_NE(std::string::npos,
                   child_.err.find("] The cluster creator's last output lines:\n  Creating "
                                   "cluster...\n  Failed to issue cluster create command to the "
                                   "node: 10.0.0.11 with the error: busy\n  Node 10.0.0.11 is "
                                   "not reachable\n"))
             << child_.err;
       }},
      // destroy_cluster cannot delete instances with termination protection.
      {"a protected cluster whose creator fails", "tvprotected", "large", kIpList, {},
       {"CREATOR_EXIT=13"}, "", true, false, {"Failed to issue cluster create request with error: "},
       0, [&](const Row&) { EXPECT_EQ(1u, Calls(dir_ + "/record", "creator").size()); },
       [](Json::Value* p) { (*p)["aws_instance_deletion_protection"] = true; }},
      {"the answer to CreateStack is lost", "tvlost", "large", kIpList, {}, {},
       R"({"match": {"action": "CreateStack"}, "times": 1, "drop_answer": true})", true, true,
       {"Progress: Successfully created the cluster."}, 0,
       [&](const Row& r) {
         // Sent again with the same token: the stack of the first request.
         EXPECT_EQ(2, Count("CreateStack"));
         CheckStack(r.cluster, kIps, false);
         // Sending CreateStack twice must not lead to forming the cluster twice.
         EXPECT_EQ(1u, Calls(dir_ + "/record", "creator").size());
       }},
      // Only the wait ends: the stack goes on being made and destroy_cluster
      // (which waits for the creation) removes it.
      {"a stack wait that times out", "tvwaitout", "large", kIpList,
       {"--tarvex_aws_stack_wait_timeout_secs=1"}, {},
       Rule("action", "DescribeStacks", 200, "text/xml",
            StackAnswer("tvwaitout", "CREATE_IN_PROGRESS"), 0),
       true, false,
       {"The CloudFormation stack tvwaitout stays in the region us-east-1 with the resources it "
        "made; destroy_cluster removes them"},
       0,
       [&](const Row& r) {
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
         // destroy_cluster deletes the stack being created and says, when it
         // ends waiting, that the deletion goes on; nothing of it is left.
         const Json::Value before = Inspect(r.cluster);
         // Three instances, three network interfaces, 21 volumes and one launch template make 28.
         // The stack is complete in the local AWS although the rule keeps reporting
         // CREATE_IN_PROGRESS.
         EXPECT_EQ(28u, before["resources"].size());
         WriteFile(dir_ + "/inspected.json", ToText(before));
         const auto& i = server_->info();
         // DestroyAndLeftovers does not fit because it expects success. The DescribeStacks rule of
         // this row still answers, so destroy_cluster never sees the stack disappear and gives up
         // after one second with exit code 1. The deletion itself does reach the local AWS, which
         // is why nothing may be left afterwards.
         const Child held = RunProgram(
             {Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"),
              "destroy_cluster", "--tarvex_aws_params_file=" + dir_ + "/params.json",
              "--log_dir=" + dir_ + "/logs", "--tarvex_aws_stack_status_retry_interval_msecs=50",
              "--tarvex_aws_stack_wait_timeout_secs=1"},
             {"AWS_ENDPOINT_URL=" + i.endpoint}, dir_);
         EXPECT_EQ(1, held.exit_code) << held.err;
         EXPECT_NE(std::string::npos, LastLine(held.err).find(
                                          "tvwaitout to be deleted; it goes on being deleted"))
             << held.err;
         EXPECT_EQ(1, Count("DeleteStack"));
         const Child left = RunProgram({Python(), Script(), i.moto, i.access_key, i.secret_key,
                                        "left", kRegion, r.cluster, dir_ + "/inspected.json"},
                                       {}, dir_);
         EXPECT_EQ(0, left.exit_code) << left.err;
         EXPECT_EQ(0u, Parse(left.out).size()) << left.out;
       },
       nullptr, "",
       "Timed out waiting for the cloud formation stack: tvwaitout to be created; it goes on "
       "being created (see its state with aws cloudformation describe-stacks --stack-name "
       "tvwaitout) (kTimeout)"},
      // A program missing from the search path is found out before any stack.
      {"no cluster creator on the search path", "tvnocreator", "large", kIpList,
       {"--tarvex_aws_cloud_cluster_creator_bin_path=no_such_creator"}, {}, "", true, false, {}, 0,
       [&](const Row&) {
         // Looking up the security group is among the tool's first requests, so a count of 0 shows
         // that the missing program is noticed before that work starts.
         EXPECT_EQ(0, Count("DescribeSecurityGroups"));
         EXPECT_EQ(0, Count("CreateStack"));
       },
       nullptr, "", "The cluster creator not found: no_such_creator (kInvalidRequest)"},
      // So are template paths that cannot serve.
      {"no source template", "tvnosource", "large", kIpList,
       {"--tarvex_aws_src_cloud_formation_template_file_path=/no/such/cf_template.json"}, {}, "",
       true, false, {}, 0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("DescribeSecurityGroups"));
         EXPECT_EQ(0, Count("CreateStack"));
       },
       nullptr, "",
       "Unable to read source cloud formation template file: /no/such/cf_template.json: No such "
       "file or directory (--tarvex_aws_src_cloud_formation_template_file_path) (kInvalidRequest)"},
      {"no templates directory", "tvnotemplatesdir", "large", kIpList,
       {"--tarvex_aws_cloud_formation_templates_dir=/no/such/dir"}, {}, "", true, false, {}, 0,
       [&](const Row&) { EXPECT_EQ(0, Count("DescribeSecurityGroups")); }, nullptr, "",
       "Cannot use the cloud formation templates directory /no/such/dir: No such file or "
       "directory (--tarvex_aws_cloud_formation_templates_dir) (kInvalidRequest)"},
      {"an empty cluster password", "tvnopassword", "large", kIpList, {"--cluster_password="}, {},
       "", true, false, {}, 0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("CreateStack"));
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
       },
       nullptr, "", "The cluster password is empty (--cluster_password) (kInvalidRequest)"},
      {"no ping on the search path", "tvnoping", "large", kIpList,
       {"--tarvex_aws_ping_path=no_such_ping"}, {}, "", true, false, {}, 0,
       [&](const Row&) { EXPECT_EQ(0, Count("CreateStack")); }, nullptr, "",
       "Connectivity check program not found: no_such_ping (kInvalidRequest)"},
      {"ping cannot reach the last VM", "tvunreachable", "large", kIpList, {}, {"PING_EXIT=1"},
       "", true, false,
       {"Progress: Instances are up and running.", "Subprocess failed, exit code: 1"}, 0,
       [&](const Row&) {
         // A failed ping is not repeated, and the cluster is not formed on VMs that could not be
         // reached.
         EXPECT_EQ(1u, Calls(dir_ + "/record", "ping").size());
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
       }},
      {"a stack that rolls back", "tvrollback", "large", kIpList, {}, {},
       Rule("action", "DescribeStacks", 200, "text/xml",
            "<DescribeStacksResponse><DescribeStacksResult><Stacks><member><StackName>tvrollback"
            "</StackName><StackId>id</StackId><StackStatus>ROLLBACK_COMPLETE</StackStatus>"
            "</member></Stacks></DescribeStacksResult></DescribeStacksResponse>",
            0),
       true, false,
       {"Failed to create cloud formation stack with error: kCloudClusterCreateError"}, 0,
       [&](const Row&) {
         // The request is sent and accepted; only the status is faked. The tool must stop at that
         // status without asking for the instances, pinging or starting the creator.
         EXPECT_EQ(1, Count("CreateStack"));
         EXPECT_EQ(0, Count("DescribeInstanceStatus"));
         EXPECT_TRUE(Calls(dir_ + "/record", "ping").empty());
         EXPECT_TRUE(Calls(dir_ + "/record", "creator").empty());
       }},
      {"a template larger than the inline limit", "tvstaged", "large", kIpList,
       {"--tarvex_aws_max_size_bytes_of_cf_template_inline=2000"}, {}, "", true, true,
       {"Progress: Uploading the cloud formation template to S3 bucket.",
        "Progress: Template deleted from the bucket successfully."},
       0,
       [&](const Row& r) {
         CheckStack(r.cluster, kIps, false);
         // The limit of 2000 bytes is below the size of the normal template, which forces the way
         // through S3. One PUT and one DELETE mean that the object was removed after use.
         EXPECT_EQ(std::make_pair(1, 1), StagedObjectCalls());
       }},
      {"a staged template that fails validation", "tvstagedinvalid", "large", kIpList,
       {"--tarvex_aws_max_size_bytes_of_cf_template_inline=2000"}, {},
       Rule("action", "ValidateTemplate", 400, "text/xml",
            "<ErrorResponse><Error><Type>Sender</Type><Code>ValidationError</Code><Message>"
            "bad template</Message></Error></ErrorResponse>",
            0),
       false, false,
       {"Failed to validate cloud formation template with error: bad template",
        "Progress: Template deleted from the bucket successfully."},
       0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("CreateStack"));
         // The object is uploaded before validation, so it has to be deleted on this failure path
         // as well.
         EXPECT_EQ(std::make_pair(1, 1), StagedObjectCalls());
       }},
      // A staged object left behind is named: destroy_cluster does not know it.
      {"a staged template whose object cannot be deleted", "tvstagedleft", "large", kIpList,
       {"--tarvex_aws_max_size_bytes_of_cf_template_inline=2000"}, {},
       std::string(R"({"match": {"method": "DELETE", "path_prefix": "/)") + kBucket +
           R"(/cftemplate"}, "status": 403, "headers": {"Content-Type": "application/xml"}, )"
           R"("body": "<Error><Code>AccessDenied</Code><Message>denied</Message></Error>"})",
       true, true,
       {std::string(" stays in the S3 bucket ") + kBucket +
        "; destroy_cluster does not delete it: delete it in S3 (aws s3 rm s3://" + kBucket +
        "/cftemplate"},
       0,
       [&](const Row& r) {
         CheckStack(r.cluster, kIps, false);
         // The refused DELETE is counted too, since the log records requests. It also shows that
         // the tool does not try again; the cluster is still formed.
         EXPECT_EQ(std::make_pair(1, 1), StagedObjectCalls());
       }},
      // An upload whose answer is lost may have stored the object: it goes.
      {"a staged upload whose answer is lost", "tvstagedlost", "large", kIpList,
       {"--tarvex_aws_max_size_bytes_of_cf_template_inline=2000"}, {},
       std::string(R"({"match": {"method": "PUT", "path_prefix": "/)") + kBucket +
           R"(/cftemplate"}, "drop_answer": true})",
       true, false,
       {"Failed to upload the template file to S3 bucket: ",
        "Progress: Template deleted from the bucket successfully."},
       0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("CreateStack"));
         // The rule drops the answer to every PUT, so the number of uploads depends on retries and
         // only has a lower bound. The clean-up must be exactly one DELETE, although no upload was
         // ever confirmed.
         const auto [puts, deletes] = StagedObjectCalls();
         EXPECT_LE(1, puts);  // the SDK may send it again
         EXPECT_EQ(1, deletes);
       }},
      {"a template larger than S3 takes", "tvtoolarge", "large", kIpList,
       {"--tarvex_aws_max_size_bytes_of_cf_template_inline=2000",
        "--tarvex_aws_max_size_bytes_of_cf_template_s3_bucket=3000"},
       {}, "", true, false, {"is greater than 3000"}, 0,
       [&](const Row&) {
         EXPECT_EQ(0, Count("CreateStack"));
         // With S3's limit lowered to 3000 bytes the template fits neither way, and the size must
         // be checked before anything is uploaded.
         EXPECT_EQ(std::make_pair(0, 0), StagedObjectCalls());
       }},
#endif
  };
  for (const Row& row : rows) {
    // The records are cleared after this call even when an assertion ended the row early.
    // Otherwise the next row's calls would be numbered on from the old ones, and a leftover
    // creator.exit or ping.exit would make its programs fail.
    RunRow(row);
    // Each row starts with empty records.
    std::system(("rm -f '" + dir_ + "/record/'*").c_str());
  }
}

#if ROW_GROUP == 0
// destroy_cluster of a name that never was a cluster says so on standard
// error (also with the log in files) and succeeds, deleting nothing.
TEST_F(CreateClusterEndToEndTest, DestroyOfAClusterThatNeverWas) {
  // This test does not go through RunRow and has to drop the rules itself; a DescribeStacks answer
  // left by an earlier row would make the cluster seem to exist.
  ASSERT_TRUE(server_->ClearRules());
  // Only the fields Params reads are filled in; the row is never run.
  Row row;
  row.cluster = "tvneverwas";
  row.size = "large";
  row.ips = kIpList;
  WriteFile(dir_ + "/params.json", ToText(Params(row)));
  const Child c = RunProgram(
      {Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"), "destroy_cluster",
       "--tarvex_aws_params_file=" + dir_ + "/params.json", "--log_dir=" + dir_ + "/logs"},
      {"AWS_ENDPOINT_URL=" + server_->info().endpoint}, dir_);
  EXPECT_EQ(0, c.exit_code) << c.err;
  EXPECT_NE(std::string::npos,
            c.err.find("] No cluster named tvneverwas exists in the region us-east-1: "
                       "CloudFormation has no stack of that name, so there is nothing to delete\n"))
      << c.err;
  // The message must not claim a deletion either, and the request count below confirms that none
  // was attempted.
  EXPECT_EQ(std::string::npos, c.err.find("is deleted")) << c.err;
  EXPECT_EQ(0, Count("DeleteStack"));
}

// The other commands on a name the region has no stack of fail, and say in
// which region the cluster was looked for.
TEST_F(CreateClusterEndToEndTest, CommandsOnAClusterThatNeverWas) {
  ASSERT_TRUE(server_->ClearRules());
  Row row;
  row.cluster = "tvneverwas";
  row.size = "large";
  row.ips = kIpList;
  Json::Value params = Params(row);
  // Params counted three VMs from kIpList. Count and address list are replaced together so that
  // they still agree.
  params["tarvex_aws_num_vms"] = 1;
  params["tarvex_aws_vm_ip_addresses"] = "10.0.0.11";
  WriteFile(dir_ + "/params.json", ToText(params));
  // An expected text ending in "..." is only a beginning, used where the rest of the message
  // varies; the others must match completely.
  struct Case {
    std::string command, last;
  } cases[] = {
      {"start_cluster",
       "Failed to start the cluster: Failed to list resources associated with the stack: "
       "tvneverwas, ..."},
      {"stop_cluster",
       "Failed to stop the cluster: Failed to list resources associated with the stack: "
       "tvneverwas, ..."},
      {"restart_cluster",
       "Failed to restart the cluster: Failed to list resources associated with the stack: "
       "tvneverwas, ..."},
      {"create_vms",
       "Failed to create VMs: Unable to fetch the cloud formation stack: tvneverwas, error: "
       "kNonExistent (kNonExistent)"},
      {"delete_vms", "Failed to delete VMs: Stack: tvneverwas is not found (kNonExistent)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    const Child c = RunProgram(
        {Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"), k.command,
         "--tarvex_aws_params_file=" + dir_ + "/params.json", "--log_dir=" + dir_ + "/logs",
         "--tarvex_aws_test_mode"},
        {"AWS_ENDPOINT_URL=" + server_->info().endpoint}, dir_);
    // Unlike destroy_cluster on such a name, which succeeds, these commands have nothing they
    // could work on and must fail.
    EXPECT_EQ(1, c.exit_code) << c.err;
    EXPECT_NE(std::string::npos,
              c.err.find("] No cluster named tvneverwas exists in the region us-east-1\n"))
        << c.err;
    const std::string last = LastLine(c.err);
    // Cuts off the log prefix, which varies from run to run and ends with "] ".
    const std::string text = last.substr(last.find("] ") + 2);
    // The dots are removed before comparing: "... the stack: tvneverwas, ..." requires the line to
    // begin with the text up to and including "tvneverwas, ".
    if (k.last.size() > 3 && k.last.compare(k.last.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(0u, text.rfind(k.last.substr(0, k.last.size() - 3), 0)) << text;
    } else {
      EXPECT_EQ(k.last, text);
    }
  }
}

// The commands on a cluster whose stack is being made, changed or removed, or
// whose creation or deletion failed, are refused before they touch the stack
// or its instances, with the state and what to do; stopping and starting the
// instances of a stack whose update could not be rolled back goes on.
TEST_F(CreateClusterEndToEndTest, CommandsOnAStackThatIsNotSettled) {
  // No stack of this name is ever created; its state comes only from the DescribeStacks answers
  // set for each case.
  Row row;
  row.cluster = "tvunsettled";
  row.size = "large";
  row.ips = kIpList;
  Json::Value params = Params(row);
  params["tarvex_aws_num_vms"] = 1;
  params["tarvex_aws_vm_ip_addresses"] = "10.0.0.11";
  WriteFile(dir_ + "/params.json", ToText(params));
  // An expected line is put together from the command's failure, 'stack', the state and one of
  // these endings, for example "Failed to stop the cluster: The CloudFormation stack of the
  // cluster tvunsettled is CREATE_IN_PROGRESS: it is being created; ...".
  const std::string wait = ": it is being created; wait until the creation ends, then run the "
                           "command again (kInTransientState)";
  const std::string update = ": it is being updated; wait until the update ends, then run the "
                             "command again (kInTransientState)";
  // The code at the end separates two kinds of refusal: kInTransientState where waiting is enough,
  // and kInvalidState where the user first has to act.
  const std::string failed =
      ": its creation failed and what it made is being or was removed; delete it with "
      "destroy_cluster, then create the cluster again (kInvalidState)";
  const std::string stuck =
      ": an update failed and was not rolled back; continue the rollback in CloudFormation "
      "(ContinueUpdateRollback), then run the command again (kInvalidState)";
  const std::string stack = "The CloudFormation stack of the cluster " + row.cluster + " is ";
  struct Case {
    std::string status, command, last;  // an empty 'last': the command goes on
  } cases[] = {
      {"CREATE_IN_PROGRESS", "stop_cluster",
       "Failed to stop the cluster: " + stack + "CREATE_IN_PROGRESS" + wait},
      {"CREATE_IN_PROGRESS", "create_vms",
       "Failed to create VMs: " + stack + "CREATE_IN_PROGRESS" + wait},
      {"UPDATE_IN_PROGRESS", "start_cluster",
       "Failed to start the cluster: " + stack + "UPDATE_IN_PROGRESS" + update},
      {"UPDATE_IN_PROGRESS", "delete_vms",
       "Failed to delete VMs: " + stack + "UPDATE_IN_PROGRESS" + update},
      {"DELETE_IN_PROGRESS", "restart_cluster",
       "Failed to restart the cluster: " + stack +
           "DELETE_IN_PROGRESS: it is being deleted, with the VMs of the cluster "
           "(kInTransientState)"},
      {"ROLLBACK_COMPLETE", "start_cluster",
       "Failed to start the cluster: " + stack + "ROLLBACK_COMPLETE" + failed},
      {"ROLLBACK_COMPLETE", "delete_vms",
       "Failed to delete VMs: " + stack + "ROLLBACK_COMPLETE" + failed},
      {"DELETE_FAILED", "stop_cluster",
       "Failed to stop the cluster: " + stack +
           "DELETE_FAILED: its deletion failed and it holds what was not deleted; run "
           "destroy_cluster again (kInvalidState)"},
      {"UPDATE_ROLLBACK_FAILED", "create_vms",
       "Failed to create VMs: " + stack + "UPDATE_ROLLBACK_FAILED" + stuck},
      {"UPDATE_ROLLBACK_FAILED", "stop_cluster", ""},
      // A look that fails ends the command with its cause.
      {"", "start_cluster",
       "Failed to start the cluster: Failed to describe stack: tvunsettled with error: not "
       "yours (kPermissionDenied)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.status + " " + k.command);
    // The rule of the case before has no limit on its answers and matches the same action, so it
    // must go before the next one is added.
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(
        "[" +
        (k.status.empty()
             ? Rule("action", "DescribeStacks", 403, "text/xml",
                    "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>"
                    "not yours</Message></Error></ErrorResponse>",
                    0)
             : Rule("action", "DescribeStacks", 200, "text/xml",
                    StackAnswer(row.cluster, k.status), 0)) +
        "]"));
    const Child c = RunProgram(
        {Env("TARVEX_BUILD_DIR", "build") + std::string("/bin/tarvex_aws_tool"), k.command,
         "--tarvex_aws_params_file=" + dir_ + "/params.json", "--log_dir=" + dir_ + "/logs",
         "--tarvex_aws_test_mode"},
        {"AWS_ENDPOINT_URL=" + server_->info().endpoint}, dir_);
    // Holds for the case that goes on as well, because it then fails on listing the resources of a
    // stack that does not exist.
    EXPECT_EQ(1, c.exit_code) << c.err;
    EXPECT_EQ(std::string::npos, c.err.find("stack trace")) << c.err;
    const std::string last = LastLine(c.err);
    if (k.last.empty()) {
      // Past the check, to the listing of a stack that is not there.
      EXPECT_EQ(1, Count("ListStackResources"));
      continue;
    }
    EXPECT_EQ(k.last, last.substr(last.find("] ") + 2));
    // Covers reading the stack's contents, changing it and touching its instances; after a refusal
    // none of these requests may have been sent.
    for (const char* call : {"ListStackResources", "GetTemplate", "UpdateStack",
                             "StartInstances", "StopInstances", "DescribeInstances"}) {
      EXPECT_EQ(0, Count(call)) << call;
    }
  }
}
#endif

}  // namespace
