// Node groups through quelby_cli against the stand-in service: creation per
// kind, read-modify-write changes and the list.
#include "quelby/cli/main/exchange_table.h"

namespace node_group_test {
namespace {

// Runs node-group commands through the CLI against a scripted service and compares the requests
// sent, the printed text and the exit code with exact expectations. Single-request commands and
// local refusals are rows handed to Check. Updates go through Change instead, because each one
// first fetches the stored groups with a GET and then sends the edited record with a PUT. Bodies
// are compared as strings, so member order in the expected JSON matters.
constexpr char kGroups[] = "/v2/node-groups";

// The update tests depend on the details here: z has an id and a gateway, b repeats node 4 and has
// no timers, and p2 and p3 lack a remoteAS. Changing any of them changes the bodies expected after
// an update.
constexpr char kStored[] =
    R"({"nodeGroups":[{"name":"z","node-ids":[1,2],"id":5,"type":1,)"
    R"("subnetInfo":{"subnetIp":"10.1.0.0","netmaskBits":24,"gateway":"10.1.0.1"}},)"
    R"({"name":"d","node-ids":[3],"type":4,"dnsServersInfo":{"dnsServers":["1.1.1.1","9.9.9.9"]}},)"
    R"({"name":"b","node-ids":[4,4],"type":2,"bgpInstance":{"localAS":1,)"
    R"("peers":[{"addressOrTag":"p1","remoteAS":2},{"addressOrTag":"p2"},{"addressOrTag":"p3"}]}}]})";
// Must match the subnetInfo of group z in kStored character for character, since it stands in the
// expected bodies of updates that leave the subnet alone.
constexpr char kSubnet[] = R"("subnetInfo":{"subnetIp":"10.1.0.0","netmaskBits":24,"gateway":"10.1.0.1"})";
// Shared by create-bgp, where two addresses meet one remote AS, and update-bgp, where a
// description comes without any address.
constexpr char kPeerCount[] = "Error: Invalid input. Number of peers has different number of parameters.\n";

class NodeGroupTest : public cluster_test::ExchangeTest {
 protected:
  // Runs a change on the stored groups; the body written back, or "-".
  std::string Change(const std::vector<std::string>& words, cli_runner::CliRun* run, int listStatus = 200) {
    // Any listStatus other than 200 turns the lookup into an error reply, so the command has no
    // stored record to edit.
    server().Script("GET", kGroups,
                    {listStatus == 200 ? fake_mgmt::Reply::Json(200, kStored)
                                       : fake_mgmt::Reply::Error(listStatus, "lookup failed")});
    // The PUT is scripted even when a refusal is expected: a command that wrote by mistake would
    // get a normal answer, and its body would be returned in place of "-".
    server().Script("PUT", kGroups, {fake_mgmt::Reply::Json(200, "{}")});
    // Recorded requests pile up over the rows of one test, so only growth counts. If one PUT was
    // recorded earlier and there is still one after the command, this command wrote nothing.
    const size_t before = RequestsTo("PUT", kGroups).size();
    *run = Cli(words);
    auto puts = RequestsTo("PUT", kGroups);
    return puts.size() == before ? "-" : puts.back().body;
  }
};

TEST_F(NodeGroupTest, Create) {
  // Comma lists for peers pair up by position: a gets AS 2 and timers 10/30, b gets AS 3 and 0/0.
  // An explicit 0 is sent as 0, while timers not given leave an empty "timers" object. On a
  // refusal by the service, its message follows "Error: " and the exit code is 1.
  Check({
      {"bgp", {"node-group", "create-bgp", "group-name=g", "node-ids=1,2", "local-as=65001", "peer-address=10.0.0.1",
               "peer-remote-as=65002"},
       "POST", kGroups, "{}",
       R"({"name":"g","node-ids":[1,2],"type":2,"bgpInstance":{"localAS":65001,)"
       R"("peers":[{"addressOrTag":"10.0.0.1","remoteAS":65002,"timers":{}}],"timers":{}}})",
       "Success: Node group created successfully.\n\n"},
      {"bgp with timers and no descriptions",
       {"node-group", "create-bgp", "group-name=g", "node-ids=1", "local-as=1", "peer-address=a,b",
        "peer-remote-as=2,3", "peer-keepalive-time=10,0", "peer-hold-time=30,0", "keepalive-time=5", "hold-time=15"},
       "POST", kGroups, "{}",
       R"({"name":"g","node-ids":[1],"type":2,"bgpInstance":{"localAS":1,"peers":[{"addressOrTag":"a","remoteAS":2,)"
       R"("timers":{"keepAlive":10,"holdTime":30}},{"addressOrTag":"b","remoteAS":3,"timers":{"keepAlive":0,)"
       R"("holdTime":0}}],"timers":{"keepAlive":5,"holdTime":15}}})",
       "Success: Node group created successfully.\n\n"},
      {"bgp peer count differs", {"node-group", "create-bgp", "group-name=g", "node-ids=1", "local-as=1",
                                  "peer-address=a,b", "peer-remote-as=2"},
       "", "", "", "", kPeerCount, 1},
      {"zone", {"node-group", "create-zone", "group-name=z 1", "node-ids=1", "subnet-ip=10.1.0.0",
                "subnet-mask-bits=24"},
       "POST", kGroups, "{}",
       R"({"name":"z 1","node-ids":[1],"type":1,"subnetInfo":{"subnetIp":"10.1.0.0","netmaskBits":24}})",
       "Success: Zone node group created successfully.\n\n"},
      {"dns", {"node-group", "create-dns", "group-name=d", "node-ids=1,2", "dns-server-ips=1.1.1.1,9.9.9.9"}, "POST",
       kGroups, "{}", R"({"name":"d","node-ids":[1,2],"type":4,"dnsServersInfo":{"dnsServers":["1.1.1.1","9.9.9.9"]}})",
       "Success: Node group created successfully.\n\n"},
      {"refused by the service", {"node-group", "create-dns", "group-name=d", "node-ids=1", "dns-server-ips=x"},
       "POST", kGroups, "group d exists", "?", "Error: group d exists\n", 1, {}, 409},
      {"zone needs a subnet", {"node-group", "create-zone", "group-name=z", "node-ids=1", "subnet-mask-bits=24"}, "",
       "", "", "", "Error: Required parameter: subnet-ip is missing.", 1, {}, 200, true},
      {"delete", {"node-group", "rm", "group-name=g"}, "DELETE", std::string(kGroups) + "/g", "{}", "",
       "Success: Node group deleted successfully.\n\n"},
  });
}

TEST_F(NodeGroupTest, NamesEscapedInUrls) {
  // Scripts and recorded requests are looked up by the decoded path, so the name appears here with
  // its blank and slash as typed.
  server().Script("DELETE", std::string(kGroups) + "/ng 1/x", {fake_mgmt::Reply::Json(200, "{}")});
  cli_runner::CliRun r = Cli({"node-group", "delete", "group-name=ng 1/x"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  auto del = RequestsTo("DELETE", std::string(kGroups) + "/ng 1/x");
  // Fatal on a wrong count, because the next check indexes the first element.
  ASSERT_EQ(del.size(), 1u);
  // The raw target shows the escaping. The slash has to become %2F, or the name would split into
  // two path segments.
  EXPECT_EQ(del[0].target, std::string(kGroups) + "/ng%201%2Fx");

  // Query values are escaped differently from paths: a blank becomes "+" here but %20 in a path,
  // and the comma between names becomes %2C. Without a filter the query is empty.
  struct Case {
    std::vector<std::string> params;
    std::string query;
  } cases[] = {
      {{}, ""},
      {{"group-names=a,b"}, "groupNames=a%2Cb"},
      {{"group-names=a b"}, "groupNames=a+b"},
      {{"group-type=2"}, "groupType=2"},
  };
  for (const Case& c : cases) {
    server().Script("GET", kGroups, {fake_mgmt::Reply::Json(200, R"({"nodeGroups":[]})")});
    std::vector<std::string> words = {"node-group", "list"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    cli_runner::CliRun l = Cli(words);
    EXPECT_EQ(l.code, 0) << l.out;
    // Each row adds another GET to the same path, so the latest one belongs to this row.
    EXPECT_EQ(RequestsTo("GET", kGroups).back().query, c.query);
  }
  Check({{"names and type exclude each other", {"node-group", "ls", "group-names=a", "group-type=1"}, "", "", "", "",
          "Error: ", 1, {}, 200, true}});
}

// An update sends the whole record, not just the changed members. What the command doesn't name is
// kept, such as the gateway when the subnet changes, but the id of z is left out of the body.
TEST_F(NodeGroupTest, ChangesWriteTheFetchedRecordBack) {
  struct Case {
    std::string name;
    // Added node ids are merged without repeats: [1,2] plus 3,3,1 gives [1,2,3]. Removing an
    // absent id still writes and succeeds, and removing all leaves [] rather than dropping the
    // member. With no node change, the stored [4,4] stays as it is.
    std::vector<std::string> params;
    // DNS servers and BGP peers are replaced as whole lists: one new address drops p1, p2 and p3,
    // and without a remote AS that member is absent. Any BGP update adds "timers" to the instance,
    // even an empty one, but leaves untouched peers without it.
    std::string body;
  } cases[] = {
      {"zone add with repeats", {"update-zone", "group-name=z", "add-node-ids=3,3,1"},
       std::string(R"({"name":"z","node-ids":[1,2,3],"type":1,)") + kSubnet + "}"},
      {"zone remove of no member", {"update-zone", "group-name=z", "remove-node-ids=7"},
       std::string(R"({"name":"z","node-ids":[1,2],"type":1,)") + kSubnet + "}"},
      {"zone remove of all", {"update-zone", "group-name=z", "remove-node-ids=2,1"},
       std::string(R"({"name":"z","node-ids":[],"type":1,)") + kSubnet + "}"},
      {"zone subnet", {"update-zone", "group-name=z", "subnet-ip=10.2.0.0", "subnet-mask-bits=16"},
       R"({"name":"z","node-ids":[1,2],"type":1,"subnetInfo":{"subnetIp":"10.2.0.0","netmaskBits":16,)"
       R"("gateway":"10.1.0.1"}})"},
      {"dns servers replaced", {"update-dns", "group-name=d", "dns-server-ips=8.8.8.8"},
       R"({"name":"d","node-ids":[3],"type":4,"dnsServersInfo":{"dnsServers":["8.8.8.8"]}})"},
      {"bgp unchanged but for timers", {"update-bgp", "group-name=b"},
       R"({"name":"b","node-ids":[4,4],"type":2,"bgpInstance":{"localAS":1,"peers":[{"addressOrTag":"p1",)"
       R"("remoteAS":2},{"addressOrTag":"p2"},{"addressOrTag":"p3"}],"timers":{}}})"},
      {"bgp peers replaced", {"update-bgp", "group-name=b", "peer-address=10.0.0.9", "hold-time=9"},
       R"({"name":"b","node-ids":[4,4],"type":2,"bgpInstance":{"localAS":1,)"
       R"("peers":[{"addressOrTag":"10.0.0.9","timers":{}}],"timers":{"holdTime":9}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"node-group"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    cli_runner::CliRun r;
    // Change also fills r, so it has to run before the exit code and output are checked.
    EXPECT_EQ(Change(words, &r), c.body);
    EXPECT_EQ(r.code, 0) << r.out;
    // Only zone updates name the kind in their success line.
    EXPECT_EQ(r.out, c.params[0] == "update-zone" ? "Success: Zone node group updated successfully.\n\n"
                                                   : "Success: Node group updated successfully.\n\n");
  }
}

// The group must exist under exactly the given name and have the type the command edits: d is type
// 4, so update-zone refuses it, and Z does not match z.
TEST_F(NodeGroupTest, ChangeRefusalsWriteNothing) {
  struct Case {
    std::vector<std::string> params;
    std::string out;
    // Set to 500 in one row, where a failed lookup is reported as a group not found, without the
    // service's own message.
    int listStatus = 200;
  } cases[] = {
      {{"update-zone", "group-name=d", "add-node-ids=1"}, "Error: Group d type mismatch.\n"},
      {{"update-bgp", "group-name=z"}, "Error: Group z type mismatch.\n"},
      {{"update-dns", "group-name=Z", "add-node-ids=1"}, "Error: Group Z not found.\n"},
      {{"update-zone", "group-name=z", "add-node-ids=1"}, "Error: Group z not found.\n", 500},
      {{"update-bgp", "group-name=b", "peer-description=x"}, kPeerCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[1]);
    std::vector<std::string> words = {"node-group"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    cli_runner::CliRun r;
    EXPECT_EQ(Change(words, &r, c.listStatus), "-");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
  }
  // The group name alone is not enough for update-zone, whereas update-bgp accepts it and writes
  // the record back.
  Check({{"update-zone needs a change", {"node-group", "update-zone", "group-name=z"}, "", "", "", "", "Error: ", 1, {},
          200, true}});
}

TEST_F(NodeGroupTest, ListPrinted) {
  // Covers values that print no line: null or empty node ids, type 3, an empty description and a
  // keepAlive of 0. A missing remoteAS is different, as it still prints its line with <nil>.
  constexpr char kList[] =
      R"({"nodeGroups":[{"name":"z","node-ids":[1,2],"id":5,"type":1,"subnetInfo":{"subnetIp":"10.1.0.0",)"
      R"("netmaskBits":24}},{"name":"o","node-ids":null,"id":6,"type":3},)"
      R"({"name":"b","node-ids":[4],"id":7,"type":2,"bgpInstance":{"localAS":1,"timers":{"keepAlive":5,"holdTime":15},)"
      R"("peers":[{"addressOrTag":"p1","description":"","remoteAS":2,"timers":{"keepAlive":0,"holdTime":30}},)"
      R"({"addressOrTag":"p2","description":"edge","timers":{}}]}},)"
      R"({"name":"d","node-ids":[],"id":8,"type":4,"dnsServersInfo":{"dnsServers":["1.1.1.1","9.9.9.9"]}}]})";
  // Labels are padded to 30 characters before the colon, with the indent of NODE ID counted in.
  // Repeated values each get their own line, and a blank line follows every group, the last
  // included.
  const std::string text =
      "NODE GROUP NAME               : z\n"
      "NODE GROUP ID                 : 5\n"
      "    NODE ID                   : 1\n"
      "    NODE ID                   : 2\n"
      "NODE GROUP TYPE               : Zone\n"
      "SUBNET IP                     : 10.1.0.0\n"
      "SUBNET MASK BITS              : 24\n"
      "\n"
      "NODE GROUP NAME               : o\n"
      "NODE GROUP ID                 : 6\n"
      "\n"
      "NODE GROUP NAME               : b\n"
      "NODE GROUP ID                 : 7\n"
      "    NODE ID                   : 4\n"
      "NODE GROUP TYPE               : Bgp\n"
      "BGP LOCAL AS                  : 1\n"
      "BGP KEEP ALIVE SECS           : 5\n"
      "BGP HOLD TIME SECS            : 15\n"
      "BGP PEER ADDRESS              : p1\n"
      "BGP PEER REMOTE AS            : 2\n"
      "BGP PEER HOLD TIME SECS       : 30\n"
      "BGP PEER ADDRESS              : p2\n"
      "BGP PEER DESCRIPTION          : edge\n"
      "BGP PEER REMOTE AS            : <nil>\n"
      "\n"
      "NODE GROUP NAME               : d\n"
      "NODE GROUP ID                 : 8\n"
      "NODE GROUP TYPE               : Dns\n"
      "DNS SERVERS                   : 1.1.1.1\n"
      "DNS SERVERS                   : 9.9.9.9\n"
      "\n";
  // JSON output is the inner array without its "nodeGroups" wrapper, and null node ids stay null.
  // An empty list prints nothing and still exits with 0.
  Check({
      {"text", {"node-group", "list"}, "GET", kGroups, kList, "", text},
      {"json is the list", {"node-group", "ls"}, "GET", kGroups, R"({"nodeGroups":[{"name":"o","node-ids":null}]})",
       "", "[{\"name\":\"o\",\"node-ids\":null}]\n", 0, {"-output=json"}},
      {"none", {"node-group", "ls"}, "GET", kGroups, R"({"nodeGroups":[]})", "", ""},
      {"failure", {"node-group", "ls"}, "GET", kGroups, "no access", "", "Error: no access\n", 1, {}, 403},
  });
}

}  // namespace
}  // namespace node_group_test
