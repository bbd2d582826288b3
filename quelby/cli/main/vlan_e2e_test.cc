// Cluster VLANs through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace vlan_test {
namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using cluster_test::Exchange;
using cluster_test::V1Public;
using fake_mgmt::Reply;

const std::string kPath = V1Public("/vlans");

// Pads the label to 30 columns so the colons line up: "VLAN MTU" gets 22 blanks before ": 1500".
// The result has to match the CLI's table layout, so a change of width there means a change here.
std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  // resize would also cut a label longer than 30 characters; the check leaves such a label whole.
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}
// An indented line inside a section. Four blanks plus 26 columns put its colon in the same column
// as in a line from L (4 + 26 = 30). There is no length check, so a label must stay within 26
// characters or it is cut.
std::string Z(const std::string& label, const std::string& value) {
  std::string l = label;
  l.resize(26, ' ');
  return "    " + l + ": " + value + "\n";
}

// A VLAN with every field the entity reads or carries back.
constexpr char kFull[] =
    R"({"id":10,"gateway":"10.0.0.1","subnet":{"ip":"10.0.0.0","netmaskBits":24,"netmaskIp4":"255.255.255.0"},)"
    R"("ips":["10.0.0.5","10.0.0.6"],"ipRanges":[{"startIp":"10.0.0.20","endIp":"10.0.0.30"}],"appsips":["10.0.0.9"],)"
    R"("description":"d","hostname":"h.example","ifaceGroupName":"grp1.10","vlanName":"blue",)"
    R"("addToClusterPartition":false,"tenantId":"t1/","allTenantAccess":true,"mtu":1500,"ipFamily":1,)"
    R"("gatewayV6":"fd00::1","subnetV6":{"ip":"fd00::","netmaskBits":64},"appIpVecInUse":true,)"
    R"("ipPoolMap":{"p1":["10.0.0.7","10.0.0.8"]},"ecmpEnabled":true,)"
    R"("dnsDelegationZones":[{"dnsZoneName":"z1","dnsZoneVips":["10.0.0.5"],"dnsZoneResolvedVips":["10.0.1.1"]},)"
    R"({"dnsZoneName":"z2","dnsZoneVips":["10.0.0.6"]}]})";
// kFull as written back by update: no bit count, no tenant access, added to the partition.
constexpr char kFullWritten[] =
    R"({"id":10,"gateway":"10.0.0.1","subnet":{"ip":"10.0.0.0","netmaskIp4":"255.255.255.0"},)"
    R"("ips":["10.0.0.5","10.0.0.6"],"ipRanges":[{"startIp":"10.0.0.20","endIp":"10.0.0.30"}],"appsips":["10.0.0.9"],)"
    R"("description":"d","hostname":"h.example","ifaceGroupName":"grp1.10","vlanName":"blue",)"
    R"("addToClusterPartition":true,"tenantId":"t1/","mtu":1500,"ipFamily":1,)"
    R"("gatewayV6":"fd00::1","subnetV6":{"ip":"fd00::","netmaskBits":64},"appIpVecInUse":true,)"
    R"("ipPoolMap":{"p1":["10.0.0.7","10.0.0.8"]},"ecmpEnabled":true,)"
    R"("dnsDelegationZones":[{"dnsZoneName":"z1","dnsZoneVips":["10.0.0.5"],"dnsZoneResolvedVips":["10.0.1.1"]},)"
    R"({"dnsZoneName":"z2","dnsZoneVips":["10.0.0.6"]}]})";
// A record without a group, a subnet or addresses. The create tests use it as the answer to the
// write, so their printed text comes from this record and not from the fields that were sent.
constexpr char kFree[] = R"({"id":20,"interfaceName":"bond0","mtu":9000,"interfaceGroupId":3})";

// L with an empty value gives 30 columns, a colon, a blank and a newline. substr(0, 31) keeps the
// text up to the colon, so the heading has no trailing blank. z2 stores no resolved addresses and
// therefore gets no "Resolved VIPS" line. This constant has to stay above kFullText and
// kFullZoneText, because constants of one source file that are built at run time are initialised
// in the order of their definition.
const std::string kZones = L("INTERNAL DNS SERVERS", "").substr(0, 31) + "\n" + Z("DNS ZONE NAME", "z1") +
                           Z("Server VIPS", "10.0.0.5") + Z("Resolved VIPS", "10.0.1.1") + Z("DNS ZONE NAME", "z2") +
                           Z("Server VIPS", "10.0.0.6");
const std::string kFullText = L("VLAN NAME", "blue") + L("VLAN ID", "10") + L("VLAN INTERFACE GROUP", "grp1.10") +
                              L("VLAN MTU", "1500") + L("IPv4 SUBNET GATEWAY", "10.0.0.1") +
                              L("IPv4 SUBNET", "10.0.0.0/24") + L("IPv4 SUBNET MASK", "255.255.255.0") +
                              L("IPv6 SUBNET GATEWAY", "fd00::1") + L("IPv6 SUBNET", "fd00::/64") +
                              L("VLAN IPS", "10.0.0.5, 10.0.0.6") + L("APPS IPS", "10.0.0.9") +
                              L("POOL NAME", "p1") + L("POOL IPS", "10.0.0.7, 10.0.0.8") + kZones +
                              L("HOSTNAME", "h.example") + L("ECMP ENABLED", "true") + "\n";
// The id 20 of the record does not appear here; a record without a group is shown by its interface
// lines instead.
const std::string kFreeText =
    L("INTERFACE GROUP ID", "3") + L("INTERFACE NAME", "bond0") + L("VLAN MTU", "9000") + "\n";
// What the zone commands print for the answered VLAN: its name, its group and its zones, without
// the addresses and without the closing blank line of kFullText.
const std::string kFullZoneText = L("VLAN NAME", "blue") + L("VLAN INTERFACE GROUP", "grp1.10") + kZones;

// The group VLAN comes first and the free one second; the list test expects their texts in the
// same order.
const std::string kList = std::string("[") + kFull + "," + kFree + "]";

// s with its first `from` replaced by `to`.
std::string Edit(std::string s, const std::string& from, const std::string& to) {
  // A fragment that is not found fails the test and names itself, so a change to the JSON
  // constants cannot quietly leave an expected body unedited. The string is then returned as it
  // was, because replace at npos would throw std::out_of_range.
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The words are taken by value, so a base command can serve every case of a table. Added words go
// to the end, and a parameter may thereby occur twice: the "not found" update case repeats
// vlan-interface-group and relies on the later one counting.
std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// One test sends many commands to the same server and its request log keeps growing, so the
// helpers here and the checks in the tests compare counts taken before and after a command instead
// of absolute numbers.
class VlanTest : public cluster_test::ExchangeTest {
 protected:
  // Runs a command that lists the VLANs and may write one; the body written
  // ("" when nothing was written).
  std::string Run(const std::vector<std::string>& words, const std::string& listed, const std::string& answer,
                  CliRun* r, const std::vector<std::string>& flags = {}) {
    // The handler keeps its own copy of the text. Callers pass literals, which become temporaries
    // that end with the call to Run, and a reference to them would dangle.
    server().On("GET", kPath, [listed](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, listed); });
    // The id is the last part of the path, so one prefix handler answers the write of whichever
    // VLAN a case names.
    server().OnPrefix("PUT", kPath + "/",
                      [answer](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, answer); });
    // Writes of earlier cases are still in the log. Without this count a refused command would
    // return the body of the last successful case instead of "".
    const int before = CountPrefix("PUT");
    *r = Cli(words, flags);
    // Only a rise in the count means that this command wrote something.
    return CountPrefix("PUT") > before ? LastPut() : "";
  }
  // rfind with position 0 can match at the start of the path only, which makes it a prefix test
  // that does not search the rest of the string.
  int CountPrefix(const std::string& method) {
    int n = 0;
    for (const auto& q : ApiRequests())
      if (q.method == method && q.path.rfind(kPath, 0) == 0) ++n;
    return n;
  }
  // Later matches overwrite earlier ones, so the last write remains. The result joins what follows
  // kPath with the body: a PUT to /10 under kPath gives "/10 {...}", which lets one comparison
  // check the id in the path and the JSON together.
  std::string LastPut() {
    std::string body;
    for (const auto& q : ApiRequests())
      if (q.method == "PUT" && q.path.rfind(kPath, 0) == 0) body = q.path.substr(kPath.size()) + " " + q.body;
    return body;
  }
};

// A delete does not look the VLAN up; its id is the number after the dot in the given name.
// "grp1.10" gives 10, "bond0" has no dot and gives 0. When both names are given the group decides:
// "bond0.20" with "g.7" deletes 7, not 20.
TEST_F(VlanTest, ListAndDelete) {
  // JSON output is the received list unchanged plus a newline, and an empty list prints nothing as
  // a table. An error answer turns into "Error: " with the server's text and exit code 1. A delete
  // without a name is refused with a hint about both parameters.
  Check({
      {"list", {"vlan", "list"}, "GET", kPath, kList, "", kFullText + kFreeText},
      {"list empty", {"vlan", "ls"}, "GET", kPath, "[]", "", ""},
      {"list as json", {"vlan", "ls"}, "GET", kPath, std::string("[") + kFree + "]", "",
       std::string("[") + kFree + "]\n", 0, {"-output=json"}},
      {"list refused", {"vlan", "ls"}, "GET", kPath, "no access", "", "Error: no access\n", 1, {}, 403},
      {"delete by group", {"vlan", "rm", "vlan-interface-group=grp1.10"}, "DELETE", kPath + "/10", "{}",
       R"({"id":10,"ifaceGroupName":"grp1.10"})", "Success: Deletion of VLAN is successful.\n\n"},
      {"delete by interface", {"vlan", "delete", "interface-name=bond0"}, "DELETE", kPath + "/0", "{}",
       R"({"id":0,"interfaceName":"bond0"})", "Success: Deletion of VLAN is successful.\n\n"},
      {"group wins", {"vlan", "delete", "interface-name=bond0.20", "vlan-interface-group=g.7"}, "DELETE",
       kPath + "/7", "{}", R"({"id":7,"ifaceGroupName":"g.7"})", "Success: Deletion of VLAN is successful.\n\n"},
      {"delete names nothing", {"vlan", "delete"}, "", "", "", "",
       "Error: Please specify vlan-interface-group for in-cluster node, or interface-name for free node.\n\n", 1},
      {"delete refused", {"vlan", "delete", "vlan-interface-group=g.7"}, "DELETE", kPath + "/7", "in use", "?",
       "Error: in use\n", 1, {}, 409},
  });
}

// family=2 moves gateway and subnet into the V6 fields and demands IPv6 addresses. With the
// ipv6_enabled flag off, or with family 3, the same words land in the IPv4 fields and are not
// checked, so "fd00::1" is sent as the plain gateway. The IPv4 form carries "subnet" even when it
// is empty; the IPv6 form leaves it out.
TEST_F(VlanTest, CreateSendsTheFamilyFields) {
  // The group is written joined with the id: "grp1" and 10 become "grp1.10". Each case below adds
  // its own parameters to these words.
  const std::vector<std::string> base = {"vlan", "create", "id=10", "interface-group=grp1"};
  // The V6 subnet keeps its bit count, and ecmpEnabled is sent as false although the command does
  // not mention it.
  const std::string v6Body =
      R"({"id":10,"ifaceGroupName":"grp1.10","addToClusterPartition":true,"gatewayV6":"fd00::1",)"
      R"("subnetV6":{"ip":"fd00::","netmaskBits":64},"ecmpEnabled":false})";
  struct Case {
    std::string name;
    std::vector<std::string> more, flags;
    std::string body;  // "" when nothing may be written
    std::string out;
    // Rows that succeed leave this out and get the default; each row with an empty body sets it to
    // 1.
    int code = 0;
  } cases[] = {
      {"ipv4 with duplicates",
       {"subnet-gateway=10.0.0.1", "subnet-ip=10.0.0.0", "subnet-mask-bits=24", "vlan-ips=10.0.0.5,10.0.0.6,10.0.0.5",
        "apps-ips=10.0.0.9,10.0.0.9", "hostname=h", "vlan-name=blue", "ecmp-enabled=true"},
       {},
       R"(/10 {"id":10,"gateway":"10.0.0.1","subnet":{"ip":"10.0.0.0","netmaskBits":24},"ips":["10.0.0.5","10.0.0.6"],)"
       R"("appsips":["10.0.0.9"],"hostname":"h","ifaceGroupName":"grp1.10","vlanName":"blue",)"
       R"("addToClusterPartition":true,"ecmpEnabled":true})",
       kFreeText},
      {"both masks send the dotted one", {"subnet-mask-bits=24", "subnet-mask-ip4=255.255.255.0"}, {},
       R"(/10 {"id":10,"subnet":{"netmaskIp4":"255.255.255.0"},"ifaceGroupName":"grp1.10",)"
       R"("addToClusterPartition":true,"ecmpEnabled":false})",
       kFreeText},
      {"ipv6", {"family=2", "subnet-gateway=fd00::1", "subnet-ip=fd00::", "subnet-mask-bits=64"}, {}, "/10 " + v6Body,
       kFreeText},
      {"ipv4 address under ipv6", {"family=2", "subnet-ip=fd00::", "vlan-ips=fd00::5,10.0.0.5,10.0.0.5"}, {}, "",
       "Error: 10.0.0.5 is not a valid IPv6 address.\n\n", 1},
      {"ipv4-mapped address under ipv6", {"family=2", "subnet-gateway=::ffff:10.0.0.1", "subnet-ip=10.0.0.0"}, {},
       "", "Error: ::ffff:10.0.0.1,10.0.0.0 are not valid IPv6 addresses.\n\n", 1},
      {"ipv6 address under ipv4", {"subnet-ip=fd00::"}, {}, "", "Error: fd00:: is not a valid IPv4 address.\n\n", 1},
      {"ipv6 switched off: ipv4 fields, no check", {"family=2", "subnet-gateway=fd00::1"}, {"-ipv6_enabled=false"},
       R"(/10 {"id":10,"gateway":"fd00::1","subnet":{},"ifaceGroupName":"grp1.10","addToClusterPartition":true,)"
       R"("ecmpEnabled":false})",
       kFreeText},
      {"family 3: ipv4 fields, no check", {"family=3", "vlan-ips=fd00::5", "add-vlan-ips-to-cluster-partition=false"},
       {},
       R"(/10 {"id":10,"subnet":{},"ips":["fd00::5"],"ifaceGroupName":"grp1.10","addToClusterPartition":false,)"
       R"("ecmpEnabled":false})",
       kFreeText},
  };
  // The table runs against one server, and the trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    // The empty list means no VLAN can be in the way of the new one. Run also fills r, so this
    // line has to come before the checks of exit code and text.
    EXPECT_EQ(Run(With(base, c.more), "[]", kFree, &r, c.flags), c.body);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
  }
}

// A new VLAN is refused either for its name alone or because the list already holds it. The name
// "grp1.5" fails because a group must come without a VLAN id, which create appends itself.
TEST_F(VlanTest, CreateRefusals) {
  // The id 10 occurs twice, once with an interface and once with a group, so each kind of name
  // meets its own match. The stored interface is plain "bond0", yet the message reports it joined
  // with the id as "bond0.10".
  const std::string existing =
      R"([{"id":11,"ifaceGroupName":"grp1.11"},{"id":10,"interfaceName":"bond0"},{"id":10,"ifaceGroupName":"grp1.10"}])";
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string out;
    // False for names that are refused before the VLANs are read; those cases must not cause a
    // GET.
    bool lists = true;
  } cases[] = {
      {"group ends in a vlan id", {"interface-group=grp1.5"}, "Error: grp1.5 is an invalid interface group name.\n\n",
       false},
      {"group is a number", {"interface-group=7"}, "Error: 7 is an invalid interface group name.\n\n", false},
      {"group taken", {"interface-group=grp1"}, "Error: VLAN grp1.10 already exists\n\n"},
      {"interface taken", {"interface-name=bond0"}, "Error: VLAN bond0.10 already exists\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int gets = Count("GET", kPath);
    CliRun r;
    // The empty result is the main point: no refused create may reach the PUT.
    EXPECT_EQ(Run(With({"vlan", "create", "id=10"}, c.words), existing, kFree, &r), "");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(SameText(r.out, c.out));
    // The difference from the earlier count isolates this case, since the log still holds the GETs
    // of the rows before it.
    EXPECT_EQ(Count("GET", kPath) - gets, c.lists ? 1 : 0);
  }
  // Only VLANs of the same id are compared.
  CliRun r;
  // grp1 is in use with ids 10 and 11, but 12 is new, so the write goes out. The "null" answer
  // holds no record to print, and the command falls back to a success line with the id.
  EXPECT_EQ(Run({"vlan", "add", "id=12", "interface-group=grp1"}, existing, "null", &r),
            R"(/12 {"id":12,"subnet":{},"ifaceGroupName":"grp1.12","addToClusterPartition":true,"ecmpEnabled":false})");
  EXPECT_TRUE(SameText(r.out, "Success: Addition of VLAN 12 is successful.\n\n"));
}

// An update sends the whole record back, not just the changes, so a field lost on the way would be
// lost in the service. The expected bodies therefore start from kFullWritten and edit only what
// the command names. allTenantAccess appears in the body only when the command gives it.
TEST_F(VlanTest, UpdateWritesBackWhatItRead) {
  // subnet-ip has to be present in an update. It repeats the stored value here, so it changes
  // nothing in the expected body.
  const std::vector<std::string> base = {"vlan", "update", "vlan-interface-group=grp1.10", "subnet-ip=10.0.0.0"};
  const std::string full = kFullWritten;
  // The complete field is the search text, so a case can swap the list or drop it: "remove all"
  // searches for it with its comma, because an emptied list is left out of the body. Added
  // addresses go to the end and known ones are skipped. In a removal an unknown address such as
  // .99 is ignored as long as another one matches.
  const std::string ips = R"("ips":["10.0.0.5","10.0.0.6"])";
  // With pool-name the same add-ips and remove-ips words act on the pool, and "ips" stays as it
  // was. Here a new address goes to the front: adding .9 to .7, .8 gives .9, .7, .8. An unknown
  // pool name creates a pool when adding.
  const std::string pool = R"("ipPoolMap":{"p1":["10.0.0.7","10.0.0.8"]})";
  // A new mask of either kind replaces the stored dotted one; with 16 bits the body holds
  // netmaskBits and no netmaskIp4. Removing the hostname leaves the field in place with an empty
  // string.
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::string body;
  } cases[] = {
      {"nothing named", {}, full},
      {"bit mask", {"subnet-mask-bits=16"},
       Edit(full, R"("netmaskIp4":"255.255.255.0")", R"("netmaskBits":16)")},
      {"dotted mask", {"subnet-mask-ip4=255.255.0.0"}, Edit(full, "255.255.255.0", "255.255.0.0")},
      {"add ips", {"add-ips=10.0.0.6,10.0.0.10"}, Edit(full, ips, R"("ips":["10.0.0.5","10.0.0.6","10.0.0.10"])")},
      {"remove one configured of two", {"remove-ips=10.0.0.5,10.0.0.99"}, Edit(full, ips, R"("ips":["10.0.0.6"])")},
      {"remove all", {"remove-ips=10.0.0.5,10.0.0.6"}, Edit(full, ips + ",", "")},
      {"add to a pool", {"pool-name=p1", "add-ips=10.0.0.9"},
       Edit(full, pool, R"("ipPoolMap":{"p1":["10.0.0.9","10.0.0.7","10.0.0.8"]})")},
      {"new pool", {"pool-name=p2", "add-ips=10.0.0.9"},
       Edit(full, pool, R"("ipPoolMap":{"p1":["10.0.0.7","10.0.0.8"],"p2":["10.0.0.9"]})")},
      {"remove from a pool", {"pool-name=p1", "remove-ips=10.0.0.7"}, Edit(full, pool, R"("ipPoolMap":{"p1":["10.0.0.8"]})")},
      {"remove hostname", {"remove-hostname=true"}, Edit(full, "h.example", "")},
      {"names and apps", {"hostname=n", "vlan-name=red", "add-apps-ips=10.0.0.9,10.0.0.3", "all-tenant-access=false"},
       Edit(Edit(Edit(Edit(full, "h.example", "n"), "blue", "red"), R"("tenantId":"t1/",)",
                 R"("tenantId":"t1/","allTenantAccess":false,)"),
            R"("appsips":["10.0.0.9"])", R"("appsips":["10.0.0.9","10.0.0.3"])")},
      {"gateway", {"subnet-gateway=10.0.0.254"}, Edit(full, "10.0.0.1\"", "10.0.0.254\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    // The list holds the record before the change, and the answer to the write is kFull in each
    // case.
    EXPECT_EQ(Run(With(base, c.more), kList, kFull, &r), "/10 " + c.body);
    EXPECT_EQ(r.code, 0) << r.err;
    // The printed table comes from the answer of the service, so it is the same for every row and
    // does not show the edit.
    EXPECT_TRUE(SameText(r.out, kFullText));
  }
  // A record without the ECMP field gets false; a bit count alone is dropped.
  CliRun r;
  EXPECT_EQ(Run({"vlan", "edit", "vlan-interface-group=g.3", "subnet-ip=10.1.0.0"},
                R"([{"id":3,"ifaceGroupName":"g.3","subnet":{"ip":"10.0.0.0","netmaskBits":24}}])", "null", &r),
            R"(/3 {"id":3,"subnet":{"ip":"10.1.0.0"},"ifaceGroupName":"g.3","addToClusterPartition":true,"ecmpEnabled":false})");
  EXPECT_TRUE(SameText(r.out, "Success: Update of VLAN 3 is successful.\n\n"));
}

// No refused update may write. Most of these checks need the stored record and so come after the
// GET; conflicting masks and a missing subnet-ip are found before it.
TEST_F(VlanTest, UpdateRefusals) {
  // subnet-ip is left out here, unlike in the test above, so that the last case can show that it
  // is required. The other cases add it themselves.
  const std::vector<std::string> base = {"vlan", "update", "vlan-interface-group=grp1.10"};
  struct Case {
    std::string name;
    std::vector<std::string> more;
    // The full output for refusals after the GET, but only its beginning for those before it. An
    // empty string there leaves the wording open, and the exit code and request counts decide.
    std::string out;
    // Selects both the expected number of GETs and the way the text is compared.
    bool lists = true;
  } cases[] = {
      {"not found", {"vlan-interface-group=grp1", "subnet-ip=10.0.0.0"}, "Error: VLAN not found. Cannot update.\n\n"},
      {"pool missing", {"subnet-ip=10.0.0.0", "pool-name=p9", "remove-ips=10.0.0.7"},
       "Error: Pool is not configured.\n\n"},
      {"ip not in the pool", {"subnet-ip=10.0.0.0", "pool-name=p1", "remove-ips=10.0.0.7,10.0.0.5"},
       "Error: IP 10.0.0.5 is not configured in the pool.\n\n"},
      {"no ip configured", {"subnet-ip=10.0.0.0", "remove-ips=10.0.0.7"},
       "Error: IPs to be removed are not configured\n\n"},
      {"family", {"subnet-ip=10.0.0.0", "add-ips=fd00::9"}, "Error: fd00::9 is not a valid IPv4 address.\n\n"},
      {"both masks", {"subnet-ip=10.0.0.0", "subnet-mask-bits=1", "subnet-mask-ip4=255.0.0.0"},
       "Error: At most one of [subnet-mask-ip4 subnet-mask-bits] params should be specified.\n", false},
      {"subnet ip required", {"hostname=h"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int gets = Count("GET", kPath);
    CliRun r;
    EXPECT_EQ(Run(With(base, c.more), kList, kFull, &r), "");
    EXPECT_EQ(r.code, 1);
    // A refusal of the framework is followed by the operation's usage.
    EXPECT_EQ(c.lists ? r.out : r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(Count("GET", kPath) - gets, c.lists ? 1 : 0);
  }
}

// The zone commands read the VLAN, change its zone list and write the whole record back. Unlike
// update they leave the partition flag and the tenant access as stored.
TEST_F(VlanTest, DnsZones) {
  const std::string g = "vlan-interface-group=grp1.10";
  // This fragment begins inside the first zone object and runs to the end of the record, so a
  // replacement must bring its own closing brackets.
  const std::string zones =
      R"("dnsZoneName":"z1","dnsZoneVips":["10.0.0.5"],"dnsZoneResolvedVips":["10.0.1.1"]},)"
      R"({"dnsZoneName":"z2","dnsZoneVips":["10.0.0.6"]}]})";
  // The zone writes send the VLAN as read but for the bit count and the zones.
  const std::string asRead = Edit(Edit(kFullWritten, R"("addToClusterPartition":true)", R"("addToClusterPartition":false)"),
                                  R"("tenantId":"t1/",)", R"("tenantId":"t1/","allTenantAccess":true,)");
  // Builds the expected result of Run: the path part "/10 " and the record with its zone tail
  // exchanged.
  auto with = [&](const std::string& newZones) { return "/10 " + Edit(asRead, zones, newZones); };
  struct Case {
    std::string name;
    // Whole commands, because the operation differs from row to row. remove-dns-zones ignores
    // unknown names if at least one matches and refuses when none does. Removing the last zone
    // drops the field from the body instead of sending an empty list.
    std::vector<std::string> words;
    std::string body;  // "" nothing written
    // add-dns-zone does not compare names: a second "z1" is appended behind z2. Its expected body
    // cuts the final two characters "]}" off the fragment and puts the new zone and the same
    // closing behind it.
    std::string out;
  } cases[] = {
      {"update a zone", {"vlan", "update-dns-zone", g, "dns-zone-name=z1", "dns-zone-vips=10.0.0.07,fd00:0::6",
                         "add-resolved-vips=10.0.1.2,10.0.1.1,10.0.1.3", "remove-resolved-vips=10.0.1.3,10.0.1.1"},
       with(R"("dnsZoneName":"z1","dnsZoneVips":["10.0.0.07","fd00::6"],"dnsZoneResolvedVips":["10.0.1.2"]},)"
            R"({"dnsZoneName":"z2","dnsZoneVips":["10.0.0.6"]}]})"),
       kFullZoneText},
      {"zone missing", {"vlan", "update-dns-zone", g, "dns-zone-name=z9", "dns-zone-vips=10.0.0.7"}, "",
       "Error: DNS zone not found. Cannot update.\n\n"},
      {"vlan missing", {"vlan", "update-dns-zone", "vlan-interface-group=x", "dns-zone-name=z1", "dns-zone-vips=1.1.1.1"},
       "", "Error: VLAN not found. Cannot update.\n\n"},
      {"remove zones", {"vlan", "remove-dns-zones", g, "dns-zone-names=z1,z9"},
       with(R"("dnsZoneName":"z2","dnsZoneVips":["10.0.0.6"]}]})"), kFullZoneText},
      {"remove every zone", {"vlan", "remove-dns-zones", g, "dns-zone-names=z1,z2"}, "/10 " + asRead.substr(0, asRead.find(R"(,"dnsDelegationZones")")) + "}",
       kFullZoneText},
      {"remove unknown zones", {"vlan", "remove-dns-zones", g, "dns-zone-names=z8,z9"}, "",
       "Error: DNS zone names not found. Cannot update.\n\n"},
      {"remove on a missing vlan", {"vlan", "remove-dns-zones", "vlan-interface-group=x", "dns-zone-names=z1"}, "",
       "Error: VLAN not found. Cannot update.\n\n"},
      {"add a zone of a taken name", {"vlan", "add-dns-zone", g, "dns-zone-name=z1", "dns-zone-vips=fd00:0:0::7"},
       with(zones.substr(0, zones.size() - 2) + R"(,{"dnsZoneName":"z1","dnsZoneVips":["fd00::7"]}]})"),
       kFullZoneText},
      {"add on a missing vlan", {"vlan", "add-dns-zone", "vlan-interface-group=x", "dns-zone-name=z1",
                                 "dns-zone-vips=1.1.1.1"},
       "", "Error: VLAN not found. Cannot update.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    EXPECT_EQ(Run(c.words, kList, kFull, &r), c.body);
    // An empty body stands for a refusal, so the exit code needs no column of its own.
    EXPECT_EQ(r.code, c.body.empty() ? 1 : 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
  }
  CliRun r;
  // Only the fact of a write matters here, as the bodies are covered by the table above.
  EXPECT_NE(Run({"vlan", "add-dns-zone", g, "dns-zone-name=z3", "dns-zone-vips=10.0.0.8"}, kList, kFull, &r,
                {"-output=json"}),
            "");
  // JSON output holds the complete answered VLAN in an array, not the shortened zone view.
  EXPECT_EQ(r.out, std::string("[") + kFull + "]\n");
}

}  // namespace
}  // namespace vlan_test
