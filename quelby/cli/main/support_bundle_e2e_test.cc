// The support-bundle entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

// The table in Generate and the loop over options both script and look up this one path, so the
// route is written once.
const std::string kBundle = V1("/lanthorAgent/support/bundle");

class SupportBundleTest : public ExchangeTest {};

TEST_F(SupportBundleTest, Generate) {
  constexpr char kResults[] =
      R"([{"nodeIp":"10.0.0.1","allCollectorsFailed":false},{"nodeIp":"10.0.0.2","allCollectorsFailed":true},)"
      R"({"error":"no address"},{"nodeIp":"10.0.0.3"}])";
  // With json output the reply comes back unchanged apart from a final newline, so the element
  // without an address, dropped from the table, is still there.
  Check({
      {"rows per node with an address", {"support-bundle", "generate"}, "GET", kBundle, kResults, "",
       "+----------+---------+\n"
       "| NODE IP  | STATUS  |\n"
       "+----------+---------+\n"
       "| 10.0.0.1 | Success |\n"
       "| 10.0.0.2 | Failed  |\n"
       "| 10.0.0.3 | Success |\n"
       "+----------+---------+\n"},
      {"json is one document", {"bundle", "generate"}, "GET", kBundle, kResults, "",
       std::string(kResults) + "\n", 0, {"--output=json"}},
      {"refused", {"bundle", "generate"}, "GET", kBundle, "no agent", "", "Error: no agent\n", 1, {}, 503},
  });
}

// An option that isn't typed must be absent from the query, while one typed as false is still
// sent. The parameters are expected in alphabetical order, and the comparison is of the whole
// string.
TEST_F(SupportBundleTest, CollectorOptionsOnlyWhenGiven) {
  struct Case {
    std::vector<std::string> words;
    std::string query;
  } cases[] = {
      {{"support-bundle", "generate"}, "requestOriginNode=true&shipToGorskCloud=true"},
      {{"support-bundle", "generate", "critical-logs-only=true"},
       "criticalLogsOnly=true&requestOriginNode=true&shipToGorskCloud=true"},
      {{"support-bundle", "generate", "skip-solarvane-size-check=false", "critical-logs-only=false"},
       "criticalLogsOnly=false&requestOriginNode=true&shipToGorskCloud=true&skipSolarVaneSizeCheck=false"},
  };
  for (const Case& c : cases) {
    // An empty array is enough of a reply, since the loop checks the exit code and the query
    // alone.
    server().Script("GET", kBundle, {fake_mgmt::Reply::Json(200, "[]")});
    cli_runner::CliRun r = Cli(c.words);
    EXPECT_EQ(r.code, 0) << r.err;
    // Requests add up over the loop, so back() picks the one this run has just made.
    EXPECT_EQ(RequestsTo("GET", kBundle).back().query, c.query);
  }
}

TEST_F(SupportBundleTest, HelpShowsTheOptionsOnlyWithHiddenItems) {
  cli_runner::CliRun plain = Cli({"support-bundle", "generate", "help"});
  EXPECT_EQ(plain.out.find("critical-logs-only"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("To generate support bundle."), std::string::npos) << plain.out;
  // The switch and the help request go through one shell session on standard input, with the
  // switch first.
  cli_runner::CliRun shown = Cli({}, {}, "show-hidden on\nsupport-bundle generate help\nexit\n");
  for (const char* p : {"critical-logs-only", "skip-solarvane-size-check"})
    EXPECT_NE(shown.out.find(p), std::string::npos) << p << "\n" << shown.out;
}

}  // namespace
}  // namespace cluster_test
