// The group entity of quelby_cli against the stand-in service: groups, the
// read-modify-write of their changes and their SMB principals.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

const std::string kGroups = V1Public("/groups");

// A stored group: its parameters and what the service adds to them.
constexpr char kStored[] =
    R"({"name":"g1","domain":"LOCAL","description":"old","roles":["TARVEX_VIEWER"],"restricted":true,)"
    R"("users":["S-1-5-21-1"],"isSmbPrincipalOnly":true,"smbPrincipals":[{"name":"p1","domain":"CORP",)"
    R"("sid":"S-1-5-21-9","type":"user"},{"name":"p2","type":"group"}],"tenantIds":["t1"],)"
    R"("createdTimeMsecs":5,"lastUpdatedTimeMsecs":6,"sid":"S-1-5-21-100","usernames":["ann"]})";

// The stored group as written back: its parameters alone.
nlohmann::json StoredParameters() {
  nlohmann::json j = JsonOf(kStored);
  for (const char* k : {"createdTimeMsecs", "lastUpdatedTimeMsecs", "sid", "usernames"}) j.erase(k);
  return j;
}

class GroupE2eTest : public ExchangeTest {
 protected:
  // Runs a changing command on the stored group: the lookup, then the write
  // it sends (none when it sends one request only).
  std::vector<fake_mgmt::RecordedRequest> Change(const std::vector<std::string>& words, CliRun* r) {
    server().ClearRequests();
    server().Script("GET", kGroups, {Reply::Json(200, std::string("[") + kStored + "]")});
    server().Script("PUT", kGroups, {Reply::Json(200, kStored)});
    *r = Cli(words);
    return ApiRequests();
  }
};

TEST_F(GroupE2eTest, CreateListAndDelete) {
  const std::string text =
      "GROUP NAME                    : g1\n"
      "DOMAIN                        : LOCAL\n"
      "DESCRIPTION                   : old\n"
      "SID                           : S-1-5-21-100\n"
      "ROLES                         : TARVEX_VIEWER\n"
      "USERS                         : ann\n"
      "SMB PRINCIPAL ENABLED         : true\n"
      "SMB PRINCIPAL                 :\n"
      "NAME                          : p1\n"
      "DOMAIN NAME                   : CORP\n"
      "SID                           : S-1-5-21-9\n"
      "TYPE                          : user\n"
      "SMB PRINCIPAL                 :\n"
      "NAME                          : p2\n"
      "TYPE                          : group\n"
      "\n";
  Check({
      // Role names go out as typed here.
      {"create", {"group", "create", "name=g1", "roles=ADMIN,view", "users=S-1, S-2", "description=d", "smb-only=true"},
       "POST", kGroups, kStored,
       R"({"name":"g1","domain":"LOCAL","description":"d","roles":["ADMIN","view"],"users":["S-1","S-2"],)"
       R"("isSmbPrincipalOnly":true})",
       text},
      {"create plain", {"group", "add", "name=g2", "domain=corp"}, "POST", kGroups, R"({"name":"g2"})",
       R"({"name":"g2","domain":"corp"})",
       "GROUP NAME                    : g2\nDOMAIN                        : <nil>\nSID                           : <nil>\n\n"},
      {"list two", {"group", "list"}, "GET", kGroups, std::string("[") + kStored + R"(,{"name":"g2"}])", "",
       text + "GROUP NAME                    : g2\nDOMAIN                        : <nil>\nSID                           : <nil>\n\n"},
      {"list as json", {"group", "ls"}, "GET", kGroups, R"([{"name":"g2","sid":"S"}])", "",
       R"([{"name":"g2","sid":"S"}])"
       "\n",
       0, {"-output=json"}},
      {"delete", {"group", "delete", "names=g1,g2"}, "DELETE", kGroups, "", R"({"names":["g1","g2"],"domain":"LOCAL"})",
       "Success: Groups 'g1, g2' got deleted.\n"},
      {"delete refused", {"group", "rm", "names=g1"}, "DELETE", kGroups, "in use", "?", "Error: in use\n", 1, {}, 409},
  });
  // The list's filters, and none without them.
  EXPECT_EQ(RequestsTo("GET", kGroups).front().query, "");
  server().Script("GET", kGroups, {Reply::Json(200, "[]")});
  EXPECT_EQ(Cli({"group", "list", "name=g 1", "domain=corp"}).out, "");
  EXPECT_EQ(RequestsTo("GET", kGroups).back().query, "domain=corp&name=g+1");
}

TEST_F(GroupE2eTest, HiddenParameterStaysOutOfHelp) {
  CliRun help = Cli({"group", "create", "help"});
  EXPECT_NE(help.out.find("\n    description "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("smb-only"), std::string::npos) << help.out;
}

TEST_F(GroupE2eTest, UpdateAndPrincipalsChangeOnlyWhatTheyName) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string query;       // of the lookup
    nlohmann::json changes;  // merged into the stored parameters
  } cases[] = {
      // The group keeps the roles it has.
      {"description only", {"group", "update", "name=g1", "description=new"}, "domain=LOCAL&name=g1",
       {{"description", "new"}}},
      {"roles converted, users replaced", {"group", "edit", "name=g1", "domain=corp", "roles=admin,SMB_SECURITY",
                                           "users=S-7"},
       "domain=corp&name=g1", {{"roles", {"TARVEX_ADMIN", "TARVEX_SMB"}}, {"users", {"S-7"}}}},
      // The principal's domain is not the group's: the lookup stays in LOCAL.
      {"principal added", {"group", "add-smb-principal", "name=g1", "principal-name=p3", "domain=CORP", "sid=S-3"},
       "domain=LOCAL&name=g1",
       {{"smbPrincipals",
         {{{"name", "p1"}, {"domain", "CORP"}, {"sid", "S-1-5-21-9"}, {"type", "user"}},
          {{"name", "p2"}, {"type", "group"}},
          {{"name", "p3"}, {"domain", "CORP"}, {"sid", "S-3"}, {"type", "user"}}}}}},
      {"unnamed principal", {"group", "add-smb-principal", "name=g1", "type=group"}, "domain=LOCAL&name=g1",
       {{"smbPrincipals",
         {{{"name", "p1"}, {"domain", "CORP"}, {"sid", "S-1-5-21-9"}, {"type", "user"}},
          {{"name", "p2"}, {"type", "group"}},
          {{"domain", "LOCAL"}, {"type", "group"}}}}}},
      {"principal removed", {"group", "remove-smb-principal", "name=g1", "principal-name=p1"}, "domain=LOCAL&name=g1",
       {{"smbPrincipals", {{{"name", "p2"}, {"type", "group"}}}}}},
      {"all principals cleared", {"group", "remove-smb-principal", "name=g1", "clear-smb-principals=true"},
       "domain=LOCAL&name=g1", {{"smbPrincipals", nullptr}}},
      {"clear false changes nothing", {"group", "remove-smb-principal", "name=g1", "clear-smb-principals=false"},
       "domain=LOCAL&name=g1", nlohmann::json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    std::vector<fake_mgmt::RecordedRequest> sent = Change(c.words, &r);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("GROUP NAME                    : g1\n", 0), 0u) << r.out;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method + " " + sent[0].query, "GET " + c.query);
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "PUT " + kGroups);
    nlohmann::json want = StoredParameters();
    want.merge_patch(c.changes);
    EXPECT_EQ(JsonOf(sent[1].body), want);
  }
}

TEST_F(GroupE2eTest, RefusalsWriteNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {"unknown role", {"group", "update", "name=g1", "roles=ADMIN,chief"}, "Error: Undefined role \"chief\".\n"},
      {"duplicate principal", {"group", "add-smb-principal", "name=g1", "principal-name=p2"},
       "Error: SMB principal \"p2\" is already exists.\n"},
      {"principal not in the group", {"group", "remove-smb-principal", "name=g1", "principal-name=p9"},
       "Error: SmbPrincipal p9 not found in group g1 .\n\n"},
      // The name check comes first: nothing is cleared.
      {"not found, then clear", {"group", "remove-smb-principal", "name=g1", "principal-name=P1",
                                 "clear-smb-principals=true"},
       "Error: SmbPrincipal P1 not found in group g1 .\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    std::vector<fake_mgmt::RecordedRequest> sent = Change(c.words, &r);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
  }
  Check({
      {"no such group", {"group", "update", "name=g1", "description=x"}, "GET", kGroups, "[]", "",
       "Error: Group \"g1\" does not exist.\n", 1},
      {"another group returned", {"group", "add-smb-principal", "name=g1"}, "GET", kGroups, R"([{"name":"G1"}])", "",
       "Error: Incorrect group. Requested: g1 Returned: G1\n", 1},
      {"lookup fails", {"group", "remove-smb-principal", "name=g1", "clear-smb-principals=true"}, "GET", kGroups, "down", "",
       "Error: down\n", 1, {}, 503},
      {"rule of update", {"group", "update", "name=g1"}, "", "", "", "",
       "Error: At least one of [description roles users] params should be specified.\n", 1, {}, 200, true},
      {"rule of remove", {"group", "remove-smb-principal", "name=g1"}, "", "", "", "",
       "Error: At least one of [principal-name clear-smb-principals] params should be specified.\n", 1, {}, 200, true},
  });
}

}  // namespace
}  // namespace cluster_test
