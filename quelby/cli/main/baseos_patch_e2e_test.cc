// The baseos-patch entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

const std::string kLog = "/v2/patch-management/baseos-patch-log";
const std::string kList = "/v2/patch-management/baseos-patch-list";
const std::string kDownload = "/v2/patch-management/baseos-patch-download";
const std::string kApply = "/v2/patch-management/baseos-patch-apply";
const std::string kRemove = "/v2/patch-management/baseos-patch-remove";

class BaseosPatchTest : public ExchangeTest {};

TEST_F(BaseosPatchTest, ListAndLogs) {
  constexpr char kTwo[] = R"([{"name":"p1","status":"Succeeded"},{"name":"p2","status":"InProgress"}])";
  Check({
      {"list", {"baseos-patch", "get-list"}, "GET", kList, kTwo, "",
       "Base OS PATCHES\np1 Succeeded\np2 InProgress\n"},
      {"list json", {"baseos-patch", "get-list"}, "GET", kList, kTwo, "",
       std::string(R"({"Patches":)") + kTwo + "}\n", 0, {"--output=json"}},
      {"list empty", {"baseos-patch", "get-list"}, "GET", kList, "[]", "", "Base OS PATCHES\n"},
      {"logs", {"baseos-patch", "get-logs", "name=p1"}, "GET", kLog,
       R"({"status":"Failed","log":"step 1\nstep 2"})", "", "PATCH STATUS: Failed\nPATCH LOGS:\nstep 1\nstep 2\n"},
      {"logs without status", {"baseos-patch", "get-logs", "name=p1"}, "GET", kLog, R"({"log":"x"})", "",
       "PATCH LOGS:\nx\n"},
      {"logs need a name", {"baseos-patch", "get-logs"}, "", "", "", "", "Error: Required parameter: name is missing.\n",
       1, {}, 200, true},
      {"refused", {"baseos-patch", "get-list"}, "GET", kList, "no patches here", "", "Error: no patches here\n", 1, {},
       404},
  });
  // The name travels as one escaped query value.
  Check({{"name with & and /", {"baseos-patch", "get-logs", "name=a&b/c d"}, "GET", kLog, "{}", "", ""}});
  EXPECT_EQ(RequestsTo("GET", kLog).back().query, "patchName=a%26b%2Fc+d");
}

TEST_F(BaseosPatchTest, Operations) {
  Check({
      {"download", {"baseos-patch", "download", "url=https://h/p.tgz"}, "POST", kDownload, "{}",
       R"({"patchUrl":"https://h/p.tgz"})", "Success: Base OS patch download started.\n"},
      {"apply", {"baseos-patch", "apply", "name=p1"}, "POST", kApply, "{}", R"({"patchName":"p1"})",
       "Success: Base OS patch application started.\n"},
      {"remove", {"baseos-patch", "remove", "name=p1"}, "POST", kRemove, "{}", R"({"patchName":"p1"})",
       "Success: Patch removed successfully.\n"},
      {"remove forced", {"baseos-patch", "remove", "name=p1", "force-remove=true"}, "POST", kRemove, "{}",
       R"({"patchName":"p1","forceRemove":true})", "Success: Patch removed successfully.\n"},
      {"apply refused", {"baseos-patch", "apply", "name=p9"}, "POST", kApply, "unknown patch", "?",
       "Error: unknown patch\n", 1, {}, 400},
  });
}

}  // namespace
}  // namespace cluster_test
