// Runs the built tarvex_cloud_cluster_creator against nodes on loopback
// addresses and a recording stand-in for quelby_cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "pellix/go/cloud/cluster_creator.h"
#include "quelby/server/utils/ad_utils.h"
#include "testing/creator/creator_fixture.h"

namespace {

using nlohmann::json;
using testing_creator::Lines;
using testing_creator::RunResult;

const char kPassword[] = "S3cret-pw";

std::string Creator() { return testing_creator::BuildDir() + "/bin/tarvex_cloud_cluster_creator"; }

json Answer(const std::string& output, int exit_code = 0) {
  return {{"output", output}, {"exit", exit_code}};
}

json Hang() { return {{"output", ""}, {"hang", true}}; }

const std::string kSynced = "{\n  \"clusterName\": \"c1\",\n  \"isServiceStateSynced\": true\n}";
const std::string kNotSynced = "{\n  \"clusterName\": \"c1\",\n  \"isServiceStateSynced\": false\n}";

class CreatorTest : public testing::Test {
 protected:
  void SetUp() override {
    listeners_ = testing_creator::Listeners::Open(ips_);
    ASSERT_TRUE(listeners_);
  }

  // Every flag valid, short intervals; extra flags are appended.
  std::vector<std::string> Flags(std::vector<std::string> extra = {}) {
    std::string nodes;
    for (const auto& ip : ips_) nodes += (nodes.empty() ? "" : ",") + ip;
    std::vector<std::string> f = {
        "-cluster_name=c1",
        "-node_ips=" + nodes,
        "-subnet_gateway=10.1.0.1",
        "-subnet_mask=255.255.255.0",
        "-dns_server=10.1.0.2",
        "-ntp_servers=ntp1,ntp2",
        "-domain_name=example.com",
        "-host_name=c1.example.com",
        "-cluster_size=large",
        "-cluster_password=" + std::string(kPassword),
        "-quelby_cli_file_path=" + rec_.program(),
        "-node_reachable_port=" + std::to_string(listeners_->port()),
        "-node_reachable_poll_interval=5ms",
        "-issue_retry_interval=5ms",
        "-cluster_status_poll_interval=5ms",
        "-wait_node_reachable_timeout_seconds=0",
        "-logtostderr",  // every log line, down to verbosity 10, on standard error
        "-v=10",
    };
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  }

  RunResult Run(const std::vector<std::string>& flags) {
    RunResult r = testing_creator::RunProgram(Creator(), flags, {rec_.EnvEntry()});
    // The built-in and the given password never show in clear.
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("qorvu"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("qorvu"), std::string::npos) << r.err;
    return r;
  }

  static std::string LastLine(const RunResult& r) {
    auto lines = Lines(r.out);
    return lines.empty() ? "" : lines.back();
  }

  static size_t Count(const RunResult& r, const std::string& line) {
    auto lines = Lines(r.out);
    return std::count(lines.begin(), lines.end(), line);
  }

  std::vector<std::string> ips_ = {"127.0.0.2", "127.0.0.3"};
  std::unique_ptr<testing_creator::Listeners> listeners_;
  testing_creator::Recorder rec_;
};

// The Active Directory settings linked into the creator are accepted and
// listed with their defaults and help texts.
TEST_F(CreatorTest, HelpListsActiveDirectorySettings) {
  goflag::FlagSet expected("x", goflag::ErrorHandling::kContinueOnError);
  goflag::RegisterFlagTable(quelby::server::utils::AdFlagTable(), expected);
  std::ostringstream want;
  expected.SetOutput(&want);
  expected.PrintDefaults();
  RunResult r = Run({"-h"});
  EXPECT_EQ(r.exit_code, 2);
  std::istringstream in(want.str());
  std::string entry, line;
  size_t entries = 0;
  auto check = [&] {
    if (entry.empty()) return;
    ++entries;
    EXPECT_NE(r.err.find(entry), std::string::npos) << entry;
  };
  while (std::getline(in, line)) {
    if (line.rfind("  -", 0) == 0) {
      check();
      entry.clear();
    }
    entry += line + "\n";
  }
  check();
  EXPECT_EQ(entries, quelby::server::utils::AdFlagTable().size());
}

TEST_F(CreatorTest, MissingFlagsListEveryFailedCheckThenUsage) {
  RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 13);
  auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10),
            (std::vector<std::string>{
                "Cluster name must be specified.", "Node IPs must be specified.",
                "Subnet gateway must be specified.", "Subnet mask must be specified.",
                "DNS server must be specified.", "NTP servers must be specified.", "Domain name must be specified.",
                "Host name must be specified.", "Cluster Size should be specified.",
                "tarvex_cloud_cluster_creator \\"}));
  EXPECT_EQ(lines.back(), "    -apps_subnet_mask=255.255.0.0");
  EXPECT_TRUE(rec_.Calls().empty());

  const std::pair<std::string, std::string> invalid[] = {
      {"-metadata_fault_tolerance=3", "Invalid metadata fault tolerance specified."},
      // A port no probe can dial.
      {"-node_reachable_port=70000", "Invalid node reachable port specified."},
      {"-node_reachable_port=0", "Invalid node reachable port specified."},
  };
  for (const auto& [flag, line] : invalid) {
    r = Run(Flags({flag, "-wait_node_reachable_timeout_seconds=600"}));
    EXPECT_EQ(r.exit_code, 13) << flag;
    lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << flag;
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(lines[1], "tarvex_cloud_cluster_creator \\");
  }
  EXPECT_TRUE(rec_.Calls().empty());
}

TEST_F(CreatorTest, UnparsableFlagsExit2) {
  struct Case {
    std::vector<std::string> args;
    std::string first_err_line;
  };
  const Case cases[] = {
      {{"-metadata_fault_tolerance=-1"},
       "invalid value \"-1\" for flag -metadata_fault_tolerance: parse error"},
      {{"-issue_quelby_cli_timeout_minutes=soon"},
       "invalid value \"soon\" for flag -issue_quelby_cli_timeout_minutes: parse error"},
      {{"-no_such_flag=1"}, "flag provided but not defined: -no_such_flag"},
      // Parsing stops at the bare word "false" (the bare flag sets true).
      {{"-issue_quelby_cli_timeout_minutes=0", "-enable_encryption", "false", "-cluster_name="},
       ""},
  };
  for (const auto& c : cases) {
    RunResult r = Run(Flags(c.args));
    if (c.first_err_line.empty()) {
      // Refused: the road would run with encryption on and the rest unread.
      EXPECT_EQ(r.exit_code, 13) << r.out;
      auto lines = Lines(r.out);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0],
                "Unexpected argument \"false\": settings are flags written -name=value; the "
                "arguments from here on were not read.");
      EXPECT_EQ(lines[1], "tarvex_cloud_cluster_creator \\");
      EXPECT_TRUE(rec_.Calls().empty());
      continue;
    }
    EXPECT_EQ(r.exit_code, 2);
    auto err = Lines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[0], c.first_err_line);
    EXPECT_EQ(err[1].rfind("Usage of ", 0), 0u);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CreatorTest, UnreachableNodeExit2BeforeAnyCommand) {
  listeners_->Close(1);
  RunResult r = Run(Flags());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"Waiting for 127.0.0.2 to become reachable.",
                                                    "Waiting for 127.0.0.3 to become reachable.",
                                                    "Node 127.0.0.3 is not reachable"}));
  EXPECT_TRUE(rec_.Calls().empty());
}

// An item that is no IP address could never answer a probe, and a node named
// twice fails every create attempt: refused at once with the other flag
// checks instead of after the reachability or create waits.
TEST_F(CreatorTest, NodeIpsThatAreNoAddresses) {
  struct Case {
    std::string node_ips;
    std::vector<std::string> lines;
  } cases[] = {
      {"127.0.0.2,", {"Invalid node IP specified: \"\""}},
      {"127.0.0.2, 127.0.0.3", {"Invalid node IP specified: \" 127.0.0.3\""}},
      {"node-a,127.0.0.2,10.1.0.300",
       {"Invalid node IP specified: \"node-a\"", "Invalid node IP specified: \"10.1.0.300\""}},
      {"127.0.0.2,127.0.0.3,127.0.0.2", {"Duplicate node IP specified: \"127.0.0.2\""}},
  };
  for (const auto& c : cases) {
    RunResult r = Run(Flags({"-node_ips=" + c.node_ips, "-wait_node_reachable_timeout_seconds=600"}));
    EXPECT_EQ(r.exit_code, 13) << c.node_ips;
    auto lines = Lines(r.out);
    ASSERT_GT(lines.size(), c.lines.size()) << c.node_ips;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.lines.size()), c.lines);
    EXPECT_EQ(lines[c.lines.size()], "tarvex_cloud_cluster_creator \\") << c.node_ips;
  }
  EXPECT_TRUE(rec_.Calls().empty());
}

// Without a quelby_cli to run, nothing is waited for or retried.
TEST_F(CreatorTest, QuelbyCliThatCannotRun) {
  const std::string missing = rec_.dir() + "/no_such_cli";
  struct Case {
    std::string path, line;
  } cases[] = {
      {missing, "fork/exec " + missing + ": no such file or directory"},
      {rec_.dir(), "fork/exec " + rec_.dir() + ": permission denied"},
      {"no_such_quelby_cli", "exec: \"no_such_quelby_cli\": executable file not found in $PATH"},
  };
  for (const auto& c : cases) {
    RunResult r = Run(Flags({"-quelby_cli_file_path=" + c.path,
                             "-wait_node_reachable_timeout_seconds=600"}));
    EXPECT_EQ(r.exit_code, 13) << c.path;
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{
                                "Cannot run quelby_cli (set -quelby_cli_file_path): " + c.line});
  }
}

// A creator stopped by a signal takes the quelby_cli it waits for with it.
TEST_F(CreatorTest, SignalledCreatorKillsItsQuelbyCli) {
  rec_.Script({{"cloud-create", {Hang()}}});
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const size_t before = rec_.Pids().size();
    // Stopped once the stand-in has started and is hanging.
    RunResult r = testing_creator::RunProgram(
        Creator(), Flags({"-quelby_cli_min_run_time=10m"}), {rec_.EnvEntry()},
        std::chrono::seconds(20), sig, [&] { return rec_.Pids().size() > before; });
    EXPECT_EQ(r.exit_code, -1) << sig << r.out;
    const auto pids = rec_.Pids();
    ASSERT_EQ(pids.size(), before + 1) << sig;
    // Gone, or a zombie left to the reaper.
    auto running = [&] {
      std::ifstream stat("/proc/" + std::to_string(pids.back()) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      size_t paren = text.rfind(')');
      return paren != std::string::npos && text.compare(paren + 1, 3, " Z ") != 0;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(running()) << "signal " << sig << " left quelby_cli " << pids.back() << " running";
  }
}

// The log files hold the last lines of a run, not only their headers.
TEST_F(CreatorTest, LogFilesAreWrittenOutAtTheEnd) {
  testing_creator::Recorder logs;  // a fresh directory
  listeners_->Close(1);
  RunResult r = Run(Flags({"-logtostderr=false", "-log_dir=" + logs.dir()}));
  EXPECT_EQ(r.exit_code, 2);
  std::ifstream in(logs.dir() + "/tarvex_cloud_cluster_creator.WARNING");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("IP 127.0.0.3 is not reachable: dial tcp 127.0.0.3:"), std::string::npos)
      << text;
}

TEST_F(CreatorTest, CreateNeverAcceptedExit13) {
  rec_.Script({{"cloud-create", {Answer("{\n  \"Error\": \"Login failed\"\n}", 1)}}});
  RunResult r = Run(Flags({"-issue_quelby_cli_timeout_minutes=0"}));
  EXPECT_EQ(r.exit_code, 13);
  auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.end()[-2],
            "The cluster create command was not accepted within 0 minutes "
            "(-issue_quelby_cli_timeout_minutes); its last error is above.");
  EXPECT_EQ(LastLine(r), "Node 127.0.0.2 is not reachable");
  EXPECT_EQ(rec_.Calls().size(), 1u);  // the limit had passed: no wait, no retry
  EXPECT_EQ(Count(r, "Retrying after 5ms..."), 0u);
  EXPECT_NE(r.out.find("\nFailed to issue cluster create command to the node: 127.0.0.2 with the "
                       "error: Failed to execute [" + rec_.program() +
                       " --output=prettyjson --username=admin --username=admin "
                       "--skip_password_prompt=true"),
            std::string::npos)
      << r.out;
}

TEST_F(CreatorTest, HungCreateIsKilledAndCountsAsFailedAttempt) {
  rec_.Script({{"cloud-create", {Hang()}}});
  auto start = std::chrono::steady_clock::now();
  RunResult r = Run(Flags({"-issue_quelby_cli_timeout_minutes=0", "-quelby_cli_min_run_time=300ms"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.exit_code, 13);
  EXPECT_EQ(LastLine(r), "Node 127.0.0.2 is not reachable");
  EXPECT_NE(r.out.find("killed after its time limit of 300ms"), std::string::npos) << r.out;

  // No time left and no minimum still bounds the run.
  r = Run(Flags({"-issue_quelby_cli_timeout_minutes=0", "-quelby_cli_min_run_time=0s"}));
  EXPECT_EQ(r.exit_code, 13);
  EXPECT_NE(r.out.find("killed after its time limit of "), std::string::npos) << r.out;
}

TEST_F(CreatorTest, FullRoadWithRetriesAndExactCommandLines) {
  rec_.Script({
      {"cloud-create", {Answer("{\n  \"Error\": \"busy\"\n}", 1), Answer("{}")}},
      {"status",
       {Answer("{\n  \"Error\": \"Login failed\"\n}", 1), Answer("null"), Answer(kNotSynced),
        Answer("[]"), Answer(kSynced, 1)}},
  });
  RunResult r = Run(Flags({"-apps_subnet=192.168.0.0", "-apps_subnet_mask=255.255.0.0",
                           "-enable_encryption", "-metadata_fault_tolerance=2",
                           "-cluster_username=boss", "-skip_password_prompt=false"}));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(LastLine(r), "Cluster creation completed.");

  const std::vector<std::string> prefix = {"--output=prettyjson", "--username=admin"};
  const std::vector<std::string> login = {
      "--username=boss", "--skip_password_prompt=false",
      "--skip_force_password_change=true", "--server=127.0.0.2"};
  std::vector<std::string> create = prefix;
  create.insert(create.end(), login.begin(), login.end());
  create.insert(create.end(),
                {"cluster", "cloud-create", "name=c1", "node-ips=127.0.0.2,127.0.0.3",
                 "subnet-gateway=10.1.0.1", "subnet-mask=255.255.255.0", "dns-server-ips=10.1.0.2",
                 "ntp-servers=ntp1,ntp2", "domain-names=example.com", "hostname=c1.example.com",
                 "metadata-fault-tolerance=2", "enable-software-encryption=true",
                 "cluster-size=large", "apps-subnet=192.168.0.0", "apps-subnet-mask=255.255.0.0"});
  std::vector<std::string> status = prefix;
  status.insert(status.end(), login.begin(), login.end());
  status.insert(status.end(), {"cluster", "status"});
  const std::vector<std::vector<std::string>> want = {create, create, status, status,
                                                      status, status, status};
  EXPECT_EQ(rec_.Calls(), want);
  // quelby_cli got the password in its environment only.
  EXPECT_EQ(rec_.Passwords(), std::vector<std::string>(want.size(), kPassword));
  EXPECT_EQ(rec_.CommandLines().find(kPassword), std::string::npos) << rec_.CommandLines();

  // What the creator printed, in order (failure texts checked by prefix).
  const std::string shown =
      "Issuing quelby_cli command: [--username=boss "
      "--skip_password_prompt=false --skip_force_password_change=true --server=127.0.0.2 ";
  auto lines = Lines(r.out);
  std::vector<std::string> want_prefixes = {
      "Waiting for 127.0.0.2 to become reachable.",
      "Waiting for 127.0.0.3 to become reachable.",
      "Creating cluster...",
      shown + "cluster cloud-create name=c1 node-ips=127.0.0.2,127.0.0.3 subnet-gateway=10.1.0.1 "
              "subnet-mask=255.255.255.0 dns-server-ips=10.1.0.2 ntp-servers=ntp1,ntp2 "
              "domain-names=example.com hostname=c1.example.com metadata-fault-tolerance=2 "
              "enable-software-encryption=true cluster-size=large apps-subnet=192.168.0.0 "
              "apps-subnet-mask=255.255.0.0]",
      "Failed to issue cluster create command to the node: 127.0.0.2 with the error: Failed to "
      "execute [",
      "  \"Error\": \"busy\"",
      "}",
      "Unable to issue cluster create request to the node 127.0.0.2",
      "Retrying after 5ms...",
      "Issued cluster create command to the node: 127.0.0.2 Received response: {}",
      "Waiting for cluster create to finish...",
      shown + "cluster status]",
      "Failed to execute [",
      "  \"Error\": \"Login failed\"",
      "}",
      "Failed to get cluster status: errcode: -1, msg: Login failed",
      "Sleeping for 5ms...",
      shown + "cluster status]",
      "Failed to get cluster status: errcode: -1, msg: Unexpected CLI output: null",
      "Sleeping for 5ms...",
      shown + "cluster status]",
      "Sleeping for 5ms...",
      shown + "cluster status]",
      "Failed to unmarshal cluster status response",
      "Sleeping for 5ms...",
      shown + "cluster status]",
      "Failed to execute [",  // exited 1, but its output is a synced record
      "  \"clusterName\": \"c1\",",
      "  \"isServiceStateSynced\": true",
      "}",
      "&{ClusterId:0 IncarnationId:0 ClusterName:c1 ",
      "Cluster creation completed.",
  };
  ASSERT_EQ(lines.size(), want_prefixes.size()) << r.out;
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].rfind(want_prefixes[i], 0), 0u) << i << ": " << lines[i];
  }
  // Logged command lines are masked too (the password checks run in Run()).
  EXPECT_NE(r.err.find("Failed to execute [" + rec_.program() +
                       " --output=prettyjson --username=admin --username=boss"),
            std::string::npos)
      << r.err;
}

TEST_F(CreatorTest, FlagsLeftOutOfTheCommandAreNamed) {
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Answer(kSynced)}}});
  struct Case {
    std::vector<std::string> flags;
    size_t create_args;  // after the runner's two
    std::string first_line;
  };
  const Case cases[] = {
      {{"-apps_subnet=192.168.0.0"}, 17,
       "-apps_subnet is ignored: the apps subnet needs both -apps_subnet and -apps_subnet_mask."},
      {{"-apps_subnet_mask=255.255.0.0"}, 17,
       "-apps_subnet_mask is ignored: the apps subnet needs both -apps_subnet and "
       "-apps_subnet_mask."},
      {{"-apps_subnet=a", "-apps_subnet_mask=b"}, 19, "Waiting for 127.0.0.2 to become reachable."},
      // Likewise the runner's login flags, which the creator's own override.
      {{"-quelby_user=bob"}, 17,
       "-quelby_user is ignored: this program logs in with -cluster_username and "
       "-cluster_password."},
      {{"-quelby_password=x"}, 17,
       "-quelby_password is ignored: this program logs in with -cluster_username and "
       "-cluster_password."}};
  size_t seen = 0;
  for (const auto& c : cases) {
    RunResult r = Run(Flags(c.flags));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(Lines(r.out).front(), c.first_line);
    auto calls = rec_.Calls();
    ASSERT_EQ(calls.size(), seen + 2);
    EXPECT_EQ(calls[seen].size(), 2 + c.create_args);
    seen = calls.size();
  }
}

// Without -cluster_password the password comes from the environment; the
// flag wins over it; either way quelby_cli gets it in its environment.
TEST_F(CreatorTest, PasswordFromTheEnvironment) {
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Answer(kSynced)}}});
  std::vector<std::string> no_flag;
  for (const auto& f : Flags()) {
    if (f.rfind("-cluster_password=", 0) != 0) no_flag.push_back(f);
  }
  const std::string env = std::string(pellix::go::cloud::kClusterPasswordEnvVar) + "=" + kPassword;
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> env;
    std::string password;
  } cases[] = {
      {no_flag, {env}, kPassword},
      {Flags(), {std::string(pellix::go::cloud::kClusterPasswordEnvVar) + "=qorvu"}, kPassword},
      {no_flag, {}, "qorvu"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<std::string> all_env = {rec_.EnvEntry()};
    all_env.insert(all_env.end(), c.env.begin(), c.env.end());
    RunResult r = testing_creator::RunProgram(Creator(), c.flags, all_env);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
    const auto passwords = rec_.Passwords();
    ASSERT_EQ(passwords.size(), seen + 2);
    EXPECT_EQ(passwords[seen], c.password);
    EXPECT_EQ(passwords[seen + 1], c.password);
    seen = passwords.size();
  }
  EXPECT_EQ(rec_.CommandLines().find(kPassword), std::string::npos) << rec_.CommandLines();
}

// An empty password, given as the flag or in the environment, can only fail
// every login: refused before any wait or command.
TEST_F(CreatorTest, EmptyPasswordIsRefusedAtOnce) {
  // Short limits, so that a run let through ends soon all the same.
  const std::vector<std::string> limits = {"-issue_quelby_cli_timeout_minutes=0",
                                           "-wait_cluster_creation_timeout_minutes=0"};
  std::vector<std::string> no_flag;
  for (const auto& f : Flags(limits)) {
    if (f.rfind("-cluster_password=", 0) != 0) no_flag.push_back(f);
  }
  std::vector<std::string> empty_flag = Flags(limits);
  empty_flag.push_back("-cluster_password=");
  const std::string env_var = pellix::go::cloud::kClusterPasswordEnvVar;
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> env;
  } cases[] = {
      {empty_flag, {}},
      {no_flag, {env_var + "="}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> all_env = {rec_.EnvEntry()};
    all_env.insert(all_env.end(), c.env.begin(), c.env.end());
    RunResult r = testing_creator::RunProgram(Creator(), c.flags, all_env);
    EXPECT_EQ(r.exit_code, 13) << r.out;
    auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "Cluster password must not be empty (-cluster_password, else " +
                            env_var + ").");
    EXPECT_EQ(lines[1], "tarvex_cloud_cluster_creator \\");
  }
  EXPECT_TRUE(rec_.Calls().empty());
}

// The creator holds the cluster password: it dumps no core, and the
// quelby_cli it starts inherits the zero core size.
TEST_F(CreatorTest, HoldingThePasswordItDumpsNoCore) {
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Answer(kSynced)}}});
  RunResult r = testing_creator::RunProgram(Creator(), Flags(), {rec_.EnvEntry()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(rec_.CoreLimits(), (std::vector<std::string>{"0 0", "0 0"}));
}

TEST_F(CreatorTest, LogLinesOfQuelbyCliDoNotSpoilTheStatusRecord) {
  json synced = Answer(kSynced);
  synced["stderr"] = "E1218 14:03:14.511505 20801 command_phase.cc:158] Error in something\n";
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {synced}}});
  RunResult r = Run(Flags({"-wait_cluster_creation_timeout_minutes=0"}));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(LastLine(r), "Cluster creation completed.");
}

TEST_F(CreatorTest, ClusterNeverSyncsExit2) {
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Answer(kNotSynced)}}});
  RunResult r = Run(Flags({"-wait_cluster_creation_timeout_minutes=0"}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(LastLine(r), "Waiting for cluster create. Timed out.");
  EXPECT_EQ(rec_.Calls().size(), 2u);
  // What the cluster still waited for is shown before the end.
  auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.end()[-2].rfind("Last cluster status, not in sync: &{ClusterId:0 IncarnationId:0 "
                                  "ClusterName:c1 ",
                                  0),
            0u)
      << r.out;
}

TEST_F(CreatorTest, HungStatusPollIsKilledAndCountsAsFailedPoll) {
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Hang()}}});
  RunResult r = Run(Flags({"-wait_cluster_creation_timeout_minutes=0",
                           "-quelby_cli_min_run_time=300ms"}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("killed after its time limit of 300ms"), std::string::npos) << r.out;
  EXPECT_EQ(LastLine(r), "Waiting for cluster create. Timed out.");
}

TEST_F(CreatorTest, LargeStatusRecord) {
  json nodes = json::array();
  for (int i = 0; i < 20000; i++) nodes.push_back({{"nodeIp", "10.0.0." + std::to_string(i)}});
  json big = {{"clusterName", "c1"}, {"nodeStatus", nodes}, {"isServiceStateSynced", true}};
  rec_.Script({{"cloud-create", {Answer("{}")}}, {"status", {Answer(big.dump(2))}}});
  RunResult r = Run(Flags());
  EXPECT_EQ(r.exit_code, 0) << r.out.substr(0, 2000);
  EXPECT_EQ(LastLine(r), "Cluster creation completed.");
}

}  // namespace
