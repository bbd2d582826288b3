// Interface groups through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace interface_group_test {
namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using cluster_test::Exchange;
using cluster_test::V1Public;
using fake_mgmt::Reply;

const std::string kPath = V1Public("/interfaceGroups");

std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

constexpr char kNulls[] = R"("networkParams":{"mtu":null,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}})";

// Groups with every field; the update must send none of id, models and settings.
constexpr char kGroups[] =
    R"([{"id":1,"name":"grp1","modelInterfaceLists":[{"productModelName":"m","ifaceName":"bond0"}],)"
    R"("networkParams":{"mtu":9000,"bondingOpts":{"mode":"4","xmitHashPolicy":"","lacpRate":"1"}},)"
    R"("nodeInterfacePairs":[{"nodeId":1,"ifaceName":"bond0"},{"nodeId":2,"ifaceName":"bond0"},{"nodeId":1}],"groupType":1},)"
    R"({"id":2,"name":"lo1","networkParams":{"mtu":null,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}},)"
    R"("nodeInterfacePairs":[{"nodeId":3,"ifaceName":"lo"}],"groupType":2},)"
    R"({"id":3,"name":"plain","networkParams":{"mtu":1500,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}},)"
    R"("nodeInterfacePairs":[{"nodeId":5}],"groupType":7}])";
const std::string kGroupsText =
    L("INTERFACE GROUP NAME", "grp1") + L("INTERFACE GROUP ID", "1") + L("INTERFACE GROUP TYPE", "Vlan") +
    L("    NODE ID", "1") + L("    INTERFACE NAME", "bond0") + L("    NODE ID", "2") +
    L("    INTERFACE NAME", "bond0") + L("    NODE ID", "1") + L("    INTERFACE NAME", "<nil>") +
    L("INTERFACE GROUP MTU", "9000") + L("INTERFACE GROUP BONDING MODE", "4") + L("BONDING XMIT HASH POLICY", "") +
    L("BONDING LACP RATE", "1") + "\n" + L("INTERFACE GROUP NAME", "lo1") + L("INTERFACE GROUP ID", "2") +
    L("INTERFACE GROUP TYPE", "Loopback") + L("    NODE ID", "3") + L("    INTERFACE NAME", "lo") +
    L("INTERFACE GROUP MTU", "<nil>") + "\n" + L("INTERFACE GROUP NAME", "plain") + L("INTERFACE GROUP ID", "3") +
    L("    NODE ID", "5") + L("    INTERFACE NAME", "<nil>") + L("INTERFACE GROUP MTU", "1500") + "\n";

class InterfaceGroupTest : public cluster_test::ExchangeTest {};

TEST_F(InterfaceGroupTest, ListCreateDelete) {
  Check({
      {"list", {"interface-group", "list"}, "GET", kPath, kGroups, "", kGroupsText},
      {"list empty", {"interface-group", "ls"}, "GET", kPath, "[]", "", ""},
      {"list json", {"interface-group", "ls"}, "GET", kPath, R"([{"name":"g","networkParams":{"mtu":1,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}}}])",
       "", R"([{"name":"g","networkParams":{"mtu":1,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}}}])" "\n", 0,
       {"-output=json"}},
      {"list refused", {"interface-group", "ls"}, "GET", kPath, "down", "", "Error: down\n", 1, {}, 503},
      {"create with repeats", {"interface-group", "create", "group-name=g", "node-ids=1,2,2"}, "POST", kPath, "{}",
       std::string(R"({"name":"g",)") + kNulls + R"(,"nodeInterfacePairs":[{"nodeId":1},{"nodeId":2},{"nodeId":2}]})",
       "Success: Interface group created successfully.\n\n"},
      {"create typed", {"interface-group", "add", "group-name=g", "node-ids=4", "group-type=2", "interface-name=lo"},
       "POST", kPath, "{}",
       std::string(R"({"name":"g",)") + kNulls + R"(,"nodeInterfacePairs":[{"nodeId":4,"ifaceName":"lo"}],"groupType":2})",
       "Success: Interface group created successfully.\n\n"},
      {"create refused", {"interface-group", "add", "group-name=g", "node-ids=4"}, "POST", kPath, "exists", "?",
       "Error: exists\n", 1, {}, 409},
      {"create without nodes", {"interface-group", "add", "group-name=g"}, "", "", "", "", "Error: ", 1, {}, 200, true},
      {"delete escapes the name", {"interface-group", "rm", "group-name=a/b"}, "DELETE", kPath + "/a/b", "{}", "",
       "Success: Interface group deleted successfully.\n\n"},
      {"delete refused", {"interface-group", "delete", "group-name=g"}, "DELETE", kPath + "/g", "in use", "",
       "Error: in use\n", 1, {}, 409},
  });
  // The name is one path segment: its slash arrives escaped.
  bool seen = false;
  for (const fake_mgmt::RecordedRequest& q : ApiRequests())
    if (q.method == "DELETE" && q.path == kPath + "/a/b") {
      EXPECT_EQ(q.target, kPath + "/a%2Fb");
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST_F(InterfaceGroupTest, UpdateEditsTheListedMembers) {
  const std::string head = std::string(R"({"name":"grp1",)") + kNulls;
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string body;  // "" nothing written
    std::string out;
  } cases[] = {
      {"remove the first of a node", {"group-name=grp1", "remove-node-ids=1"},
       head + R"(,"nodeInterfacePairs":[{"nodeId":2,"ifaceName":"bond0"},{"nodeId":1}],"groupType":1})",
       "Success: Interface group updated successfully.\n\n"},
      {"change a member's interface", {"group-name=grp1", "add-node-ids=2", "interface-name=eth5"},
       head + R"(,"nodeInterfacePairs":[{"nodeId":1,"ifaceName":"bond0"},{"nodeId":2,"ifaceName":"eth5"},{"nodeId":1}],"groupType":1})",
       "Success: Interface group updated successfully.\n\n"},
      {"add then remove", {"group-name=grp1", "add-node-ids=4", "interface-name=bond0", "remove-node-ids=4"},
       head + R"(,"nodeInterfacePairs":[{"nodeId":1,"ifaceName":"bond0"},{"nodeId":2,"ifaceName":"bond0"},{"nodeId":1}],"groupType":1})",
       "Success: Interface group updated successfully.\n\n"},
      {"loopback member loses its name", {"group-name=lo1", "add-node-ids=3,6"},
       R"({"name":"lo1",)" + std::string(kNulls) + R"(,"nodeInterfacePairs":[{"nodeId":3},{"nodeId":6}],"groupType":2})",
       "Success: Interface group updated successfully.\n\n"},
      {"last member removed", {"group-name=plain", "remove-node-ids=5"},
       R"({"name":"plain",)" + std::string(kNulls) + R"(,"groupType":7})",
       "Success: Interface group updated successfully.\n\n"},
      {"type 1 needs an interface", {"group-name=grp1", "add-node-ids=4"}, "",
       "Error: interface-name is mandatory for add-node-ids option.\n"},
      {"node removed twice", {"group-name=lo1", "remove-node-ids=3,3"}, "", "Error: Node 3 is not found.\n\n"},
      {"name in another case", {"group-name=GRP1", "remove-node-ids=1"}, "",
       "Error: Interface group GRP1 not found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Script("GET", kPath, {Reply::Json(200, kGroups)});
    server().Script("PUT", kPath, {Reply::Json(200, "{}")});
    const int puts = Count("PUT", kPath);
    std::vector<std::string> words = {"interface-group", "update"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, c.body.empty() ? 1 : 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
    EXPECT_EQ(Count("PUT", kPath) - puts, c.body.empty() ? 0 : 1);
    if (!c.body.empty()) { EXPECT_EQ(LastBody("PUT", kPath), c.body); }
  }
  // A failed listing shows as the group not being found.
  server().Script("GET", kPath, {Reply::Error(500, "down")});
  CliRun r = Cli({"interface-group", "update", "group-name=grp1", "remove-node-ids=1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: Interface group grp1 not found.\n"));
}

}  // namespace
}  // namespace interface_group_test
