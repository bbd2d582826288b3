// quelby_cli forming, growing and destroying a cluster against the stand-in
// service: the node-agent request bodies, the printed answers, the local
// refusals (nothing sent), the prompts of the shell by chassis model, and
// secrets kept out of output and logs.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

// Black-box tests that run the command-line tool as a user would, with canned HTTP replies, and
// judge it by exit code, printed text and the requests the fake service recorded. A test first
// writes the hardware file if the chassis model matters, then scripts one reply per request it
// expects, then runs the tool once per command or drives its shell by text on standard input or by
// keys in tmux. Request counts add up over the life of a test, so later steps compare with a
// running total or with a count taken just before. The log directory also gathers the output of
// all runs so far, which lets one search at the end cover them.
constexpr char kBringupPath[] = "/quelbyservices/api/v1/pellix/cluster/bringup";
constexpr char kExpandPath[] = "/quelbyservices/api/v1/pellix/cluster/expand";
constexpr char kCloudJoinPath[] = "/quelbyservices/api/v1/pellix/cluster/add_cloud_nodes";
constexpr char kDestroyPath[] = "/quelbyservices/api/v1/pellix/cluster/destroy";
constexpr char kRoboPath[] = "/quelbyservices/api/v1/pellix/cluster/virtual_robo_create";

// The answer has the same four leading fields for create and add-nodes, but only create carries a
// message. The tool appends its status hint to that message, so kCreatedText below is this record
// plus the hint and a blank line.
constexpr char kCreated[] =
    R"({"clusterId":42,"incarnationId":7,"clusterName":"c1","clusterSwVersion":"7.1","message":"Cluster created."})";
constexpr char kCreatedText[] =
    "CLUSTER ID                    : 42\n"
    "CLUSTER NAME                  : c1\n"
    "SOFTWARE VERSION              : 7.1\n"
    "CLUSTER INCARNATION ID        : 7\n"
    "MESSAGE                       : Cluster created. Please use \"cluster status\" command to get the latest "
    "status of the services on each node of the cluster.\n"
    "\n";

// Secrets planted on command lines; none may show in output or logs.
constexpr char kIpmiSecret[] = "Ipmi-Secret-93";
// The test places this value second in a comma-separated key list, so it checks that a secret
// inside a list stays hidden as well, not just one that is a whole argument.
constexpr char kNtpKeySecret[] = "NtpKey-Secret-51";
constexpr char kHmacSecret[] = "HMACSECRET77";
constexpr char kTotpSecret[] = "TotpSecret-606";

// Gives the tests one hardware description path per test directory and passes it to every start of
// the tool, in one-shot mode, the line shell and tmux alike. Without that flag the prompts would
// depend on the machine the tests run on.
class ClusterCreateTest : public cli_runner::CliTest {
 protected:
  // The base set-up runs first, because the path is built from dir(). No file is created here: a
  // test that never calls Chassis() runs with a missing description, which the tool treats as an
  // unknown model.
  void SetUp() override {
    CliTest::SetUp();
    hardware_ = dir() + "/hardware.json";
  }
  // The node's hardware description names this chassis model.
  void Chassis(const std::string& model) {
    // The temporary stream truncates the file, and closes it at the end of this statement, so a
    // process started afterwards reads the whole text. The model is pasted in unescaped and must
    // hold no quote or backslash.
    std::ofstream(hardware_) << R"({"chassisModel":")" << model << R"("})";
  }
  // Runs the tool to its end and returns its exit code and both outputs. With no words it starts
  // the line shell, which takes its commands from input. The flags are taken by value because the
  // hardware flag is appended to them.
  CliRun Run(const std::vector<std::string>& words, std::vector<std::string> flags = {},
             const std::string& input = "") {
    flags.push_back("-hardware_description_file=" + hardware_);
    return Cli(words, flags, input);
  }
  // Every log file of the runs so far, joined.
  std::string Logs() const {
    // Files are joined in directory order, which is unspecified, so the result suits a search for
    // a substring and not a comparison. The iterator throws if the logs directory does not exist,
    // so call this only after a run.
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir() + "/logs"))
      if (e.is_regular_file()) all += cli_runner::ReadFile(e.path().string());
    return all;
  }
  // Wide enough for a whole prompt on the command row.
  bool StartShell() { return StartTmuxShell({"-hardware_description_file=" + hardware_}, 220, 24); }

  // Set once in SetUp(). Chassis() rewrites the file behind it, and the path itself stays the
  // same, so a model change reaches the next process that is started.
  std::string hardware_;
};

TEST_F(ClusterCreateTest, CreateSendsOneBringupRequest) {
  server().Script("POST", kBringupPath, {Reply::Json(200, kCreated)});
  CliRun r = Run({"cluster", "create", "name=c1", "node-ips=10.1.1.1,10.1.1.2", "node-ids=11,12",
                  "node-ipmi-ips=10.9.0.1,10.9.0.2", "use-as-compute-nodes=false,true",
                  "subnet-mask-groups=zone1/10.1.1.1:10.1.1.2/255.255.255.0", "subnet-gateways=10.2.0.1,10.1.1.254",
                  "dns-server-ips=10.0.0.53,10.0.0.54,10.0.0.53", "ntp-servers=ntp1,ntp2,ntp1",
                  "domain-names=a.com,b.com,a.com", "hostname=h1", "vips=10.1.1.100,10.1.1.101,10.1.1.100",
                  "ipmi-username=root", std::string("ipmi-password=") + kIpmiSecret, "ipmi-subnet-gateway=10.9.0.254",
                  "ipmi-subnet-mask=255.255.255.0", "ntp-auth-enable=true",
                  std::string("ntp-auth-keys=k1,") + kNtpKeySecret + ",k3", "ntp-auth-key-ids=1,2,3",
                  "trust-domain=t.example", "services-gflags=ostrel:v:1;ostrel:minloglevel:2;wendle:v:1",
                  "enable-fips-mode=true", "metadata-fault-tolerance=1", "enable-cluster-destroy-api=true",
                  std::string("cluster-destroy-hmac-key=") + kHmacSecret});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(SameText(r.out, kCreatedText));
  // A fatal check, since the body comparison that follows means nothing unless exactly one request
  // was recorded.
  ASSERT_EQ(Count("POST", kBringupPath), 1);
  // Every key in declaration order, as the node agent reads it: the subnet
  // group of the example, NTP keys by server position (repeats kept), lists
  // without repeats, FIPS mode forwarded.
  EXPECT_EQ(LastBody("POST", kBringupPath),
            R"({"clusterName":"c1","ntpServers":["ntp1","ntp2"],"ntpServerAuthInfo":[)"
            R"({"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"k1","ntpServer":"ntp1"},)"
            R"({"ntpServerAuthKeyId":2,"ntpServerAuthKeyValue":"NtpKey-Secret-51","ntpServer":"ntp2"},)"
            R"({"ntpServerAuthKeyId":3,"ntpServerAuthKeyValue":"k3","ntpServer":"ntp1"}],)"
            R"("ntpAuthenticationEnabled":true,"dnsServers":["10.0.0.53","10.0.0.54"],"dnsGroups":null,)"
            R"("domainNames":["a.com","b.com"],"clusterGateway":"","clusterSubnetCidrLen":"",)"
            R"("clusterSubnetGroups":[{"id":0,"name":"zone1","nodeIds":null,"nodeIps":["10.1.1.1","10.1.1.2"],)"
            R"("type":0,"subnetInfo":{"subnetIp":"10.1.1.0","subnetCidr":24,"subnetIpv4Mask":"255.255.255.0",)"
            R"("gateway":"10.1.1.254"},"dnsInfo":{"dnsServers":null},"bgpInfo":{"localAs":0,)"
            R"("timers":{"keepalive":0,"holdTime":0},"redistributeConnected":false}}],)"
            R"("ipmiGateway":"10.9.0.254","ipmiSubnetCidrLen":"255.255.255.0","ipmiUsername":"root",)"
            R"("ipmiPassword":"Ipmi-Secret-93","bondingMode":0,"mtu":0,"enableSoftwareEncryption":false,)"
            R"("enableHardwareEncryption":false,"rotationalPolicy":90,"enableFipsMode":true,)"
            R"("ignoreSwIncompatibility":false,"nodes":[)"
            R"({"id":11,"ip":"10.1.1.1","ipmiIp":"10.9.0.1","appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
            R"("useAsComputeNode":false,"secondaryIp":""},)"
            R"({"id":12,"ip":"10.1.1.2","ipmiIp":"10.9.0.2","appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
            R"("useAsComputeNode":true,"secondaryIp":""}],"metadataFaultTolerance":1,)"
            R"("servicesGflags":[{"serviceName":"ostrel","gflags":[)"
            R"({"name":"v","value":"1","reason":null,"timestamp":null,"productModel":""},)"
            R"({"name":"minloglevel","value":"2","reason":null,"timestamp":null,"productModel":""}]},)"
            R"({"serviceName":"wendle","gflags":[{"name":"v","value":"1","reason":null,"timestamp":null,)"
            R"("productModel":""}]}],)"
            R"("skipResourceValidation":false,"vips":["10.1.1.100","10.1.1.101"],"hostname":"h1",)"
            R"("isNetworkConfigDone":false,"ipPreference":1,"enableClusterDestroy":true,)"
            R"("clusterDestroyHmacKey":"HMACSECRET77","serviceIdentityTrustDomain":"t.example",)"
            R"("serviceIdentityTrustDomainMode":0,"encryptMode":null})");
  // The secrets reached the node agent, and nothing else.
  const std::string logs = Logs();
  // Only the three secrets given to this command are searched for. Both output streams and the
  // logs are checked, since hiding a value in one place says nothing about the others.
  for (const char* s : {kIpmiSecret, kNtpKeySecret, kHmacSecret}) {
    EXPECT_EQ(r.out.find(s), std::string::npos) << s;
    EXPECT_EQ(r.err.find(s), std::string::npos) << s;
    EXPECT_EQ(logs.find(s), std::string::npos) << s;
  }
}

// The counterpart of the full request: one subnet given by mask and gateway, DNS by group, and the
// rest left out. It pins what an omitted option becomes, which differs by field: null, an empty
// array, an absent key or a fixed default.
TEST_F(ClusterCreateTest, CreateWithOneSubnetAndDefaults) {
  server().Script("POST", kBringupPath, {Reply::Json(200, kCreated)});
  CliRun r = Run({"cluster", "create", "name=c1", "node-ips=10.1.1.1", "subnet-mask=24", "subnet-gateway=10.1.1.254",
                  "dns-groups=dns1/10.1.1.1/10.1.0.1:10.1.0.2", "ntp-servers=ntp1", "hostname=h1",
                  "ntp-auth-enable=true"},
                 {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  nlohmann::json body = JsonOf(LastBody("POST", kBringupPath));
  // The mask travels as the text that was typed, here a prefix length; the virtual-robo-create
  // test sends a dotted mask through the same key.
  EXPECT_EQ(body["clusterSubnetCidrLen"], "24");
  EXPECT_EQ(body["clusterGateway"], "10.1.1.254");
  // On a non-const json, operator[] inserts null for an absent key, so is_null() accepts both null
  // and absent. Where absence itself matters, as for the NTP keys below, contains() is used, and
  // it must come before any operator[] on that key.
  EXPECT_TRUE(body["clusterSubnetGroups"].is_null());
  // With no dns-server-ips the list is empty and not null, unlike the omitted vips further down.
  EXPECT_EQ(body["dnsServers"], nlohmann::json::array());
  EXPECT_EQ(body["dnsGroups"][0]["dnsInfo"]["dnsServers"], (nlohmann::json{"10.1.0.1", "10.1.0.2"}));
  // Authentication on, no keys: no entries, the switch still sent.
  EXPECT_FALSE(body.contains("ntpServerAuthInfo"));
  EXPECT_EQ(body["ntpAuthenticationEnabled"], true);
  EXPECT_TRUE(body["vips"].is_null());
  EXPECT_TRUE(body["metadataFaultTolerance"].is_null());
  EXPECT_EQ(body["ipPreference"], 1);
  EXPECT_EQ(body["rotationalPolicy"], 90);
  EXPECT_EQ(body["enableFipsMode"], false);
  // Parsed on both sides, so key order does not count here. With no node-ids the id is 0, and with
  // no IPMI address the field is an empty string.
  EXPECT_EQ(body["nodes"], nlohmann::json::parse(R"([{"id":0,"ip":"10.1.1.1","ipmiIp":"",)"
                                                 R"("appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
                                                 R"("useAsComputeNode":false,"secondaryIp":""}])"));
  // The JSON modes print the answer record with the hint in its message.
  nlohmann::json out = JsonOf(r.out);
  EXPECT_EQ(out["message"],
            "Cluster created. Please use \"cluster status\" command to get the latest status of the services on "
            "each node of the cluster.\n");
  EXPECT_EQ(out["clusterId"], 42);
}

// Runs one faulty command per case and expects exit code 1 and the exact message. The base words
// leave out the node, subnet and DNS options; each case supplies them with a single defect, so
// that the message can be tied to it.
TEST_F(ClusterCreateTest, CreateRefusalsSendNothing) {
  const std::vector<std::string> base = {"cluster", "create", "name=c1", "ntp-servers=n1,n2", "hostname=h1"};
  // Shared by both subnet group errors. It already ends in a newline, and the cases add another,
  // so the expected output closes with a blank line.
  const std::string example = "example format: zone1/10.1.1.1:10.1.1.2/20,zone2/10.2.1.1/20\n";
  struct Case {
    std::vector<std::string> extra;
    // The complete expected output and not a fragment of it; it also serves as the failure label
    // in the loop, to show which case broke.
    std::string out;
  } cases[] = {
      {{"node-ips=10.1.1.1,10.1.1.2,10.1.1.3", "node-ids=1,2", "subnet-mask=24", "dns-server-ips=10.0.0.53"},
       "Error: Number of node IDs:2 and IPs:3 do not match.\n"},
      {{"node-ips=10.1.1.1", "node-ipmi-ips=10.9.0.1,10.9.0.2", "subnet-mask=24", "dns-server-ips=10.0.0.53"},
       "Error: Number of node IPs:1 and IPMI IPs:2 do not match.\n"},
      {{"node-ips=10.1.1.1", "subnet-mask-groups=zone1", "dns-server-ips=10.0.0.53"},
       "Error: Invalid subnet group input format. " + example + "\n"},
      {{"node-ips=10.1.1.1", "subnet-mask-groups=zone1/10.1.1.1/33", "dns-server-ips=10.0.0.53"},
       "Error: Invalid subnet info specified: zone1/10.1.1.1/33 " + example + "\n"},
      {{"node-ips=10.1.1.1", "subnet-mask-groups=zone1/10.1.1.1/24", "subnet-gateways=gw",
        "dns-server-ips=10.0.0.53"},
       "Error: One or more invalid cluster gateway(s) specified: [gw]\n\n"},
      {{"node-ips=10.1.1.1", "subnet-mask=24", "dns-groups=dns1"},
       "Error: Invalid dns group input format. example format: "
       "dns1/10.1.1.1:10.1.1.2/10.1.0.1,dns2/10.2.1.1/10.2.0.1\n\n"},
      {{"node-ips=10.1.1.1", "subnet-mask=24", "dns-server-ips=10.0.0.53", "ntp-auth-enable=true",
        std::string("ntp-auth-keys=k1,") + kNtpKeySecret, "ntp-auth-key-ids=1"},
       "Error: Missing key ID or key value for some server(s).\n"},
      {{"node-ips=10.1.1.1", "subnet-mask=24", "dns-server-ips=10.0.0.53", "services-gflags=ostrel:v"},
       "Error: Malformatted string for service gflag. Expected at least two ':' in 'ostrel:v'\n"},
  };
  // The words are copied from the base on each pass, so the options of one case cannot leak into
  // the next. In the count cases the message gives both numbers, for example 2 IDs against 3
  // addresses. In the NTP case there are two servers and two keys but one key ID, and the message
  // must not repeat the keys.
  for (auto& c : cases) {
    std::vector<std::string> words = base;
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1) << c.out;
    EXPECT_TRUE(SameText(r.out, c.out));
    EXPECT_EQ(r.out.find(kNtpKeySecret), std::string::npos);
  }
  // One total after the loop covers every case: a single request sent by any of them would make it
  // nonzero.
  EXPECT_EQ(Count("POST", kBringupPath), 0);
  EXPECT_EQ(Logs().find(kNtpKeySecret), std::string::npos);
}

// Covers a refusal by the service and a fault found locally. The first run comes before the
// hardware file exists, so it also shows that a missing description does not stop the request.
TEST_F(ClusterCreateTest, CreateFailureAndBrokenHardwareDescription) {
  server().Script("POST", kBringupPath, {Reply::Error(500, "Node 10.1.1.1 is not free")});
  const std::vector<std::string> words = {"cluster", "create", "name=c1", "node-ips=10.1.1.1", "subnet-mask=24",
                                          "dns-server-ips=10.0.0.53", "ntp-servers=n1", "hostname=h1"};
  // JSON mode applies to failures too: the service's error text comes out as a one-key object on
  // standard output, with exit code 1.
  CliRun r = Run(words, {"-output=json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\"Error\":\"Node 10.1.1.1 is not free\"}\n");

  // A description that does not decode stops the command before anything
  // else; a missing one is an unknown model (no prompt, request sent).
  std::ofstream(hardware_) << "{broken";
  CliRun b = Run(words);
  EXPECT_EQ(b.code, 1);
  // rfind with position 0 tests for a prefix. Only the prefix is pinned, because what follows it
  // is the detail of the decoding error.
  EXPECT_EQ(b.out.rfind("Error: Error while unmarshalling hardware JSON contents ", 0), 0u) << b.out;
  // Still the one request of the first run, so the broken description stopped the second before it
  // sent anything.
  EXPECT_EQ(Count("POST", kBringupPath), 1);
}

// Three runs: one on defaults, one with the switches turned off and groups given, and one refused.
// Only the first two reach the service, hence two scripted replies.
TEST_F(ClusterCreateTest, AddNodesExpandRequest) {
  const std::string answer = R"({"clusterId":42,"incarnationId":7,"clusterName":"c1","clusterSwVersion":"7.1"})";
  server().Script("POST", kExpandPath, {Reply::Json(200, answer), Reply::Json(200, answer)});
  // With in-same-rack=true a single rack ID serves every chassis, so CS1 and CS2 both map to 9.
  // The same serials and rack ID without that option are refused at the end of this test.
  CliRun r = Run({"cluster", "add-nodes", "node-ips=10.1.1.3,10.1.1.4", "chassis-serials=CS1,CS2", "rack-ids=9",
                  "in-same-rack=true", "vips=10.1.1.200,10.1.1.200"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // This answer has no message field, so no MESSAGE line is printed and the hint follows as a
  // Success line of its own.
  EXPECT_TRUE(SameText(r.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER NAME                  : c1\n"
                       "SOFTWARE VERSION              : 7.1\n"
                       "CLUSTER INCARNATION ID        : 7\n"
                       "Success: Please use \"cluster status\" command to get the latest status for the new nodes "
                       "added to the cluster.\n\n"));
  // Pins the defaults: partition -1, and both autoUpdate and ignoreSwIncompatibility true when
  // nothing is said about them. The nodes carry no IPMI gateway or mask keys at all; those appear
  // only when given, as the next run shows.
  EXPECT_EQ(LastBody("POST", kExpandPath),
            R"({"nodes":[{"id":0,"ip":"10.1.1.3","ipmiIp":"","appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
            R"("useAsComputeNode":false,"secondaryIp":""},{"id":0,"ip":"10.1.1.4","ipmiIp":"",)"
            R"("appsReservedMemoryPct":0,"appsReservedCpuPct":0,"useAsComputeNode":false,"secondaryIp":""}],)"
            R"("clusterPartitionId":-1,"autoUpdate":true,"ignoreSwIncompatibility":true,"vips":["10.1.1.200"],)"
            R"("isNetworkConfigDone":false,"chassisSerialToRackIdMap":{"CS1":9,"CS2":9},"dnsGroups":null,)"
            R"("subnetGroups":null,"serviceIdentityTrustDomain":"","serviceIdentityTrustDomainMode":0})");

  // Told otherwise, the switches follow; IPMI network per node; groups.
  CliRun s = Run({"cluster", "add-nodes", "node-ips=10.1.1.3", "node-ipmi-ips=10.9.0.3",
                  "node-ipmi-subnet-gateways=10.9.0.254", "node-ipmi-subnet-masks=24", "auto-update=false",
                  "force=false", "subnet-mask-groups=z/10.1.1.3/24", "dns-groups=d/10.1.1.3/10.1.0.1"});
  EXPECT_EQ(s.code, 0) << s.out << s.err;
  nlohmann::json body = JsonOf(LastBody("POST", kExpandPath));
  EXPECT_EQ(body["clusterPartitionId"], -1);
  EXPECT_EQ(body["autoUpdate"], false);
  EXPECT_EQ(body["ignoreSwIncompatibility"], false);
  EXPECT_EQ(body["nodes"][0]["ipmiGateway"], "10.9.0.254");
  EXPECT_EQ(body["nodes"][0]["ipmiSubnetMask"], "24");
  EXPECT_EQ(body["subnetGroups"][0]["subnetInfo"]["subnetIp"], "10.1.1.0");
  EXPECT_EQ(body["dnsGroups"][0]["name"], "d");
  // No serials give an empty object, whereas no virtual addresses give null.
  EXPECT_EQ(body["chassisSerialToRackIdMap"], nlohmann::json::object());
  EXPECT_TRUE(body["vips"].is_null());

  // Two serials against one rack ID, with no in-same-rack to spread it, is a count mismatch.
  CliRun bad = Run({"cluster", "add-nodes", "node-ips=10.1.1.3", "chassis-serials=CS1,CS2", "rack-ids=9"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(SameText(bad.out, "Error: Number of chassis serials and rackIds is not consistent\n"));
  EXPECT_EQ(Count("POST", kExpandPath), 2);
}

// Success is decided by the code of each node and not by the HTTP status: both replies are 200,
// yet the second must fail the command. The replies are used in order, one for each run that gets
// as far as sending.
TEST_F(ClusterCreateTest, AddCloudNodes) {
  server().Script(
      "POST", kCloudJoinPath,
      {Reply::Json(200, R"({"clusterId":42,"incarnationId":7,"nodeStatus":[{"code":"KNoError","nodeId":5,)"
                        R"("nodeIps":["10.1.1.5"],"message":"joined"},{"code":"KNoError","nodeId":6}]})"),
       Reply::Json(200, R"({"clusterId":42,"nodeStatus":[{"code":"KNoError","nodeId":5,"nodeIps":["10.1.1.5"]},)"
                        R"({"code":"KNodeUnconfigured","nodeId":6,"nodeIps":["10.1.1.6"]},)"
                        R"({"code":"KNodeNotReachable","nodeId":7,"nodeIps":["10.1.1.7","fd00::7"]}]})")});
  CliRun ok = Run({"cluster", "add-cloud-nodes", "node-ips=10.1.1.5,10.1.1.6"});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  // The second node has neither addresses nor a message, so its address line shows a dash and its
  // MESSAGE line is left out.
  EXPECT_TRUE(SameText(ok.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER INCARNATION ID        : 7\n"
                       "NODE ID                       : 5\n"
                       "NODE IPS                      : 10.1.1.5\n"
                       "MESSAGE                       : joined\n"
                       "NODE ID                       : 6\n"
                       "NODE IPS                      : -\n"
                       "Success: Please use \"cluster status\" command to get the latest status for the new nodes "
                       "added to the cluster.\n\n"));
  // The partition sent here is 0, while add-nodes sends -1.
  EXPECT_EQ(LastBody("POST", kCloudJoinPath), R"({"nodeIps":["10.1.1.5","10.1.1.6"],"clusterPartitionId":0})");

  // Two failed nodes: one error naming both, in answer order; no success.
  CliRun failed = Run({"cluster", "cloud-join", "node-ips=10.1.1.5,10.1.1.6,10.1.1.7"});
  // cloud-join reaches the same path as add-cloud-nodes. Node 5 succeeded and is not named; node 7
  // has two addresses and both are listed, so two failed nodes give three entries. A partial
  // success still ends with exit code 1.
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(SameText(failed.out, "Error: Failed to add following nodes: 10.1.1.6, 10.1.1.7, fd00::7.\n"));

  // The second address differs from the first only by a leading zero in its last part. The command
  // must fail and leave the count at 2; the wording of the error is not pinned.
  CliRun dup = Run({"cluster", "add-cloud-nodes", "node-ips=10.1.1.5,10.1.1.05"});
  EXPECT_EQ(dup.code, 1);
  EXPECT_EQ(Count("POST", kCloudJoinPath), 2);
}

// The second record, with node ID 0 and no addresses, has no counterpart in kDestroyedText: the
// command prints nothing for it.
constexpr char kDestroyed[] =
    R"({"nodeStatus":[{"code":"KNoError","nodeId":5,"nodeIps":["10.1.1.5"],"message":"Destroying"},{"code":"KNoError","nodeId":0}],)"
    R"("message":"Destroy started"})";
// The message of a node becomes its NODE STATUS line, and the message of the whole answer becomes
// the CLUSTER DESTROY STATUS line after the nodes.
constexpr char kDestroyedText[] =
    "NODE ID                       : 5\n"
    "NODE IPS                      : 10.1.1.5\n"
    "NODE STATUS                   : Destroying\n"
    "CLUSTER DESTROY STATUS        : Destroy started\n"
    "  To check the destroy status of each node, please run \"node status\" command for that node.\n";

// One-shot mode asks nothing: an answer waiting on standard input is not
// read, the request goes at once.
TEST_F(ClusterCreateTest, DestroyInOneShotModeIsSentAtOnce) {
  server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed)});
  // The waiting input is a refusal on purpose: if the command read it as an answer, no request
  // would be sent and the checks below would fail.
  CliRun r = Run({"cluster", "destroy", "id=42", std::string("totp=") + kTotpSecret}, {}, "n\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(SameText(r.out, kDestroyedText));
  // The one-time code must arrive in full in the request, though it may not show in output or
  // logs. The two switches left out are sent as explicit false.
  EXPECT_EQ(LastBody("POST", kDestroyPath),
            R"({"clusterId":42,"force":false,"totp":"TotpSecret-606","enableDataReuse":false})");
  EXPECT_EQ(r.out.find(kTotpSecret), std::string::npos);
  EXPECT_EQ(Logs().find(kTotpSecret), std::string::npos);
}

// The line shell (standard input no terminal: a script) asks too, and
// reads the answer as the next line of its input: only y sends; no, any
// other answer and the end of input send nothing, and an answer never runs
// as a command.
TEST_F(ClusterCreateTest, DestroyInTheLineShellAsksFirst) {
  // Two replies, because two of the five cases send one request each.
  server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed), Reply::Json(200, kDestroyed)});
  const std::string destroy = std::string("cluster destroy id=42 totp=") + kTotpSecret + "\n";
  const std::string question = "Are you sure you want to destroy cluster? (y/n): ";
  // The second case holds two destroys: "no" answers the first, and "cluster status" is used up as
  // the answer to the second. In the last case " Y " is accepted despite the spaces and the
  // capital, then the empty line declines the second destroy, so one request is expected and not
  // two.
  struct Case {
    std::string input;
    int sent;
  } cases[] = {
      {destroy + "n\nexit\n", 0},
      {destroy + "no\n" + destroy + "cluster status\nexit\n", 0},
      {destroy, 0},  // the input ends at the question
      {destroy + "y\nexit\n", 1},
      {destroy + " Y \n" + destroy + "\nexit\n", 1},
  };
  // The server's count is never reset between cases, so the expected value is a running sum: 0, 0,
  // 0, 1, 2.
  int total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    CliRun r = Run({}, {}, c.input);
    total += c.sent;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Count("POST", kDestroyPath), total) << r.out;
    // The question directly follows the prompt on one line, because input that is not typed at a
    // terminal is not echoed between them.
    EXPECT_NE(r.out.find("admin@127.0.0.1> " + question), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unsupported entity command"), std::string::npos) << r.out;
    // Compares two truth values: the status line must appear when a request was sent and must be
    // missing when none was.
    EXPECT_EQ(r.out.find("CLUSTER DESTROY STATUS") != std::string::npos, c.sent == 1) << r.out;
    // Expected in the case without an exit line too: input that ends at the question still closes
    // the shell normally, with code 0.
    EXPECT_NE(r.out.find("Exiting Tarvex CLI Shell."), std::string::npos) << r.out;
  }
  // No case runs "cluster status" as a command; a request here would mean that the answer in the
  // second case had been executed.
  EXPECT_EQ(Count("GET", "/quelbyservices/api/v1/pellix/cluster/status"), 0);
  EXPECT_EQ(Logs().find(kTotpSecret), std::string::npos);
}

// The same question at a real terminal, where a single key answers it and no Enter is sent. First
// declined, then accepted in the same shell session, with one reply scripted for the accepted
// round.
TEST_F(ClusterCreateTest, DestroyInTheShellAsksFirst) {
  server().Script("POST", kDestroyPath, {Reply::Json(200, kDestroyed)});
  ASSERT_TRUE(StartShell());
  tmux().Type(std::string("cluster destroy id=42 totp=") + kTotpSecret);
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Are you sure you want to destroy cluster? (y/n):"));
  tmux().Type("n");
  // The count is read only once a new prompt is up. Reading it sooner could miss a request still
  // on its way.
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  EXPECT_EQ(Count("POST", kDestroyPath), 0);

  tmux().Type(std::string("cluster destroy id=42 totp=") + kTotpSecret);
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Are you sure you want to destroy cluster? (y/n):"));
  tmux().Type("y");
  ASSERT_TRUE(tmux().WaitContains("CLUSTER DESTROY STATUS        : Destroy started"));
  EXPECT_EQ(Count("POST", kDestroyPath), 1);
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  EXPECT_EQ(Logs().find(kTotpSecret), std::string::npos);
  // Read after the shell has exited. The command must be kept in the history up to "totp=", so
  // that it can be recalled, but without the value.
  const std::string history = cli_runner::ReadFile(dir() + "/.tarvex_history");
  EXPECT_NE(history.find("cluster destroy id=42 totp="), std::string::npos) << history;
  EXPECT_EQ(history.find(kTotpSecret), std::string::npos) << history;
}

// The disclaimer on a virtual node: declined, nothing is sent or printed.
TEST_F(ClusterCreateTest, CreateDisclaimerOnAVirtualNode) {
  // Written before the shell starts, since the model decides whether the disclaimer is shown.
  Chassis("VirtualEditionKvm");
  server().Script("POST", kBringupPath, {Reply::Json(200, kCreated)});
  ASSERT_TRUE(StartShell());
  const std::string line =
      "cluster create name=c1 node-ips=10.1.1.1 subnet-mask=24 dns-server-ips=10.0.0.53 ntp-servers=n1 hostname=h1";
  tmux().Type(line);
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(
      "Tarvex recommends disabling downstream caching of all disks of nodes to ensure high availability of data. "
      "Do you accept? (y/n):"));
  tmux().Type("n");
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  EXPECT_EQ(Count("POST", kBringupPath), 0);
  // Has to run before the second round, whose accepted command prints a CLUSTER ID line.
  for (const auto& row : tmux().Screen()) EXPECT_EQ(row.find("CLUSTER ID"), std::string::npos) << row;

  tmux().Type(line);
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Do you accept? (y/n):"));
  tmux().Type("y");
  ASSERT_TRUE(tmux().WaitContains("CLUSTER INCARNATION ID        : 7"));
  EXPECT_EQ(Count("POST", kBringupPath), 1);
}

// The message has no full stop, unlike that of kCreated, so the expected text "ok Please use"
// shows that the hint is joined by one space and nothing else.
constexpr char kRoboCreated[] =
    R"({"clusterId":43,"incarnationId":8,"clusterName":"r1","clusterSwVersion":"7.2","message":"ok"})";

// A valid command as a fresh list, to which callers add options. The repeated NTP and DNS servers
// matter: keys are counted against two NTP servers although the request lists one. No word may
// contain a space, because the shell tests join the list into one line.
std::vector<std::string> RoboWords() {
  return {"cluster", "virtual-robo-create", "name=r1", "node-ips=10.1.1.1", "subnet-mask=255.255.255.0",
          "subnet-gateway=10.1.1.254", "dns-server-ips=10.0.0.53,10.0.0.53", "ntp-servers=ntp1,ntp1",
          "domain-names=a.com", "hostname=h1"};
}

// A full accepted request, then a table of key and node counts that are refused or ignored. The
// two replies serve the first run and the one table case that is sent.
TEST_F(ClusterCreateTest, VirtualRoboRequestAndKeyCounts) {
  Chassis("VirtualRobo");
  server().Script("POST", kRoboPath, {Reply::Json(200, kRoboCreated), Reply::Json(200, kRoboCreated)});
  // One-shot mode on a remote-office node: no prompt.
  std::vector<std::string> words = RoboWords();
  words.push_back("ntp-auth-enable=true");
  words.push_back(std::string("ntp-auth-keys=k1,") + kNtpKeySecret);
  words.push_back("ntp-auth-key-ids=1,2");
  words.push_back("enable-fips-mode=true");
  CliRun r = Run(words);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(SameText(r.out,
                       "CLUSTER ID                    : 43\n"
                       "CLUSTER NAME                  : r1\n"
                       "SOFTWARE VERSION              : 7.2\n"
                       "CLUSTER INCARNATION ID        : 8\n"
                       "MESSAGE                       : ok Please use \"cluster status\" command to get the latest "
                       "status of the services on each node of the cluster.\n\n"));
  nlohmann::json body = JsonOf(LastBody("POST", kRoboPath));
  EXPECT_EQ(body["clusterName"], "r1");
  EXPECT_EQ(body["clusterSubnetCidrLen"], "255.255.255.0");
  EXPECT_EQ(body["clusterGateway"], "10.1.1.254");
  // With a single element in braces this builds an array of one string and not a plain string,
  // which is the shape the request has.
  EXPECT_EQ(body["ntpServers"], (nlohmann::json{"ntp1"}));
  EXPECT_EQ(body["dnsServers"], (nlohmann::json{"10.0.0.53"}));
  // The key list follows the servers before de-duplication.
  EXPECT_EQ(body["ntpServerAuthInfo"],
            nlohmann::json::parse(R"([{"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"k1","ntpServer":"ntp1"},)"
                                  R"({"ntpServerAuthKeyId":2,"ntpServerAuthKeyValue":"NtpKey-Secret-51",)"
                                  R"("ntpServer":"ntp1"}])"));
  // The command line asked for true. Unlike cluster create, which forwards the option, this
  // request is expected to carry false.
  EXPECT_EQ(body["enableFipsMode"], false);
  EXPECT_EQ(body["ipPreference"], 1);
  EXPECT_EQ(body["serviceIdentityTrustDomain"], "");
  EXPECT_EQ(body["clusterSubnetGroups"], nullptr);

  struct Case {
    std::vector<std::string> extra;
    std::string out;  // empty: sent
  } cases[] = {
      {{"ntp-auth-enable=true", "ntp-auth-keys=k1,k2", "ntp-auth-key-ids=1"},
       "Error: Missing key ID or key value for some server(s).\n"},
      {{"ntp-auth-enable=true", "ntp-auth-keys=k1", "ntp-auth-key-ids=1"},
       "Error: Missing key ID or key value for some server(s).\n"},
      {{"node-ids=1,2"}, "Error: Number of node IDs:2 and IPs:1 do not match.\n"},
      // Keys without authentication are not sent.
      {{"ntp-auth-enable=false", "ntp-auth-keys=k1,k2", "ntp-auth-key-ids=1"}, ""},
  };
  // The second case has one key and one ID, a matching pair, but is refused because ntp1,ntp1
  // counts as two servers. The last case has two keys and one ID and still goes through, since the
  // counts are not checked with authentication off.
  for (auto& c : cases) {
    std::vector<std::string> w = RoboWords();
    w.insert(w.end(), c.extra.begin(), c.extra.end());
    // Taken anew for each case, so that the check holds whatever earlier runs have sent.
    int before = Count("POST", kRoboPath);
    CliRun x = Run(w);
    if (c.out.empty()) {
      EXPECT_EQ(x.code, 0) << x.out;
      EXPECT_EQ(Count("POST", kRoboPath), before + 1);
      EXPECT_FALSE(JsonOf(LastBody("POST", kRoboPath)).contains("ntpServerAuthInfo"));
    } else {
      EXPECT_EQ(x.code, 1);
      EXPECT_TRUE(SameText(x.out, c.out));
      EXPECT_EQ(Count("POST", kRoboPath), before);
    }
  }
  EXPECT_EQ(Logs().find(kNtpKeySecret), std::string::npos);
}

// In the shell the prompts depend on the node's chassis model: the
// remote-office models confirm the single-node cluster and then show the
// disclaimer; the virtual-edition models only the disclaimer; others none
// (a prompt not answered would keep the output from coming).
TEST_F(ClusterCreateTest, VirtualRoboPromptsByChassisModel) {
  // The text must match what the tool prints to the letter, including the double space and the
  // ".?" ending; tidying it here would make the wait fail.
  const std::string kConfirm =
      "Are you sure you want to create single node cluster with no resiliency to  handle disk failure.? (y/n):";
  const std::string kDisclaimer =
      "Tarvex recommends disabling downstream caching of all disks of nodes to ensure high availability of data. "
      "Do you accept? (y/n):";
  // VirtualCluster starts with "Virtual" like the others yet must bring no prompt, so a check for
  // that word alone would not pass this table.
  struct Case {
    const char* model;
    bool confirm, disclaimer;
  } cases[] = {
      {"VirtualRoboKvm", true, true},
      {"VirtualEdition16", false, true},
      {"VirtualCluster", false, false},
  };
  std::string line;
  // A space goes before each word but the first, which gives the line as a user would type it.
  for (const auto& w : RoboWords()) line += (line.empty() ? "" : " ") + w;
  for (auto& c : cases) {
    SCOPED_TRACE(c.model);
    Chassis(c.model);
    server().Script("POST", kRoboPath, {Reply::Json(200, kRoboCreated)});
    int before = Count("POST", kRoboPath);
    // Each model gets a shell of its own, started after the hardware file is rewritten and ended
    // by the exit below before the next pass.
    ASSERT_TRUE(StartShell());
    tmux().Type(line);
    tmux().Keys({"Enter"});
    if (c.confirm) {
      // The confirmation has to be answered first; the disclaimer appears only after a yes.
      ASSERT_TRUE(tmux().WaitContains(kConfirm));
      tmux().Type("y");
    }
    if (c.disclaimer) {
      ASSERT_TRUE(tmux().WaitContains(kDisclaimer));
      tmux().Type("y");
    }
    // These lines come from the service's answer, so once they are on the screen the request has
    // been counted.
    ASSERT_TRUE(tmux().WaitContains("CLUSTER INCARNATION ID        : 8"));
    EXPECT_EQ(Count("POST", kRoboPath), before + 1);
    tmux().Type("exit");
    tmux().Keys({"Enter"});
    EXPECT_EQ(TmuxExitCode(), 0);
  }
}

// A declined prompt ends the command quietly: no request, no output, the
// shell goes on.
TEST_F(ClusterCreateTest, VirtualRoboDeclinedPromptsSendNothing) {
  Chassis("VirtualRoboAhv");
  std::string line;
  for (const auto& w : RoboWords()) line += (line.empty() ? "" : " ") + w;
  ASSERT_TRUE(StartShell());
  // The first pass declines the confirmation. The second accepts it and declines the disclaimer
  // with a capital N, so a yes to the first prompt alone must not send anything.
  for (int declined = 0; declined < 2; ++declined) {
    tmux().Type(line);
    tmux().Keys({"Enter"});
    ASSERT_TRUE(tmux().WaitContains("handle disk failure.? (y/n):"));
    if (declined == 0) {
      tmux().Type("n");
    } else {
      tmux().Type("y");
      ASSERT_TRUE(tmux().WaitContains("Do you accept? (y/n):"));
      tmux().Type("N");
    }
    // The returning prompt shows that the shell survived the refusal and is ready for the next
    // line.
    ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  }
  for (const auto& row : tmux().Screen()) EXPECT_EQ(row.find("Error"), std::string::npos) << row;
  // Checked after both passes, so neither refusal may have sent a request.
  EXPECT_EQ(Count("POST", kRoboPath), 0);
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
}

}  // namespace
