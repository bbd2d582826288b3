// The audit log listing through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace audit_logs_test {
namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;

constexpr char kPath[] = "/v2/audit-logs";

std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}
std::string H(const std::string& label) {
  std::string l = label;
  l.resize(30, ' ');
  return l + ":\n";
}

class AuditLogsTest : public cluster_test::ExchangeTest {};

TEST_F(AuditLogsTest, EntriesPrintedOneBlockEach) {
  const std::string reply =
      R"({"auditLogs":[)"
      R"({"details":"User admin changed the view","timestampUsecs":1700000000000999,"username":"admin",)"
      R"("domain":"LOCAL","action":"Modify","entityType":"View","entityName":"v1","ip":"10.0.0.1",)"
      R"("isImpersonation":false,"previousRecord":"{\"a\":1}","newRecord":"{\"a\":2}"},)"
      R"({"timestampUsecs":1500,"username":"bob"},)"
      R"({"details":"","newRecord":""}],"count":3})";
  const std::string text = L("DETAILS", "User admin changed the view") +
                           L("TIME", "Tuesday, 14-Nov-23 22:13:20 UTC") + L("USER", "admin") +
                           L("ACTION", "Modify") + L("CATEGORY", "View") + L("ENTITY NAME", "v1") +
                           H("PREVIOUS RECORD") + "{\"a\":1}\n\n" + H("NEW RECORD") + "{\"a\":2}\n" + "\n" +
                           L("TIME", "Thursday, 01-Jan-70 00:00:00 UTC") + L("USER", "bob") + "\n" +
                           L("DETAILS", "") + H("NEW RECORD") + "\n" + "\n";
  cluster_test::Exchange rows[] = {
      {"list", {"audit-logs", "list"}, "GET", kPath, reply, "", text},
      {"none", {"audit-logs", "ls"}, "GET", kPath, R"({"auditLogs":[],"count":0})", "", ""},
      {"json is the list of entries", {"audit-logs", "ls"}, "GET", kPath,
       R"({"auditLogs":[{"username":"bob","action":"Login"}],"count":1})", "",
       R"([{"username":"bob","action":"Login"}])" "\n", 0, {"-output=json"}},
      {"refused", {"audit-logs", "ls"}, "GET", kPath, "forbidden", "", "Error: forbidden\n", 1, {}, 403},
      {"undecodable answer", {"audit-logs", "ls"}, "GET", kPath, R"({"auditLogs":{}})", "", "Error: ", 1, {}, 200,
       true},
      {"start not an int64", {"audit-logs", "ls", "start-time=yesterday"}, "", "", "", "",
       "Error: Invalid value: yesterday specified for param: start-time.", 1, {}, 200, true},
  };
  Check(std::vector<cluster_test::Exchange>(std::begin(rows), std::end(rows)));
}

TEST_F(AuditLogsTest, OnlyTheGivenFiltersReachTheQuery) {
  struct Case {
    std::vector<std::string> params;
    std::string query;
  } cases[] = {
      {{}, ""},
      {{"start-time=100", "end-time=200"}, "endTimeUsecs=200&startTimeUsecs=100"},
      {{"action=Login, Logout", "category=View,User"}, "actions=Login%2CLogout&entityTypes=View%2CUser"},
  };
  for (const Case& c : cases) {
    server().Script("GET", kPath, {Reply::Json(200, R"({"auditLogs":[]})")});
    std::vector<std::string> words = {"audit-logs", "list"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RequestsTo("GET", kPath).back().query, c.query);
  }
}

}  // namespace
}  // namespace audit_logs_test
