// quelby_cli's cluster upgrade, package and upgrade-check commands against
// the stand-in service: the upgrade request (version from the package URL,
// skip lists, the parallel question read from standard input), the printed
// status, package and check results, and the local test listing run by a
// fixture health-check script.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using fake_mgmt::Reply;

// Read to learn which cluster a command is for; the id in its answer goes into the request bodies.
constexpr char kClusterPath[] = "/quelbyservices/api/v1/public/cluster";
constexpr char kUpgradePath[] = "/quelbyservices/api/v1/pellix/cluster/upgrade";
constexpr char kStatusPath[] = "/quelbyservices/api/v1/clusterUpgradeStatus";
constexpr char kListPath[] = "/quelbyservices/api/v1/pellix/cluster/list_packages";
constexpr char kDeletePath[] = "/quelbyservices/api/v1/pellix/cluster/delete_packages";
// Requests are matched by path, so the spelling here has to equal what quelby_cli sends, letter
// for letter.
constexpr char kRunChecksPath[] = "/quelbyservices/api/v1/pellix/cluster/upgarde_check_run_tests";
constexpr char kShowChecksPath[] = "/quelbyservices/api/v1/pellix/cluster/upgarde_check_show_results";
// The version is the part of the file name between "tarvex-" and ".tar.gz", here
// 6.8.1_release-20230101_abcdef12.
constexpr char kUrl[] = "https://pkgs.example/7/tarvex-6.8.1_release-20230101_abcdef12.tar.gz";

// Starts its tests with a service that knows cluster 42 and accepts any upgrade request. A test
// that needs other answers scripts them over these defaults.
class ClusterUpgradeTest : public cli_runner::CliTest {
 protected:
  // The base class is set up first, before its environment and server are changed here.
  void SetUp() override {
    CliTest::SetUp();
    // Expected times are written out in UTC, such as 22:13:20 for 1700000000; in another zone the
    // same seconds would print differently.
    env()["TZ"] = "UTC";
    // The id 42 is what UpgradeBody expects unless a row passes id= itself.
    server().On("GET", kClusterPath, [](const fake_mgmt::RecordedRequest&) {
      return Reply::Json(200, R"({"id":42,"name":"c1"})");
    });
    // The answer does not depend on the request, so an accepted cancel also reports "upgrade
    // started".
    server().On("POST", kUpgradePath, [](const fake_mgmt::RecordedRequest&) {
      return Reply::Json(200, R"({"message":"upgrade started"})");
    });
  }
  // The upgrade body with the given members in place of their zero values.
  static std::string UpgradeBody(const std::string& target, const std::string& more = "") {
    // The client sends members that were not set with their zero values, so the expected body has
    // to list them too. A member added to the request must be added here, or the comparisons in
    // the upgrade tests fail.
    nlohmann::json j = {{"clusterId", 42},
                        {"targetSwVersion", target},
                        {"ignoreSwIncompatibility", false},
                        {"url", ""},
                        {"md5Sum", ""},
                        {"isParallelUpgrade", false},
                        {"autoAgentUpgrade", false},
                        {"cancel", false},
                        {"forcevalidatehealthchecks", false},
                        {"healthcheckskiptests", ""},
                        {"healthcheckskipnodes", ""}};
    // A merge patch replaces the members it names and keeps the rest: {"clusterId":7} changes 42
    // to 7 and nothing else. A null would remove its member. The empty string is skipped because
    // parse() throws on it.
    if (!more.empty()) j.merge_patch(nlohmann::json::parse(more));
    // The default nlohmann object sorts its keys, so this text is not in the order listed above
    // and suits a comparison as JSON, not as a string.
    return j.dump();
  }
  // A health-check script in the test's directory that prints its words.
  std::string WriteScript(const std::string& body) {
    // The name is fixed, so a second call in one test replaces the script and a flag built from
    // the first call still points at it.
    std::string path = dir() + "/hc_cli.sh";
    // The temporary stream is closed at the end of this statement. The script is therefore
    // complete on disk before it is run, and no open writer is left to make the system refuse to
    // execute it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // A file created by ofstream has no execute permission, which running the script by its path
    // requires.
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(ClusterUpgradeTest, UpgradeRequest) {
  // The params follow "cluster upgrade"; target and more go to UpgradeBody to form the expected
  // request.
  struct Case {
    std::vector<std::string> params;
    std::string target;
    std::string more;  // members other than their zero values
  } cases[] = {
      // The version comes from the package file name.
      {{std::string("software-pkg-url=") + kUrl}, "6.8.1_release-20230101_abcdef12",
       std::string(R"({"url":")") + kUrl + "\"}"},
      // A given version wins; the URL is not looked at for it.
      {{"target-version=7.0", std::string("software-pkg-url=") + kUrl}, "7.0",
       std::string(R"({"url":")") + kUrl + "\"}"},
      // A URL the version cannot be read from gives none.
      {{"software-pkg-url=https://pkgs.example/other.tar.gz"}, "", R"({"url":"https://pkgs.example/other.tar.gz"})"},
      // A cancel derives nothing.
      {{"cancel=true", std::string("software-pkg-url=") + kUrl}, "",
       std::string(R"({"cancel":true,"url":")") + kUrl + "\"}"},
      // Skip lists only with the forced health checks.
      {{"target-version=7.0", "skip-tests=t1,t2", "skip-nodes=3"}, "7.0", ""},
      {{"target-version=7.0", "force-validate-health-checks=true", "skip-tests=t1,t2", "skip-nodes=3,4"}, "7.0",
       R"({"forcevalidatehealthchecks":true,"healthcheckskiptests":"t1,t2","healthcheckskipnodes":"3,4"})"},
      {{"target-version=7.0", "id=7", "force=true", "software-pkg-md5=9f2c"}, "7.0",
       R"({"clusterId":7,"ignoreSwIncompatibility":true,"md5Sum":"9f2c"})"},
  };
  for (const auto& c : cases) {
    // Drops the requests of the row before, so that the count of one below belongs to this row
    // alone.
    server().ClearRequests();
    std::vector<std::string> words = {"cluster", "upgrade"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    // The first parameter labels a failing row, so params must not be empty.
    EXPECT_EQ(r.code, 0) << c.params[0] << "\n" << r.out << r.err;
    EXPECT_TRUE(SameText(r.out, "Success: upgrade started\n"));
    auto sent = RequestsTo("POST", kUpgradePath);
    // Has to be fatal: sent[0] is read next, and an empty list has no such element. A failure here
    // also ends the remaining rows.
    ASSERT_EQ(sent.size(), 1u) << c.params[0];
    EXPECT_TRUE(cli_runner::SameJson(sent[0].body, UpgradeBody(c.target, c.more))) << c.params[0];
  }
}

// The parallel question is asked on a one-shot command line too, its answer
// read from standard input; the end of input is no.
TEST_F(ClusterUpgradeTest, ParallelUpgradeAsksFirst) {
  // The question ends without a line break and the answer comes from piped input, which is not
  // echoed. The next output therefore follows directly on the same line.
  const std::string asked =
      "  NOTE: The entire cluster will be down for about 30 minutes.\n"
      "Are you sure you want to upgrade all nodes of the cluster in parallel? (y/n): ";
  // An answer of n leaves the line as it is, while the end of input adds a line break after the
  // question.
  struct Case {
    std::string input;
    bool sent;
    std::string out;
  } cases[] = {
      {"y\n", true, asked + "Success: upgrade started\n"},
      {"n\n", false, asked},
      {"", false, asked + "\n"},
  };
  for (const auto& c : cases) {
    server().ClearRequests();
    // The third argument is the standard input of the run; the empty string gives the end of input
    // at once.
    CliRun r = Cli({"cluster", "upgrade", "target-version=7.0", "parallel=true"}, {}, c.input);
    // Declining is not an error: the exit code is 0 for the three inputs, whether or not a request
    // goes out.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
    auto sent = RequestsTo("POST", kUpgradePath);
    // Checks both directions: one request after y, none after n or the end of input. It also
    // guards sent[0] on the next line.
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.input;
    if (c.sent) { EXPECT_TRUE(cli_runner::SameJson(sent[0].body, UpgradeBody("7.0", R"({"isParallelUpgrade":true})"))); }
  }
}

// A cancel asks first in the shell (never on a one-shot command line).
TEST_F(ClusterUpgradeTest, CancelAsksInTheShell) {
  const std::string question = "Are you sure you want to cancel upgrade? (y/n):";
  // The question appears only in an interactive shell, so this test types into a terminal instead
  // of using Cli().
  ASSERT_TRUE(StartTmuxShell());
  tmux().Type("cluster upgrade cancel=true");
  tmux().Keys({"Enter"});
  // The answer may be typed only once the question is on the screen; sent earlier, the key could
  // be taken as part of the command line.
  ASSERT_TRUE(tmux().WaitContains(question));
  // A single key answers the question; no Enter follows it.
  tmux().Keys({"n"});
  // The returned prompt shows that the refusal has been dealt with. Counting requests before that
  // could find zero merely because the command was still running.
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  EXPECT_EQ(Count("POST", kUpgradePath), 0);
  tmux().Type("cluster upgrade cancel=true");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Keys({"y"});
  // The fixture's fixed answer to an upgrade request, printed here for the cancel.
  ASSERT_TRUE(tmux().WaitContains("Success: upgrade started"));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  // Leaves the shell in the normal way; the answers given to the questions do not affect its exit
  // code.
  EXPECT_EQ(TmuxExitCode(), 0);
  auto sent = RequestsTo("POST", kUpgradePath);
  // Covers the whole session: the declined cancel added nothing and the confirmed one exactly one
  // request.
  ASSERT_EQ(sent.size(), 1u);
  // The target version stays empty, since the command gave only cancel=true.
  EXPECT_TRUE(cli_runner::SameJson(sent[0].body, UpgradeBody("", R"({"cancel":true})")));
}

TEST_F(ClusterUpgradeTest, ClusterWithoutIdSendsNothing) {
  // One answer for each of the two commands below, taken in order; both describe a cluster without
  // an id.
  server().Script("GET", kClusterPath, {Reply::Json(200, "{}"), Reply::Json(200, "{}")});
  // Passing id=4 does not help: the cluster is still looked up, and an answer without an id stops
  // the command.
  CliRun up = Cli({"cluster", "upgrade", "target-version=7.0", "id=4"});
  EXPECT_EQ(up.code, 1);
  EXPECT_EQ(up.out, "Error: Invalid state. Cluster cannot be nil.\n");
  // Deletion makes the same check but reports it in different words, so the two messages are
  // compared separately.
  CliRun del = Cli({"cluster", "delete-packages", "package-names=a"});
  EXPECT_EQ(del.code, 1);
  EXPECT_EQ(del.out, "Error: Cluster Id cannot be nil\n");
  // The sum is zero only if neither path received a request.
  EXPECT_EQ(Count("POST", kUpgradePath) + Count("POST", kDeletePath), 0);
}

TEST_F(ClusterUpgradeTest, StatusPackagesAndDeletion) {
  // Two answers, used in order by the two status commands: an upgrade halfway through its nodes,
  // then none running.
  server().Script("GET", kStatusPath,
                  {Reply::Json(200, R"({"upgradeInProgress":true,"targetSwVersion":"7.0","upgradeStartTimeSecs":1700000000,)"
                                    R"("nodesUpgradeStatus":[{"nodeId":1,"nodeIp":"10.0.0.1","currentSwVersion":"6.8",)"
                                    R"("hasUpgraded":false},{"nodeId":2,"nodeIp":"10.0.0.2","currentSwVersion":"7.0",)"
                                    R"("hasUpgraded":true}]})"),
                   Reply::Json(200, R"({"upgradeInProgress":false})")});
  CliRun status = Cli({"cluster", "get-upgrade-status"});
  EXPECT_EQ(status.code, 0) << status.err;
  // Nodes come first, then a blank line and the state of the cluster. The start time is given in
  // seconds: 1700000000 prints as 22:13:20 UTC on 14 November 2023.
  EXPECT_TRUE(SameText(status.out,
                       "NODE ID                       : 1\n"
                       "NODE IP                       : 10.0.0.1\n"
                       "CURRENT SOFTWARE VERSION      : 6.8\n"
                       "HAS UPGRADED                  : false\n"
                       "NODE ID                       : 2\n"
                       "NODE IP                       : 10.0.0.2\n"
                       "CURRENT SOFTWARE VERSION      : 7.0\n"
                       "HAS UPGRADED                  : true\n"
                       "\n"
                       "CLUSTER UPGRADE IN PROGRESS   : true\n"
                       "TARGET SOFTWARE VERSION       : 7.0\n"
                       "CLUSTER UPGRADE START TIME    : Tuesday, 14-Nov-23 22:13:20 UTC\n"));
  CliRun idle = Cli({"cluster", "get-upgrade-status"});
  // Without nodes the blank line still comes first, and the missing target version and start time
  // print no lines.
  EXPECT_TRUE(SameText(idle.out, "\nCLUSTER UPGRADE IN PROGRESS   : false\n"));

  // The two arrays are paired by index: [1,2] belongs to the tarvex package and the empty list to
  // the cloud package. An empty list is shown as (CLOUD PKG).
  server().Script("GET", kListPath,
                  {Reply::Json(200, R"({"packages":["tarvex-7.0.tar.gz","cloud-7.0.tar.gz"],"nodeIds":[[1,2],[]]})")});
  CliRun list = Cli({"cluster", "list-packages"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(SameText(list.out,
                       "SOFTWARE PACKAGE              : tarvex-7.0.tar.gz\n"
                       "NODE IDS                      : 1, 2 \n"
                       "SOFTWARE PACKAGE              : cloud-7.0.tar.gz\n"
                       "NODE IDS                      : (CLOUD PKG) \n"
                       "\n"));

  // An answer with fewer node lists than packages is refused, not read past.
  server().Script("GET", kListPath, {Reply::Json(200, R"({"packages":["a.tar.gz","b.tar.gz"],"nodeIds":[[1]]})")});
  CliRun short_list = Cli({"cluster", "list-packages"});
  EXPECT_EQ(short_list.code, 1);
  // Only the prefix is fixed here: rfind with position 0 can match nowhere but at the start. The
  // wording after it is free to change.
  EXPECT_EQ(short_list.out.rfind("Error: ", 0), 0u) << short_list.out;

  // The second node has no nodeIps member, which prints as "-" below.
  server().Script("POST", kDeletePath,
                  {Reply::Json(200, R"({"clusterId":42,"nodeResponse":[{"nodeId":1,"nodeIps":["10.0.0.1","fd00::1"],)"
                                    R"("message":"deleted"},{"nodeId":2,"message":"not found"}]})")});
  CliRun del = Cli({"cluster", "delete-packages", "package-names=a.tar.gz,b.tar.gz"});
  EXPECT_EQ(del.code, 0) << del.err;
  // The comma-separated names become an array of two, and the id 42 comes from the cluster lookup.
  // This compares text, so the order of the members counts as well.
  EXPECT_EQ(LastBody("POST", kDeletePath), R"({"clusterId":42,"packageNames":["a.tar.gz","b.tar.gz"]})");
  EXPECT_TRUE(SameText(del.out,
                       "CLUSTER ID                    : 42\n"
                       "NODE ID                       : 1\n"
                       "NODE IPS                      : 10.0.0.1, fd00::1\n"
                       "MESSAGE                       : deleted\n"
                       "\n"
                       "NODE ID                       : 2\n"
                       "NODE IPS                      : -\n"
                       "MESSAGE                       : not found\n"
                       "\n"));
}

TEST_F(ClusterUpgradeTest, CheckRunRequestTypes) {
  struct Case {
    std::string type;
    // The number the word is sent as: 0 for preupgrade, 1 for postupgrade.
    int request_type;
  } cases[] = {{"preupgrade", 0}, {"postupgrade", 1}};
  for (const auto& c : cases) {
    server().ClearRequests();
    // Scripted anew in each round, one answer for one command.
    server().Script("POST", kRunChecksPath, {Reply::Json(200, R"({"test_run_instance_id":9,"message":"started"})")});
    CliRun r = Cli({"cluster", "upgrade-check-run-tests", "type=" + c.type, "skip-tests=t1,t2", "skip-nodes=3,4"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, "MESSAGE                       : started\n"));
    // Unlike the upgrade request, this one carries the skip lists even though the forced checks
    // are false. Members that were not given are sent as 0, false or an empty string.
    EXPECT_EQ(LastBody("POST", kRunChecksPath),
              R"({"request_type":)" + std::to_string(c.request_type) +
                  R"(,"test_run_instance_id":0,"target_sw_version":"","health_check_skip_test_ids":"t1,t2",)"
                  R"("health_check_skip_node_ids":"3,4","force_validate_health_checks":false})")
        << c.type;
  }
  // An answer without a message is still a success and prints nothing, not even an empty MESSAGE
  // line.
  server().Script("POST", kRunChecksPath, {Reply::Json(200, "{}")});
  CliRun quiet = Cli({"cluster", "upgrade-check-run-tests", "type=postupgrade"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out, "");
}

// A type that names no set of checks is refused: sent on it would run none,
// and the listing would print nothing as if there were no tests.
TEST_F(ClusterUpgradeTest, CheckTypesOutsideTheTwoAreRefused) {
  // The script exists and would succeed, so a listing that fails here fails because of its type
  // and not for want of a script.
  const std::string flag = "-upgrade_checks_script_path=" + WriteScript("echo listed\n");
  for (const char* op : {"upgrade-check-run-tests", "upgrade-check-list-tests"}) {
    // The words are matched exactly: neither a change of case nor a hyphen is accepted.
    for (const char* type : {"PreUpgrade", "pre-upgrade", "other"}) {
      CliRun r = Cli({"cluster", op, std::string("type=") + type}, {flag});
      EXPECT_EQ(r.code, 1) << op << " " << type;
      EXPECT_EQ(r.out, std::string("Error: Invalid type \"") + type + "\": it must be preupgrade or postupgrade.\n");
    }
  }
  // Checked after the loops, so it holds for the six runs together.
  EXPECT_TRUE(ApiRequests().empty());
}

TEST_F(ClusterUpgradeTest, CheckResults) {
  // The first answer mixes forms: the run's own times are seconds, while a node's times are
  // ready-made text. The instance id and the success flag arrive as strings. The second node has
  // no times, no output and only one of its three counts. The second answer holds nothing but an
  // error.
  server().Script(
      "POST", kShowChecksPath,
      {Reply::Json(200, R"({"test_run_instance_id":"12","skip_test_ids":"t1","request_type":"kPreUpgrade",)"
                        R"("start_time_secs":1700000000,"finish_time_secs":1700000060,"is_run_success":"false",)"
                        R"("instance_failure_reason":"1 node failed","tests_failed_node_ips":["10.0.0.2","10.0.0.3"],)"
                        R"("node_results":[{"node_ip":"10.0.0.2","start_time_secs":"t0","finish_time_secs":"t1",)"
                        R"("test_results_stats":{"num_tests_run":3,"num_tests_passed":2,"num_tests_failed":1},)"
                        R"("test_results_cli_ouput":"disk check FAILED"},{"node_ip":"10.0.0.3",)"
                        R"("test_results_stats":{"num_tests_run":0}}]})"),
       Reply::Json(200, R"({"error":"no runs yet"})")});
  CliRun r = Cli({"cluster", "upgrade-check-show-result"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The run's seconds are formatted, so 1700000060 prints one minute after the start, while a
  // node's "t0" is printed unchanged. For the second node, missing times give empty values and
  // missing counts give 0, but the heading for the test output is left out altogether.
  EXPECT_TRUE(SameText(r.out,
                       "INSTANCE ID                   : 12\n"
                       "SKIPPED TESTS                 : t1\n"
                       "REQUEST TYPE                  : kPreUpgrade\n"
                       "START TIME                    : Tuesday, 14-Nov-23 22:13:20 UTC\n"
                       "FINISH TIME                   : Tuesday, 14-Nov-23 22:14:20 UTC\n"
                       "TEST RUN SUCCESS              : false\n"
                       "FAILURE REASON                : 1 node failed\n"
                       "FAILED NODES                  : [10.0.0.2 10.0.0.3]\n"
                       "NODE IP                       : 10.0.0.2\n"
                       "START TIME                    : t0\n"
                       "FINISH TIME                   : t1\n"
                       "TESTS RUN                     :3\n"
                       "TESTS PASS                    :2\n"
                       "TESTS FAIL                    :1\n"
                       "HEALTHCHECK TEST RESULTS      :\n"
                       "disk check FAILED\n"
                       "NODE IP                       : 10.0.0.3\n"
                       "START TIME                    : \n"
                       "FINISH TIME                   : \n"
                       "TESTS RUN                     :0\n"
                       "TESTS PASS                    :0\n"
                       "TESTS FAIL                    :0\n"));
  // Without an instance the latest run (-1) is asked for.
  EXPECT_EQ(LastBody("POST", kShowChecksPath), R"({"test_run_instance_id":-1})");
  CliRun none = Cli({"cluster", "upgrade-check-show-result", "instance-id=5"});
  // An error member in a 200 answer is printed under its own label, without the empty fields of a
  // result.
  EXPECT_TRUE(SameText(none.out, "UPGRADE ERROR                 : no runs yet\n"));
  EXPECT_EQ(LastBody("POST", kShowChecksPath), R"({"test_run_instance_id":5})");
}

// The listing runs the node's script locally; nothing goes to the service.
TEST_F(ClusterUpgradeTest, CheckListingRunsTheScript) {
  // The script echoes its arguments, so the expected output shows the exact command line it was
  // started with.
  std::string script = WriteScript("echo \"listing: $*\"\n");
  const std::string flag = "-upgrade_checks_script_path=" + script;
  struct Case {
    std::string type;
    std::string out;
  } cases[] = {
      {"preupgrade", "MESSAGE                       : listing: ls-tests --category=kPreUpgrade\n"},
      {"postupgrade", "MESSAGE                       : listing: ls-tests --category=kPostUpgrade\n"},
  };
  for (const auto& c : cases) {
    CliRun r = Cli({"cluster", "upgrade-check-list-tests", "type=" + c.type}, {flag});
    EXPECT_EQ(r.code, 0) << c.type << "\n" << r.err;
    EXPECT_TRUE(SameText(r.out, c.out)) << c.type;
  }
  // In JSON the script's text goes to tests_listing and message stays empty, whereas the plain
  // form prints that text under MESSAGE. The line break written by echo is not part of the value.
  CliRun json = Cli({"cluster", "upgrade-check-list-tests", "type=preupgrade"}, {flag, "-output=json"});
  EXPECT_EQ(json.out, R"({"message":"","tests_listing":"listing: ls-tests --category=kPreUpgrade"})" "\n");
  // Placed after the three successful listings, so it covers the plain and the JSON form.
  EXPECT_TRUE(ApiRequests().empty());

  // Overwrites the same file, so the flag built above now runs a script that fails.
  WriteScript("echo broken >&2\nexit 3\n");
  CliRun failed = Cli({"cluster", "upgrade-check-list-tests", "type=preupgrade"}, {flag});
  // The script's own exit code 3 is not passed on; the command reports 1.
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out.rfind("Error: ", 0), 0u) << failed.out;

  // Nothing was written under this name, so the command has to notice the absent file and name its
  // full path.
  CliRun missing = Cli({"cluster", "upgrade-check-list-tests", "type=preupgrade"},
                       {"-upgrade_checks_script_path=" + dir() + "/none.sh"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "Error: health check binary " + dir() + "/none.sh does not exist\n");
}

}  // namespace
