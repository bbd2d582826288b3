// The role and privilege entities of quelby_cli against the stand-in
// service: privilege names upper-cased, the read-modify-write of an update
// and the role's name as one escaped path segment.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using fake_mgmt::Reply;

// The tests run role and privilege commands and compare the request sent and the text or JSON
// printed. Most cases are rows of a table passed to Check, one command with its expected exchange.
// A successful update is tested by hand, because it makes two requests that depend on each other:
// a GET that finds the role and a PUT that sends it back changed.
const std::string kRoles = V1Public("/roles");
const std::string kPrivileges = V1Public("/privileges");

// The space and the slash in the name are there for the escaping checks. The members that the text
// form does not show have to survive an update.
constexpr char kStored[] =
    R"({"name":"my role/x","label":"Mine","privileges":["VIEW_A","PROTECT_B"],"description":"old",)"
    R"("createdTimeMsecs":1,"lastUpdatedTimeMsecs":2,"isCustomRole":true,"tenantId":"t1","tenantIds":["t1","t2"]})";

class RoleE2eTest : public ExchangeTest {};

TEST_F(RoleE2eTest, CreateListDelete) {
  // The text form prints just these three members; label, times and tenants are left out.
  const std::string block =
      "ROLE NAME                     : my role/x\n"
      "DESCRIPTION                   : old\n"
      "PRIVILEGES                    : VIEW_A, PROTECT_B\n"
      "\n";
  // "view_a, Protect_B" is split at the comma, trimmed and upper-cased. TenantId goes out as null
  // in both creates, while privileges and description are left out when not given. Text and JSON
  // both skip empty members: r2 prints only its name, even when the reply has an empty privileges
  // array.
  Check({
      {"create", {"role", "create", "name=r1", "privileges=view_a, Protect_B", "description=d"}, "POST", kRoles,
       kStored, R"({"name":"r1","TenantId":null,"privileges":["VIEW_A","PROTECT_B"],"description":"d"})", block},
      {"create without privileges", {"role", "add", "name=r2"}, "POST", kRoles, R"({"name":"r2"})",
       R"({"name":"r2","TenantId":null})", "ROLE NAME                     : r2\n\n"},
      {"list", {"role", "list"}, "GET", kRoles, std::string("[") + kStored + R"(,{"name":"r2"}])", "",
       block + "ROLE NAME                     : r2\n\n"},
      {"list as json", {"role", "ls", "name=r2"}, "GET", kRoles, R"([{"name":"r2","privileges":[]}])", "",
       "[{\"name\":\"r2\"}]\n", 0, {"-output=json"}},
      {"delete", {"role", "delete", "names=r1,r2"}, "DELETE", kRoles, "", R"({"names":["r1","r2"]})",
       "Success: Roles 'r1, r2' got deleted.\n"},
      {"delete as json", {"role", "rm", "names=r1"}, "DELETE", kRoles, "", "?",
       "{\"message\":\"Roles 'r1' got deleted.\"}\n", 0, {"-output=json"}},
      {"refused", {"role", "create", "name=r1", "privileges=NOPE"}, "POST", kRoles, "Unknown privilege NOPE", "?",
       "Error: Unknown privilege NOPE\n", 1, {}, 400},
  });
  // The last listing was the one with name=r2, which becomes the query.
  EXPECT_EQ(RequestsTo("GET", kRoles).back().query, "name=r2");
}

TEST_F(RoleE2eTest, UpdateWritesTheRoleBackUnderItsEscapedName) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    // Applied to kStored as a merge patch to get the expected PUT body; an array in it replaces
    // the old one whole.
    nlohmann::json changes;
  } cases[] = {
      {"description keeps the privileges", {"description=new"}, {{"description", "new"}}},
      {"privileges replaced", {"privileges=protect_c,View_D"}, {{"privileges", {"PROTECT_C", "VIEW_D"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the case before, so that exactly two are left to count.
    server().ClearRequests();
    server().Script("GET", kRoles, {Reply::Json(200, std::string("[") + kStored + "]")});
    // The script names the path unescaped; the escaped form is checked on the recorded target
    // below.
    server().Script("PUT", kRoles + "/my role/x", {Reply::Json(200, kStored)});
    // The quotes around the name belong to the param's syntax and do not reach the server.
    std::vector<std::string> words = {"role", "update", "name=\"my role/x\""};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("ROLE NAME                     : my role/x\n", 0), 0u) << r.out;
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // ASSERT, since sent[0] and sent[1] are read next.
    ASSERT_EQ(sent.size(), 2u);
    // The same name is escaped in two ways: in the query the space becomes +, in the path %20. The
    // slash is %2F in both; left bare, it would split the path segment.
    EXPECT_EQ(sent[0].target, kRoles + "?name=my+role%2Fx");
    EXPECT_EQ(sent[1].method + " " + sent[1].target, "PUT " + kRoles + "/my%20role%2Fx");
    // The whole role goes back, creation time and tenants included, with only the named members
    // changed.
    nlohmann::json want = JsonOf(kStored);
    want.merge_patch(c.changes);
    EXPECT_EQ(JsonOf(sent[1].body), want);
  }
  // An empty listing means that the role does not exist, and the update ends there.
  Check({
      {"unknown role", {"role", "update", "name=r9", "description=x"}, "GET", kRoles, "[]", "",
       "Error: Role \"r9\" does not exist.\n", 1},
      {"rule", {"role", "edit", "name=r9"}, "", "", "", "",
       "Error: At least one of [description privileges] params should be specified.\n", 1, {}, 200, true},
  });
}

TEST_F(RoleE2eTest, Privileges) {
  // The second privilege has no description, and its isSaaSOnly is false; both cases matter for
  // the output below.
  const std::string list =
      R"([{"name":"VIEW_A","label":"View A","category":"Views","description":"Views things","isViewOnly":true,)"
      R"("PrivilegeId":"kPrincipalView"},{"name":"PROTECT_B","label":"Protect B","category":"Protection",)"
      R"("PrivilegeId":"kAppLaunch","isSaaSOnly":false}])";
  // Text skips the missing description line. JSON keeps isViewOnly, which is true, and drops the
  // false isSaaSOnly. The row for VIEW_A prints both privileges because the reply holds both: the
  // command does no filtering of its own.
  Check({
      {"all", {"privilege", "list"}, "GET", kPrivileges, list, "",
       "PRIVILEGE NAME                : VIEW_A\n"
       "PRIVILEGE LABEL               : View A\n"
       "PRIVILEGE CATEGORY            : Views\n"
       "PRIVILEGE DESCRIPTION         : Views things\n"
       "\n"
       "PRIVILEGE NAME                : PROTECT_B\n"
       "PRIVILEGE LABEL               : Protect B\n"
       "PRIVILEGE CATEGORY            : Protection\n"
       "\n"},
      {"as json", {"privilege", "ls", "name=VIEW_A"}, "GET", kPrivileges, list, "",
       R"([{"name":"VIEW_A","label":"View A","category":"Views","description":"Views things","isViewOnly":true,)"
       R"("PrivilegeId":"kPrincipalView"},{"name":"PROTECT_B","label":"Protect B","category":"Protection",)"
       R"("PrivilegeId":"kAppLaunch"}])"
       "\n",
       0, {"-output=json"}},
      {"failure", {"privilege", "list"}, "GET", kPrivileges, "nope", "", "Error: nope\n", 1, {}, 500},
  });
  std::vector<fake_mgmt::RecordedRequest> sent = RequestsTo("GET", kPrivileges);
  // With no name given, the parameter is still sent, with an empty value.
  EXPECT_EQ(sent[0].query, "name=");
  EXPECT_EQ(sent[1].query, "name=VIEW_A");
}

}  // namespace
}  // namespace cluster_test
