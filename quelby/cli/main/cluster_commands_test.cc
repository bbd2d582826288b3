// quelby_cli running the cluster commands once from its command line against
// the stand-in management service: output formats and exit codes, the
// request bodies sent, help, parameter errors, history and audit record.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using fake_mgmt::Account;
using fake_mgmt::FakeMgmtServer;
using fake_mgmt::Reply;

constexpr char kStatusPath[] = "/quelbyservices/api/v1/pellix/cluster/status";
constexpr char kCreatePath[] = "/quelbyservices/api/v1/pellix/cluster/cloud_create";

using cli_runner::CliRun;

// A run with arguments and environment of its own (another server, another program).
CliRun RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::string& program = cli_runner::CliPath()) {
  // The program's own path comes first, as argv[0], followed by the arguments.
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return cli_runner::RunProgram(argv, {.env = env});
}

// One status record that serves several checks at once: a node with all its details and one with
// few, unknown keys both at the top level and inside the configuration, a password, and a name
// with angle brackets. The text and JSON tests below each expect a different treatment of these,
// so a change here affects both.
constexpr char kStatusJson[] =
    R"({"clusterId":42,"incarnationId":7,"clusterName":"c1","bulletinState":{"clusterSoftwareVersion":"7.1",)"
    R"("currentOperation":"kUpgrade"},"nodeStatus":[{"nodeId":1,"nodeIps":["10.0.0.1","10.0.0.2"],)"
    R"("nodeSwVersion":"7.1","activeOp":"kNone","serviceStatus":[{"name":"zorrel","processIds":[10,11]}]},)"
    R"({"nodeId":2,"nodeSwVersion":"7.1","activeOp":"kUpgrade","message":"joining"}],)"
    R"("clusterConfig":{"proto":{"clusterId":42,"clusterIncarnationId":7,"clusterName":"c<1>","unknownKey":1,)"
    R"("bulletinBoard":{"serviceState":{"stoppedServicesVec":["rindle",60]}},"ipmiConfig":{"password":"cHc="}},)"
    R"("version":9,"indexes":1},)"
    R"("currentUpgradeTicketHolder":2,"isServiceStateSynced":true,)"
    R"("healingStatus":"kNone","ipPreference":1,"unknownKey":5})";

class ClusterCommandsTest : public cli_runner::CliTest {};

// The whole text is compared exactly, including the space after DONE and the blank lines between
// blocks, so any change to the template shows up here.
TEST_F(ClusterCommandsTest, StatusDefaultFormatFollowsTheTemplate) {
  server_->Script("GET", kStatusPath, {Reply::Json(200, kStatusJson)});
  CliRun r = Cli({"cluster", "status"});
  EXPECT_EQ(r.code, 0) << r.err;
  // kUpgrade in bulletinState is printed as UPGRADING CLUSTER, but a node's own activeOp is
  // printed as it came. Node 2 has no addresses and no services in the record and is named as
  // upgrade ticket holder; its block shows "-" for the addresses, a star after the operation, its
  // message and the DOWN line.
  EXPECT_EQ(r.out,
            "CLUSTER ID                    : 42\n"
            "CLUSTER NAME                  : c1\n"
            "CLUSTER INCARNATION ID        : 7\n"
            "SERVICE STATE SYNC            : DONE \n"
            "CLUSTER ACTIVE OPERATION      : UPGRADING CLUSTER\n"
            "CLUSTER HEAL STATUS           : kNone\n"
            "CLUSTER IP Preference         : 1\n"
            "\n"
            "\n"
            "NODE ID                       : 1\n"
            "NODE IPS                      : 10.0.0.1, 10.0.0.2\n"
            "SOFTWARE VERSION              : 7.1\n"
            "ACTIVE OPERATION              : kNone\n"
            "SERVICE NAME                  :\n"
            "    zorrel                    : 10, 11\n"
            "\n"
            "NODE ID                       : 2\n"
            "NODE IPS                      : -\n"
            "SOFTWARE VERSION              : 7.1\n"
            "ACTIVE OPERATION              : kUpgrade *\n"
            "MESSAGE                       : joining\n"
            "NODE STATUS                   : DOWN\n"
            "\n");
  // One command makes one status request, and the session it opened is closed with one logout.
  EXPECT_EQ(Count("GET", kStatusPath), 1);
  EXPECT_EQ(Count("POST", "/logout"), 1);
}

// The JSON formats do not pass the reply through. It is decoded into the program's own record and
// encoded again, which adds fields the reply lacked and drops those the record does not know.
TEST_F(ClusterCommandsTest, StatusJsonFormatsReencodeTheRecord) {
  const std::string compact =
      R"({"clusterId":42,"incarnationId":7,"clusterName":"c1","bulletinState":{"clusterSoftwareVersion":"7.1",)"
      R"("runAllServices":false,"stoppedServices":null,"currentOperation":"kUpgrade","currentOpScheduledTime":""},)"
      R"("nodeStatus":[{"nodeId":1,"nodeIps":["10.0.0.1","10.0.0.2"],"hostname":"","partOfCluster":false,)"
      R"("clusterId":0,"incarnationId":0,"nodeSwVersion":"7.1","serviceStatus":[{"name":"zorrel","processIds":[10,11]}],)"
      R"("activeOp":"kNone","message":"","uptime":"","lastUpgradeSecs":null},{"nodeId":2,"nodeIps":null,"hostname":"","partOfCluster":false,)"
      R"("clusterId":0,"incarnationId":0,"nodeSwVersion":"7.1","serviceStatus":null,"activeOp":"kUpgrade",)"
      R"("message":"joining","uptime":"","lastUpgradeSecs":null}],"systemAppStatus":null,"message":"","clusterConfig":{"proto":{"clusterId":42,)"
      R"("clusterIncarnationId":7,"clusterName":"c\u003c1\u003e","bulletinBoard":{"serviceState":)"
      R"({"stoppedServicesVec":["rindle",60]}},"ipmiConfig":{"password":"****"}},"version":9},)"
      R"("currentUpgradeTicketHolder":2,"currentRestartTicketHolder":0,"isServiceStateSynced":true,)"
      R"("healingStatus":"kNone","ipPreference":1,"airgapConfig":{}})";
  // Two replies are queued because the two runs below each fetch the status once.
  server_->Script("GET", kStatusPath, {Reply::Json(200, kStatusJson), Reply::Json(200, kStatusJson)});
  CliRun r = Cli({"cluster", "status"}, {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, compact + "\n");
  CliRun p = Cli({"cluster", "status"}, {"-output=prettyjson"});
  EXPECT_EQ(p.code, 0) << p.err;
  // The first fields fix the indent of two spaces and the field order; the remaining checks take
  // one field from the middle and the closing brace on its own line.
  EXPECT_EQ(p.out.rfind("{\n  \"clusterId\": 42,\n  \"incarnationId\": 7,\n", 0), 0u) << p.out;
  EXPECT_NE(p.out.find("\n  \"isServiceStateSynced\": true,\n"), std::string::npos);
  EXPECT_EQ(p.out.substr(p.out.size() - 3), "\n}\n");
}

// An error's text is wrapped according to the output format. The reply with the code
// KNodeBeingAddedToCluster is an exception: although its HTTP status is 500, it is reported as a
// success message with exit code 0.
TEST_F(ClusterCommandsTest, StatusFailuresAndTheNodeBeingAdded) {
  struct Case {
    Reply reply;
    std::string format;
    std::string out;
    int code;
  } cases[] = {
      {Reply::Error(503, "busy"), "default", "Error: busy\n", 1},
      {Reply::Error(503, "busy"), "json", "{\"Error\":\"busy\"}\n", 1},
      {Reply::Error(503, "busy"), "prettyjson", "{\n  \"Error\": \"busy\"\n}\n", 1},
      {Reply::Error(500, "Node is being added to a cluster", "KNodeBeingAddedToCluster"), "default",
       "Success: Node is being added to a cluster\n", 0},
      {Reply::Error(500, "Node is being added to a cluster", "KNodeBeingAddedToCluster"), "prettyjson",
       "{\n  \"message\": \"Node is being added to a cluster\"\n}\n", 0},
  };
  for (auto& c : cases) {
    server_->Script("GET", kStatusPath, {c.reply});
    CliRun r = Cli({"cluster", "status"}, {"-output=" + c.format});
    EXPECT_EQ(r.out, c.out) << c.format;
    EXPECT_EQ(r.code, c.code) << c.format;
  }
  // A reply that does not decode is an error, never an empty status.
  server_->Script("GET", kStatusPath, {Reply::Json(200, R"({"clusterId":"x"})")});
  // The reply holds text where clusterId must be a number.
  CliRun r = Cli({"cluster", "status"}, {"-output=json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("{\"Error\":", 0), 0u) << r.out;
  // A zero clusterId in the output would mean that a default record was printed in place of, or
  // along with, the error.
  EXPECT_EQ(r.out.find("clusterId\":0"), std::string::npos);
}

// A Latin-1 byte in a name, and odd numbers and repeated names under keys the
// configuration does not have (they go): printed as Go prints them, exit 0.
// A configuration nested
// past the decoder's depth limit is an error of the call, not a crash.
TEST_F(ClusterCommandsTest, StatusReplyWithOddBytesAndNesting) {
  // The byte e9 on its own is not valid UTF-8. The number with 30 digits does not fit 64 bits,
  // 1e400 is beyond the range of a double, and "n" occurs twice. All of these must pass the
  // decoder even though the keys are dropped afterwards.
  const std::string odd = "{\"clusterName\":\"caf\xe9\",\"clusterConfig\":{\"proto\":{"
                          "\"n\":123456789012345678901234567890,\"e\":1e400,\"n\":1e5}}}";
  server_->Script("GET", kStatusPath, {Reply::Json(200, odd), Reply::Json(200, odd)});
  CliRun r = Cli({"cluster", "status"}, {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The bytes ef bf bd are the UTF-8 form of U+FFFD, the replacement character, which takes the
  // place of the invalid byte.
  EXPECT_NE(r.out.find("\"clusterName\":\"caf\xef\xbf\xbd\""), std::string::npos) << r.out;
  // With its unknown keys gone the proto object stays as an empty object, and the version, which
  // the reply did not have, is written as 0.
  EXPECT_NE(r.out.find(R"("clusterConfig":{"proto":{},"version":0},)"), std::string::npos)
      << r.out;
  CliRun t = Cli({"cluster", "status"});
  EXPECT_EQ(t.code, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("caf\xef\xbf\xbd"), std::string::npos) << t.out;

  // 40000 opening brackets followed by as many closing ones form well-formed JSON, so the depth is
  // the reason for the refusal. A decoder that recursed without a limit could run out of stack
  // here.
  std::string deep = R"({"clusterName":"c","clusterConfig":)" + std::string(40000, '[') +
                     std::string(40000, ']') + "}";
  server_->Script("GET", kStatusPath, {Reply::Json(200, deep)});
  CliRun d = Cli({"cluster", "status"}, {"-output=json"});
  // Exit code 1 together with the message shows an ordinary error; a crash would have ended the
  // program by a signal.
  EXPECT_EQ(d.code, 1) << d.err;
  EXPECT_NE(d.out.find("exceeded max depth"), std::string::npos) << d.out;
}

// A bracketed IPv6 server address reaches the service on ::1.
TEST(ClusterCommandsIpv6Test, BracketedServerAddress) {
  // This test starts a server of its own because it has to listen on the IPv6 loopback address, so
  // it also builds the directories, login flags and environment itself.
  FakeMgmtServer::Options o;
  o.host = "::1";
  FakeMgmtServer server(o);
  std::string err;
  // A machine without IPv6 loopback cannot start this server, which says nothing about the
  // program, so the test is skipped and not failed.
  if (!server.Start(&err)) GTEST_SKIP() << "no IPv6 loopback here: " << err;
  Account a;
  a.password = "Pass-1";
  server.AddAccount(a);
  Reply six = Reply::Json(200, R"({"clusterName":"six"})");
  // One reply for each form of the address in the loop below.
  server.Script("GET", kStatusPath, {six, six});
  ::tarvex::testing::ScopedTempDir tmp_dir("clustercmds6");
  const std::string dir = tmp_dir.path();
  fs::create_directory(dir + "/logs");
  // The address has to work with brackets and without them; both forms must lead to the same
  // server and port.
  for (const std::string host : {"[::1]", "::1"}) {
    // Logs and temporary files go to the test's own directory, and the syslog socket path names a
    // file the test does not create, so the run leaves nothing outside.
    CliRun r = RunCli({"-log_dir=" + dir + "/logs", "--server=" + host, "-port=" + std::to_string(server.port()),
                       "-username=admin", "-skip_password_prompt=true", "-password=Pass-1", "-output=json",
                       "cluster", "status"},
                      {{"TMPDIR", dir}, {"QUELBY_CLI_SYSLOG_SOCKET", dir + "/no-syslog"}});
    EXPECT_EQ(r.code, 0) << host << ": " << r.out << r.err;
    EXPECT_NE(r.out.find("\"clusterName\":\"six\""), std::string::npos) << host << ": " << r.out;
  }
}

// A handler that throws ends the program through the fatal path, after the
// clean-up steps ran: history saved, logout sent.
TEST_F(ClusterCommandsTest, HandlerFaultRunsCleanUpAndExits255) {
  // The file must not exist yet, or the last check of this test would prove nothing about this
  // run.
  ASSERT_FALSE(fs::exists(dir_ + "/.tarvex_history"));
  std::vector<std::string> args = LoginArgs();
  // -logtostderr sends the fatal message to the error stream, where the check below looks for it.
  // It has to precede the command words, as flags do in the other runs.
  for (const char* w : {"-logtostderr", "fault", "raise"}) args.push_back(w);
  // Uses a separate test program whose "fault raise" command throws, with the same login arguments
  // and environment as the other runs.
  CliRun r = RunCli(args, env(), cli_runner::BuildDir() + "/tests/quelby_cli_faulty");
  EXPECT_EQ(r.code, 255) << r.out << r.err;
  EXPECT_NE(r.err.find("Fatal error: handler blew up"), std::string::npos) << r.err;
  // The logout still reaches the service, so the session is closed although the command failed.
  EXPECT_EQ(Count("POST", "/logout"), 1);
  // The command never returned, so it is not in the history; the history
  // file was written all the same.
  EXPECT_TRUE(fs::exists(dir_ + "/.tarvex_history"));
}

TEST_F(ClusterCommandsTest, StatusPollUntilSynced) {
  std::string pending = R"({"clusterId":1,"isServiceStateSynced":false})";
  std::string synced = R"({"clusterId":1,"isServiceStateSynced":true})";
  // The replies are handed out in order, so the first run sees the pending state and the second
  // the synced one.
  server_->Script("GET", kStatusPath, {Reply::Json(200, pending), Reply::Json(200, synced)});
  CliRun a = Cli({"cluster", "status"});
  // False is printed as IN PROGRESS where true gives DONE; the space before the line break belongs
  // to the text.
  EXPECT_NE(a.out.find("SERVICE STATE SYNC            : IN PROGRESS \n"), std::string::npos) << a.out;
  CliRun b = Cli({"cluster", "status"}, {"-output=prettyjson"});
  EXPECT_NE(b.out.find("\"isServiceStateSynced\": true"), std::string::npos) << b.out;
  EXPECT_EQ(a.code + b.code, 0);
  // An empty reply is an all-empty status, not an error.
  server_->Script("GET", kStatusPath, {Reply::Json(200, "")});
  CliRun c = Cli({"cluster", "status"}, {"-output=json"});
  EXPECT_EQ(c.code, 0);
  // The empty body decodes to the record's defaults: zero numbers, empty text and false.
  EXPECT_EQ(c.out.rfind("{\"clusterId\":0,\"incarnationId\":0,\"clusterName\":\"\",", 0), 0u) << c.out;
  EXPECT_NE(c.out.find("\"isServiceStateSynced\":false"), std::string::npos);
}

// Builds a cloud-create command that lacks just the required node-ips, so each test adds its own
// or leaves it out to provoke the error. The DNS and NTP lists contain repeats on purpose, to show
// that the request carries each entry once.
std::vector<std::string> CreateWords(std::vector<std::string> extra) {
  std::vector<std::string> w = {"cluster",           "cloud-create",          "name=c1",
                                "subnet-gateway=10.0.0.254", "subnet-mask=24", "dns-server-ips=8.8.8.8,1.1.1.1,8.8.8.8",
                                "ntp-servers=ntp1,ntp1", "domain-names=a.com,b.com", "cluster-size=small"};
  for (auto& e : extra) w.push_back(e);
  return w;
}

// Compares the request as exact text, which fixes the field order and the defaults as well as the
// values.
TEST_F(ClusterCommandsTest, CloudCreateSendsTheRecordInFieldOrder) {
  server_->Script("POST", kCreatePath,
                  {Reply::Json(200, R"({"clusterId":9,"incarnationId":3,"clusterName":"c1","clusterSwVersion":"7.1",)"
                                    R"("message":"Created."})")});
  CliRun r = Cli(CreateWords({"node-ips=10.0.0.1,10.0.0.2"}));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::string body;
  for (auto& q : server_->Requests())
    if (q.path == kCreatePath) body = q.body;
  EXPECT_EQ(body,
            R"({"nodeIps":["10.0.0.1","10.0.0.2"],"clusterName":"c1","ntpServers":["ntp1"],)"
            R"("dnsServers":["8.8.8.8","1.1.1.1"],"domainNames":["a.com","b.com"],"clusterGateway":"10.0.0.254",)"
            R"("clusterSubnetCidrLen":"24","enableSoftwareEncryption":false,"rotationalPolicy":90,)"
            R"("metadataFaultTolerance":0,"clusterPartitionHostname":"","ipPreference":1,"clusterSize":"small",)"
            R"("encryptMode":null})");
  // The service answered just "Created."; the program appends the advice about the status command
  // to it.
  EXPECT_EQ(r.out,
            "CLUSTER ID                    : 9\n"
            "CLUSTER NAME                  : c1\n"
            "SOFTWARE VERSION              : 7.1\n"
            "CLUSTER INCARNATION ID        : 3\n"
            "MESSAGE                       : Created. Please use \"cluster status\" command to get the latest status "
            "of the services on each node of the cluster.\n\n");
}

TEST_F(ClusterCommandsTest, CloudCreateWithAppsSubnetAndPrettyJson) {
  server_->Script("POST", kCreatePath, {Reply::Json(200, R"({"clusterId":9,"message":"Created."})")});
  // enable-software-encryption stands without "=" and is read as true. That works for this switch;
  // the parameter error test shows that a bare "hostname" is refused.
  CliRun r = Cli(CreateWords({"node-ips=10.0.0.1", "apps-subnet=10.1.0.0", "apps-subnet-mask=16",
                           "enable-software-encryption", "hostname=vip", "metadata-fault-tolerance=1"}),
              {"-output=prettyjson"});
  EXPECT_EQ(r.code, 0) << r.out;
  std::string body;
  for (auto& q : server_->Requests())
    if (q.path == kCreatePath) body = q.body;
  // With the apps subnet given, its two keys appear between the subnet length and the encryption
  // switch. The rotation period was not given and keeps its default of 90.
  EXPECT_NE(body.find(R"("clusterSubnetCidrLen":"24","appsSubnet":"10.1.0.0","appsSubnetMask":"16",)"
                      R"("enableSoftwareEncryption":true,"rotationalPolicy":90,"metadataFaultTolerance":1,)"
                      R"("clusterPartitionHostname":"vip",)"),
            std::string::npos)
      << body;
  // In the JSON formats the message ends with an escaped line break inside the string.
  EXPECT_NE(r.out.find("\"message\": \"Created. Please use \\\"cluster status\\\" command to get the latest status of "
                       "the services on each node of the cluster.\\n\""),
            std::string::npos)
      << r.out;
}

TEST_F(ClusterCommandsTest, CloudCreateRefusesBadNodeIpsAndSendsNothing) {
  struct Case {
    std::string ips, out;
  } cases[] = {
      {"10.0.0.1,10.0.0.1", "Error: Node IPs:[10.0.0.1 10.0.0.1] cannot contain duplicates.\n"},
      {"10.0.0.1,10.0.0.1,bad", "Error: Node IPs:[10.0.0.1 10.0.0.1 bad] cannot contain duplicates.\n"},
      {"bad,10.0.0.1,10.0.0.1", "Error: Invalid Node IPs:[bad 10.0.0.1 10.0.0.1] found.\n"},
  };
  for (auto& c : cases) {
    CliRun r = Cli(CreateWords({"node-ips=" + c.ips}));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.code, 1);
  }
  CliRun j = Cli(CreateWords({"node-ips=10.0.0.1,10.0.0.1"}), {"-output=json"});
  EXPECT_EQ(j.out, "{\"Error\":\"Node IPs:[10.0.0.1 10.0.0.1] cannot contain duplicates.\"}\n");
  // Covers all four runs: the addresses are checked before the request is made.
  EXPECT_EQ(Count("POST", kCreatePath), 0);
}

// Each row adds words to the same base command and expects one message. The second row repeats
// name with an empty value although the base already has name=c1, and the empty one is still
// reported.
TEST_F(ClusterCommandsTest, ParameterErrorsPrintTheMessageAndHelp) {
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {{}, "Error: Required parameter: node-ips is missing.\n"},
      {{"node-ips=10.0.0.1", "name="}, "Error: No value specified for the param: name\n"},
      {{"node-ips=10.0.0.1", "rotation-period-days=ten"},
       "Error: Invalid value: ten specified for param: rotation-period-days. Details: Failed to parse to the "
       "required type..\n"},
      {{"node-ips=10.0.0.1", "colour=red"}, "Error: Unrecognized param: colour found.\n"},
      {{"node-ips=10.0.0.1", "hostname"},
       "Error: Input param: hostname does not contain valid separator: '='\n"},
  };
  for (auto& c : cases) {
    CliRun r = Cli(CreateWords(c.extra));
    EXPECT_EQ(r.code, 1);
    // The message, an empty line, then the help (the operation is hidden:
    // its help is empty).
    EXPECT_EQ(r.out, c.message + "\n") << r.out;
    CliRun j = Cli(CreateWords(c.extra), {"-output=json"});
    // Cuts the bare message out of the text form: "Error: " is 7 characters long and the final
    // line break 1, so the length is the size minus 8.
    std::string m = c.message.substr(7, c.message.size() - 8);
    // The JSON form carries the message's line break as an escape inside the string and prints no
    // help after it.
    EXPECT_EQ(j.out, "{\"Error\":\"" + m + "\\n\"}\n");
  }
  EXPECT_EQ(Count("POST", kCreatePath), 0);
  // set-option is a visible command, so here the help really follows the message, unlike for the
  // hidden operation above.
  CliRun s = Cli({"set-option", "output"});
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.out.rfind("Error: Required parameter: format is missing.\n\n  DESCRIPTION\n", 0), 0u) << s.out;
}

// Goes through the forms of help: for everything, for an entity, for an operation, with
// abbreviations and with hidden commands shown. Later checks compare with the entity help captured
// early on, and the request count at the end depends on the number of runs.
TEST_F(ClusterCommandsTest, HelpRequests) {
  CliRun top = Cli({"help"});
  EXPECT_EQ(top.code, 0);
  // Every visible entity, one line each with its short name; hidden ones
  // (show-hidden, hide-secure-param, ...) are left out.
  const std::string& t = top.out;
  EXPECT_EQ(t.rfind("  Available entity commands:\n\n    ", 0), 0u) << t;
  EXPECT_NE(t.find("\n    cluster                                 To run any Cluster related operations.\n"),
            std::string::npos) << t;
  EXPECT_NE(t.find("\n    set-option, set                         To set or override existing CLI options at "
                   "runtime.\n"),
            std::string::npos) << t;
  for (const char* hidden : {"show-hidden", "hide-secure-param"}) EXPECT_EQ(t.find(hidden), std::string::npos);
  const std::string end = "\n\n  Type \"help\" after an entity name for the list of operations for that entity.\n\n";
  // Ensures that the subtraction in the next line cannot wrap around when the output is too short.
  ASSERT_GT(t.size(), end.size());
  EXPECT_EQ(t.substr(t.size() - end.size()), end);
  CliRun e = Cli({"cluster"});
  // An entity without an operation is an error by its exit code, although what it prints is the
  // ordinary list of operations.
  EXPECT_EQ(e.code, 1);
  const std::string entity = e.out;
  EXPECT_EQ(entity.rfind("  Available operations for the entity \"cluster\":\n\n", 0), 0u) << entity;
  EXPECT_NE(entity.find("\n    status                                         To get the status of the Cluster.\n"),
            std::string::npos);
  EXPECT_EQ(entity.find("cloud-create"), std::string::npos);  // hidden
  const std::string footer =
      "\n  Type \"help\" after \"cluster <operation>\" for the list of parameters for that operation.\n\n";
  EXPECT_EQ(entity.substr(entity.size() - footer.size()), footer);
  // A shortened "he" is accepted as help. The text is the same as for the bare entity, but the
  // exit code is 0 because help was asked for.
  CliRun eh = Cli({"cluster", "he"});
  EXPECT_EQ(eh.code, 0);
  EXPECT_EQ(eh.out, entity);
  // Any letter case enters help mode; the help printer itself compares
  // exactly, so the word is named as an unsupported operation.
  CliRun mixed = Cli({"cluster", "HeL"});
  EXPECT_EQ(mixed.code, 0);
  EXPECT_EQ(mixed.out, "Error: Unsupported operation: \"HeL\".\n\n" + entity);
  // "set" is the short name of set-option. A trailing "h" asks for help even after a complete
  // parameter, so the description is printed in place of a format change.
  CliRun op = Cli({"set", "output", "format=json", "h"});
  EXPECT_EQ(op.code, 0);
  EXPECT_EQ(op.out,
            "  DESCRIPTION\n    To control the CLI output format.\n\n  PARAMS\n"
            "    format                        [string]               required  Desired CLI output format at "
            "runtime, e.g. default, json, prettyjson. \n\n");
  CliRun st = Cli({"cluster", "status", "help"});
  EXPECT_EQ(st.out, "  DESCRIPTION\n    To get the status of the Cluster.\n\n"
                    "  No parameters required to run this operation.\n\n");
  // show-hidden after the help word makes a hidden operation describe itself; without it the help
  // would be empty, as the parameter error test expects.
  CliRun hidden = Cli({"cluster", "cloud-create", "help", "show-hidden"});
  EXPECT_NE(hidden.out.find("    node-ips                      [list of strings]      required  Comma separated list "
                            "of Node IP addresses (IPv4 or IPv6). \n"),
            std::string::npos)
      << hidden.out;
  CliRun all = Cli({"h", "show-hidden"});
  EXPECT_NE(all.out.find("    show-hidden, sh                         Turns on/off the display of hidden commands in "
                         "the help. {{This is a hidden parameter.}}\n"),
            std::string::npos);
  // Eight runs with two requests each make 16. Help is produced by the program itself, and no run
  // asked the service for anything else.
  EXPECT_EQ(server_->Requests().size(), 2 * 8u);  // each run: login and logout only
}

// Help text is not JSON, so it is suppressed in the JSON formats. An entity without an operation
// therefore prints nothing, and the exit code is the only sign of the error.
TEST_F(ClusterCommandsTest, JsonFormatsPrintNoHelpAfterErrors) {
  CliRun e = Cli({"cluster"}, {"-output=json"});
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.code, 1);
  CliRun u = Cli({"volume", "list"}, {"-output=prettyjson"});
  EXPECT_EQ(u.out, "{\n  \"Error\": \"Unsupported entity command: \\\"volume\\\", Try \\\"help\\\".\\n\"\n}\n");
  // "stat" is not accepted as a short form of "status", unlike the shortened help words.
  CliRun o = Cli({"cluster", "stat"}, {"-output=json"});
  EXPECT_EQ(o.out, "{\"Error\":\"Invalid operation: \\\"stat\\\" specified.\\n\"}\n");
  CliRun d = Cli({"cluster", "stat"});
  EXPECT_EQ(d.out.rfind("Error: Invalid operation: \"stat\" specified.\n\n  Available operations", 0), 0u) << d.out;
}

TEST_F(ClusterCommandsTest, HistoryAndAuditRecordOfOneCommand) {
  // The listener has to exist before the program runs, and the environment is then pointed at its
  // socket, so the record comes to the test.
  cli_runner::AuditListener audit(dir_ + "/syslog");
  ASSERT_TRUE(audit.ok());
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  server_->Script("GET", kStatusPath, {Reply::Json(200, "{}")});
  CliRun r = Cli({"cluster", "status"});
  EXPECT_EQ(r.code, 0);
  std::optional<std::string> got = audit.Next();
  ASSERT_TRUE(got.has_value());
  std::string rec = *got;
  // 14 is the syslog priority: facility 1 (user) times 8 plus severity 6 (informational).
  EXPECT_EQ(rec.rfind("<14>", 0), 0u) << rec;
  EXPECT_NE(rec.find(" cli_audit["), std::string::npos) << rec;
  EXPECT_NE(rec.find("]: User: admin Domain: LOCAL Timestamp: "), std::string::npos) << rec;
  // The expected ending is 25 characters long including the line break, so the record must finish
  // with the command and nothing after it.
  EXPECT_EQ(rec.substr(rec.size() - 25), " Command: cluster status\n") << rec;
  std::ifstream h(dir_ + "/.tarvex_history");
  std::string line;
  // The command is the first line of the history file, with its words joined by a space and
  // without the login flags.
  std::getline(h, line);
  EXPECT_EQ(line, "cluster status");
  // A remote server gets no audit record from a one-shot command.
  EXPECT_EQ(RunCli({"-server=localhost"}, {{"TMPDIR", dir_}}).code, 1);
}

TEST_F(ClusterCommandsTest, EachCommandOfTheShellHasItsOwnReturnCode) {
  // The first status gets the error and the second an empty record, in the order in which the
  // shell sends them.
  server_->Script("GET", kStatusPath, {Reply::Error(503, "busy"), Reply::Json(200, "{}")});
  // Set output to json, a failing status, then a good one: in the shell the
  // second status must not inherit the failure (the last line prints the
  // record, not an error).
  CliRun r = Cli({}, {}, "set output format=JSON\ncluster status\ncluster status\nexit\n");
  // The third argument is the text typed into the shell. The shell exits with 0 even though one of
  // its commands failed.
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string& all = r.out;
  // "JSON" is accepted in capitals and reported in lower case, and this confirmation is itself
  // already printed in the new format.
  EXPECT_NE(all.find("{\"message\":\"Output format has been changed to \\\"json\\\".\"}\n"), std::string::npos) << all;
  EXPECT_NE(all.find("{\"Error\":\"busy\"}\n"), std::string::npos) << all;
  // The empty object is printed as a record of defaults, so a zero clusterId marks the second
  // status as a success.
  EXPECT_NE(all.find("{\"clusterId\":0,"), std::string::npos) << all;
  EXPECT_NE(all.find("Exiting Tarvex CLI Shell.\n"), std::string::npos);
}

}  // namespace
