// Alert listing through quelby_cli against the stand-in service: the filter
// sent as the query, the alerts printed.
#include "quelby/cli/main/exchange_table.h"

namespace alert_test {
namespace {

using cluster_test::V1Public;

// Scripting the reply and counting the requests both use this path, so they refer to the same
// exchange.
const std::string kAlerts = V1Public("/alerts");

// The timestamp is 2026-01-02T03:04 UTC in microseconds, the same instant the start-time case of
// the filter test expects.
constexpr char kFull[] =
    R"({"id":"a1","alertCode":"CE00610012","alertType":1007,"alertCategory":"kDisk","severity":"kCritical",)"
    R"("alertState":"kOpen","latestTimestampUsecs":1767323040000000,)"
    R"("alertDocument":{"alertName":"DiskBad","alertDescription":"disk 3 failed","alertCause":"media"},)"
    R"("resolutionDetails":{"resolutionId":9,"resolutionSummary":"replaced"}})";
// With alertDocument present but holding only a name, the description and cause print as <nil>.
// Fields missing at the top level, such as the code or severity, print no line at all.
constexpr char kBare[] = R"({"id":"a2","alertDocument":{"alertName":"N"}})";
// The host that raised the alert travels under the key eventSource.
constexpr char kHosted[] = R"({"id":"a3","clusterName":"c1","eventSource":"node-7"})";

class AlertTest : public cluster_test::ExchangeTest {
 protected:
  // The query the command sends, or "-" when it sent nothing.
  std::string QueryOf(const std::vector<std::string>& words, std::string* out = nullptr, int* code = nullptr) {
    // An empty list is a valid answer, so a command that does send its query can finish with exit
    // status 0.
    server().Script("GET", kAlerts, {fake_mgmt::Reply::Json(200, "[]")});
    // Callers run this in a loop within one test, so the count taken before the run tells a new
    // request from one left by an earlier pass.
    const size_t before = RequestsTo("GET", kAlerts).size();
    cli_runner::CliRun r = Cli(words);
    if (out) *out = r.out;
    if (code) *code = r.code;
    auto sent = RequestsTo("GET", kAlerts);
    // Equal counts mean nothing was sent. Testing this first also keeps back() from being called
    // on an empty list.
    return sent.size() == before ? "-" : sent.back().query;
  }
};

// The expected strings are compared whole, so parameter order and the trailing "&" matter. Lists
// turn into repeated keys ahead of maxAlerts, which is 100 unless max-num is given. A state is
// matched without regard to case and sent quoted with a leading k: "nOtE" becomes "kNote". Blanks
// in values are encoded, so "a 2" goes out as a%202.
TEST_F(AlertTest, FilterSentAsQuery) {
  struct Case {
    std::vector<std::string> params;
    std::string query;
  } cases[] = {
      {{}, "maxAlerts=100&"},
      {{"max-num=5"}, "maxAlerts=5&"},
      {{"state=open"}, "maxAlerts=100&alertStateList=\"kOpen\"&"},
      {{"state=Open"}, "maxAlerts=100&alertStateList=\"kOpen\"&"},
      {{"state=OPEN"}, "maxAlerts=100&alertStateList=\"kOpen\"&"},
      {{"state=resolved"}, "maxAlerts=100&alertStateList=\"kResolved\"&"},
      {{"state=nOtE"}, "maxAlerts=100&alertStateList=\"kNote\"&"},
      {{"ids=a1,a 2", "types=7,1007", "resolution-ids=9,10"},
       "alertIdList=a1&alertIdList=a%202&alertTypeList=7&alertTypeList=1007&resolutionIdList=9&resolutionIdList=10&"
       "maxAlerts=100&"},
      {{"start-time=2026-01-02T03:04", "end-time=2026-01-03T00:00"},
       "maxAlerts=100&startDateUsecs=1767323040000000&endDateUsecs=1767398400000000&"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"alert", "list"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    std::string out;
    int code = -1;
    // The last word names the failing case; for the case without parameters that is "list".
    EXPECT_EQ(QueryOf(words, &out, &code), c.query) << words.back();
    EXPECT_EQ(code, 0) << out;
  }
}

// A state is given without its k, so "kOpen" is refused although it is the form sent to the
// service. The number 2147483648 is one above the largest 32-bit signed value.
TEST_F(AlertTest, RefusalsSendNothing) {
  struct Case {
    std::string param, out;
  } cases[] = {
      {"state=suppressed", "Error: Undefined alert status \"suppressed\".\n"},
      {"state=kOpen", "Error: Undefined alert status \"kOpen\".\n"},
      {"state=a\"b", "Error: Undefined alert status \"a\\\"b\".\n"},
      {"max-num=2147483648", "Error: Invalid max-num 2147483648: it must fit in a 32-bit signed integer.\n"},
      {"max-num=many", "Error: "},
      {"types=x", "Error: "},
      {"start-time=yesterday", "Error: "},
  };
  for (const Case& c : cases) {
    // Both are declared inside the loop, so no case can pass on the output or exit code of the one
    // before.
    std::string out;
    int code = -1;
    EXPECT_EQ(QueryOf({"alert", "ls", c.param}, &out, &code), "-") << c.param;
    EXPECT_EQ(code, 1) << c.param;
    // Only the beginning is compared, so rows holding just "Error: " leave the rest of the message
    // open. If the output is shorter than expected, substr returns what there is and the
    // comparison fails.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.param;
  }
}

// The first row ends right before the time value and sets the last flag to true, as its text is
// only the start of the output. The remaining rows give the full output.
TEST_F(AlertTest, AlertsPrinted) {
  Check({
      {"both forms", {"alert", "list"}, "GET", kAlerts, std::string("[") + kFull + "," + kBare + "]", "",
       "ALERT ID                      : a1\n"
       "ALERT CODE                    : CE00610012\n"
       "ALERT TYPE                    : 1007\n"
       "ALERT CATEGORY                : Disk\n"
       "ALERT SEVERITY                : Critical\n"
       "ALERT STATE                   : Open\n"
       "LAST RAISED TIME              : ",
       0, {}, 200, true},
      {"json", {"alert", "ls"}, "GET", kAlerts, std::string("[") + kBare + "]", "", std::string("[") + kBare + "]\n",
       0, {"-output=json"}},
      {"json event host", {"alert", "ls"}, "GET", kAlerts, std::string("[") + kHosted + "]", "",
       std::string("[") + kHosted + "]\n", 0, {"-output=json"}},
      {"no alerts", {"alert", "ls"}, "GET", kAlerts, "[]", "", ""},
      {"service failure", {"alert", "ls"}, "GET", kAlerts, "alerts unavailable", "", "Error: alerts unavailable\n", 1,
       {}, 503},
  });
  // The same two alerts are listed again to check the end of the output, which the first row above
  // leaves out.
  server().Script("GET", kAlerts, {fake_mgmt::Reply::Json(200, std::string("[") + kFull + "," + kBare + "]")});
  cli_runner::CliRun r = Cli({"alert", "ls"});
  EXPECT_EQ(r.code, 0) << r.err;
  // This starts just after the time line, so together with the first row only the time value
  // itself goes unchecked. A blank line closes each alert, including the last.
  const std::string tail =
      "ALERT NAME                    : DiskBad\n"
      "ALERT DESCRIPTION             : disk 3 failed\n"
      "ALERT CAUSE                   : media\n"
      "RESOLUTION ID                 : 9\n"
      "RESOLUTION SUMMARY            : replaced\n"
      "\n"
      "ALERT ID                      : a2\n"
      "ALERT NAME                    : N\n"
      "ALERT DESCRIPTION             : <nil>\n"
      "ALERT CAUSE                   : <nil>\n"
      "\n";
  // This has to stop the test: with shorter output the unsigned subtraction below would wrap round
  // and substr would throw.
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find("LAST RAISED TIME              : "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace alert_test
