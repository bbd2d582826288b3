// Tenant gateway VLANs through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace wyv_vlan_test {
namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using cluster_test::Exchange;
using cluster_test::V1Public;
using fake_mgmt::Reply;

const std::string kPath = V1Public("/trevan/vlans");

std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  // Pads short labels only; resize alone would cut one that is longer than 30 characters.
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

// A gateway VLAN with every field of the record.
constexpr char kFull[] =
    R"({"ifaceGroupName":"grp1","id":10,"tenantId":"t1/","type":"INTERNAL","state":"DISABLED",)"
    R"("subnet":{"ipCidr":"10.2.0.0/24","netmaskBits":24,"netmaskIp4":"255.255.255.0","gateway":"10.2.0.1",)"
    R"("ips":["10.2.0.5","10.2.0.6"]},"description":"d","vlanName":"blue","mtu":1500,"ImageVersion":"7.1",)"
    R"("cpu":4,"memory":8})";
// The smallest record in use, without id, state or subnet. It shows which lines and JSON fields
// disappear when nothing is stored.
constexpr char kBare[] = R"({"ifaceGroupName":"grp2"})";
// The image version, cpu and memory of the record have no line in this table, although an update
// sends them back.
const std::string kFullText = L("VLAN NAME", "blue") + L("VLAN ID", "10") + L("VLAN INTERFACE GROUP", "grp1") +
                              L("TENANT ID", "t1/") + L("TREVAN VLAN TYPE", "INTERNAL") + L("STATE", "DISABLED") +
                              L("VLAN MTU", "1500") + L("DESCRIPTION", "d") + L("IPv4 SUBNET", "10.2.0.0/24") +
                              L("VLAN IPS", "10.2.0.5, 10.2.0.6") + L("IPv4 SUBNET MASK BITS", "24") +
                              L("IPv4 SUBNET MASK", "255.255.255.0") + L("IPv4 SUBNET GATEWAY", "10.2.0.1") + "\n";
// A missing id is still printed, as "<nil>", while the other missing fields lose their line.
const std::string kBareText = L("VLAN ID", "<nil>") + L("VLAN INTERFACE GROUP", "grp2") + "\n";

// Extra words go behind the base command, so a repeated parameter stands later than the first one;
// the update cases use this to name another group.
std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class WyvVlanTest : public cluster_test::ExchangeTest {};

// Get, update and delete address a gateway VLAN by its full group name in the path. The id in a
// delete body is the number after the dot: "grp1.10" gives 10, and "grp1" gives 0. A create
// without an id omits the field instead of sending 0, and a tenant is sent only when named.
TEST_F(WyvVlanTest, SingleCallOperations) {
  const std::string ok = "{}";
  // Create passes its words on more directly than the cluster VLAN command: the group is not
  // joined with the id, both masks go out together and a repeated address is sent twice. A "null"
  // answer means "not found" with exit code 1 for get, but success for create, which then prints
  // the group name. Tenant ids keep the order of the command line.
  Check({
      {"list", {"wyv-vlan", "list"}, "GET", kPath, std::string("[") + kFull + "," + kBare + "]", "",
       kFullText + kBareText},
      {"list as json", {"wyv-vlan", "ls"}, "GET", kPath, std::string("[") + kBare + "]", "",
       std::string("[") + kBare + "]\n", 0, {"-output=json"}},
      {"list refused", {"wyv-vlan", "ls"}, "GET", kPath, "down", "", "Error: down\n", 1, {}, 503},
      {"get", {"wyv-vlan", "get", "vlan-interface-group=grp1"}, "GET", kPath + "/grp1", kFull, "", kFullText},
      {"get name with a blank", {"wyv-vlan", "get", "vlan-interface-group=a b"}, "GET", kPath + "/a b", kBare, "",
       kBareText},
      {"get of nothing", {"wyv-vlan", "get", "vlan-interface-group=grp9"}, "GET", kPath + "/grp9", "null", "",
       "Error: Trevan VLAN grp9 not found.\n\n", 1},
      {"delete with vlan id", {"wyv-vlan", "rm", "vlan-interface-group=grp1.10", "tenant-id=t1/"}, "DELETE",
       kPath + "/grp1.10", ok, R"({"ifaceGroupName":"grp1.10","id":10,"tenantId":"t1/"})",
       "Success: Deletion of Trevan VLAN is successful.\n\n"},
      {"delete without", {"wyv-vlan", "delete", "vlan-interface-group=grp1"}, "DELETE", kPath + "/grp1", ok,
       R"({"ifaceGroupName":"grp1","id":0})", "Success: Deletion of Trevan VLAN is successful.\n\n"},
      {"delete refused", {"wyv-vlan", "delete", "vlan-interface-group=grp1"}, "DELETE", kPath + "/grp1", "busy", "?",
       "Error: busy\n", 1, {}, 409},
      {"tenant disable", {"wyv-vlan", "tenant-disable", "tenant-ids=t2,t1"}, "POST", kPath + "/disable/tenant", ok,
       R"({"tenantIds":["t2","t1"]})", "Success: Disable Tenant Internal Trevan is successful.\n\n"},
      {"cluster enable", {"wyv-vlan", "cluster-enable"}, "POST", kPath + "/enable/cluster", ok, "",
       "Success: Enable Cluster Internal Trevan is successful.\n\n"},
      {"cluster disable", {"wyv-vlan", "cluster-disable"}, "POST", kPath + "/disable/cluster", ok, "",
       "Success: Disable Cluster Internal Trevan is successful.\n\n"},
      {"cluster disable refused", {"wyv-vlan", "cluster-disable"}, "POST", kPath + "/disable/cluster", "no", "?",
       "Error: no\n", 1, {}, 500},
      {"create", {"wyv-vlan", "add", "vlan-interface-group=grp1", "id=10", "type=INTERNAL", "subnet-ip-cidr=10.2.0.0/24",
                  "subnet-mask-bits=24", "subnet-mask-ip4=255.255.255.0", "subnet-gateway=10.2.0.1",
                  "vlan-ips=10.2.0.6,10.2.0.6", "desc=d", "vlan-name=blue", "mtu=1500", "state=ACTIVE",
                  "tenant-id=t1/"},
       "POST", kPath, kFull,
       R"({"ifaceGroupName":"grp1","id":10,"tenantId":"t1/","type":"INTERNAL","state":"ACTIVE",)"
       R"("subnet":{"ipCidr":"10.2.0.0/24","netmaskBits":24,"netmaskIp4":"255.255.255.0","gateway":"10.2.0.1",)"
       R"("ips":["10.2.0.6","10.2.0.6"]},"description":"d","vlanName":"blue","mtu":1500})",
       kFullText},
      {"create without id", {"wyv-vlan", "create", "vlan-interface-group=grp2", "type=EXTERNAL", "subnet-ip-cidr=c"},
       "POST", kPath, "null", R"({"ifaceGroupName":"grp2","type":"EXTERNAL","subnet":{"ipCidr":"c"}})",
       "Success: Addition of Trevan VLAN grp2 is successful.\n\n"},
      {"create as json", {"wyv-vlan", "create", "vlan-interface-group=grp2", "type=EXTERNAL", "subnet-ip-cidr=c"},
       "POST", kPath, kBare, "?", std::string("[") + kBare + "]\n", 0, {"-output=json"}},
      {"create needs a type", {"wyv-vlan", "create", "vlan-interface-group=grp2", "subnet-ip-cidr=c"}, "", "", "", "",
       "Error: ", 1, {}, 200, true},
  });
}

// Enabling takes a POST with all the given ids, then a read of the tenants and a PUT for each one
// that still needs the mark.
TEST_F(WyvVlanTest, TenantEnableMarksTheTenantsNotYetMarked) {
  server().Script("POST", kPath + "/enable/tenant", {Reply::Json(200, "{}")});
  // t1 is already marked and t9 is unknown to the service, so only t2 is left to write.
  server().Script("GET", V1Public("/tenants"),
                  {Reply::Json(200, R"([{"tenantId":"t1","trevanEnabled":true},{"tenantId":"t2","name":"two"}])")});
  server().Script("PUT", V1Public("/tenants"), {Reply::Json(200, "{}")});
  CliRun r = Cli({"wyv-vlan", "tenant-enable", "tenant-ids=t1,t2,t9"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out, "Success: Enable Tenant Internal Trevan is successful.\n\n"));
  // The ids are not filtered for this call: t1 and the unknown t9 are sent as well.
  EXPECT_EQ(LastBody("POST", kPath + "/enable/tenant"), R"({"tenantIds":["t1","t2","t9"]})");
  EXPECT_EQ(Count("PUT", V1Public("/tenants")), 1);
  // The tenant is written back with its stored name. "active" is set to true as well, although the
  // record that was read does not have it.
  EXPECT_EQ(LastBody("PUT", V1Public("/tenants")), R"({"tenantId":"t2","name":"two","active":true,"trevanEnabled":true})");

  // In the second round the enabling itself succeeds and only the later write of the tenant fails.
  // That failure alone makes the command end with an error and without the success message.
  server().Script("POST", kPath + "/enable/tenant", {Reply::Json(200, "{}")});
  server().Script("GET", V1Public("/tenants"), {Reply::Json(200, R"([{"tenantId":"t2"}])")});
  server().Script("PUT", V1Public("/tenants"), {Reply::Error(400, "tenant locked")});
  r = Cli({"wyv-vlan", "tenant-enable", "tenant-ids=t2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: tenant locked\n"));
}

// An update reads the list, looks for the group, changes at most the state and writes the record
// back whole.
TEST_F(WyvVlanTest, UpdateChangesTheStateOnly) {
  // The wanted record stands second, so a lookup that took the first entry would send the wrong
  // VLAN.
  const std::string list = std::string("[") + kBare + "," + kFull + "]";
  // Names grp1; a case that adds vlan-interface-group again overrides it.
  const std::vector<std::string> base = {"wyv-vlan", "update", "vlan-interface-group=grp1"};
  // An id is accepted but has no effect: with id=99 the body still holds the stored 10. A record
  // without a subnet gains an empty one on the way back. The group must match in full, so
  // "grp1.10" does not find "grp1".
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string listed;
    std::string body;  // "" nothing written
    // The table of a successful update is printed from the answer, which is kFull in each case.
    // That is why the grp2 row also expects the text of grp1.
    std::string out;
  } cases[] = {
      {"state", {"state=ACTIVE"}, list, [] {
         // A copy is needed because replace changes the string in place. 8 is the length of
         // "DISABLED"; if that word left the record, replace would throw instead of giving a wrong
         // expectation.
         std::string s = kFull;
         return s.replace(s.find("DISABLED"), 8, "ACTIVE");
       }(),
       kFullText},
      {"group and id only", {"id=99"}, list, kFull, kFullText},
      {"no subnet stored", {"vlan-interface-group=grp2"}, list, R"({"ifaceGroupName":"grp2","subnet":{}})", kFullText},
      {"state and mtu", {"state=ACTIVE", "mtu=9000"}, list, "",
       "Error: Trevan vlan update request should contain vlan-interface-group and state fields only\n"},
      {"addresses", {"vlan-ips=1.1.1.1"}, list, "",
       "Error: Trevan vlan update request should contain vlan-interface-group and state fields only\n"},
      {"not found", {"vlan-interface-group=grp1.10", "state=ACTIVE"}, list, "",
       "Error: VLAN not found. Cannot update.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c is captured by reference, which holds because it refers to an entry of the table, and the
    // table lives until the test ends. Each round installs its own handler before the command
    // runs.
    server().On("GET", kPath, [&](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, c.listed); });
    server().OnPrefix("PUT", kPath + "/", [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, kFull); });
    // The log still holds the requests of earlier rows; this marks where the current one starts.
    const size_t before = ApiRequests().size();
    CliRun r = Cli(With(base, c.more));
    EXPECT_EQ(r.code, c.body.empty() ? 1 : 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // Drops the earlier requests, so that index 0 is the first request of this command. The cast
    // gives the iterator a signed offset.
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
    // One request means that the list was read and nothing written, two that a PUT followed.
    // Refusals for forbidden fields also come after the read. An assertion is used because sent[1]
    // below would otherwise lie past the end.
    ASSERT_EQ(sent.size(), c.body.empty() ? 1u : 2u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "GET " + kPath);
    if (!c.body.empty()) {
      // The path must carry the group that the command ended up with, which is grp2 only in the
      // row that overrides the base.
      const std::string group = c.name == "no subnet stored" ? "grp2" : "grp1";
      EXPECT_EQ(sent[1].method + " " + sent[1].path, "PUT " + kPath + "/" + group);
      EXPECT_EQ(sent[1].body, c.body);
    }
  }
}

}  // namespace
}  // namespace wyv_vlan_test
