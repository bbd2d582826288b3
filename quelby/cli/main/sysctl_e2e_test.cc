// The sysctl entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

const std::string kSysctl = Agent("/v2/sysctlSettings");

class SysctlTest : public ExchangeTest {};

TEST_F(SysctlTest, ListUpdateReset) {
  // The same two settings serve as the reply to the list, as the body of the update and as its
  // reply.
  constexpr char kTwo[] = R"([{"key":"vm.swappiness","value":"10"},{"key":"net.core.somaxconn","value":"1024"}])";
  constexpr char kTwoText[] =
      "NAME                          : vm.swappiness\n"
      "VALUE                         : 10\n"
      "\n"
      "NAME                          : net.core.somaxconn\n"
      "VALUE                         : 1024\n"
      "\n";
  // Names and values are paired by position, so vm.swappiness gets 10 and net.core.somaxconn gets
  // 1024. Three names with two values, and one name with two, are both refused; the empty method
  // and path in those rows stand for no request at all. An update prints the settings from the
  // reply, while a reset prints the message in it. An empty list is no error and prints nothing,
  // and a failed request puts the reply's plain text after \"Error: \" and exits with 1.
  Check({
      {"list", {"sysctl", "ls"}, "GET", kSysctl, kTwo, "", kTwoText},
      {"list empty", {"sysctl", "list"}, "GET", kSysctl, "[]", "", ""},
      {"update pairs by position", {"sysctl", "update", "sysctl-conf-names=vm.swappiness,net.core.somaxconn",
                                    "value=10,1024"},
       "POST", kSysctl, kTwo, kTwo, kTwoText},
      {"update json", {"sysctl", "edit", "sysctl-conf-names=vm.swappiness", "value=10"}, "POST", kSysctl,
       R"([{"key":"vm.swappiness","value":"10"}])", R"([{"key":"vm.swappiness","value":"10"}])",
       "[{\"key\":\"vm.swappiness\",\"value\":\"10\"}]\n", 0, {"--output=json"}},
      {"more names than values", {"sysctl", "update", "sysctl-conf-names=a,b,c", "value=1,2"}, "", "", "", "",
       "Error: Number of sysctl config key and value is not consistent.\n", 1},
      {"more values than names", {"sysctl", "update", "sysctl-conf-names=a", "value=1,2"}, "", "", "", "",
       "Error: Number of sysctl config key and value is not consistent.\n", 1},
      {"update needs values", {"sysctl", "update", "sysctl-conf-names=a"}, "", "", "", "",
       "Error: Required parameter: value is missing.\n", 1, {}, 200, true},
      {"reset", {"sysctl", "reset"}, "DELETE", kSysctl, R"({"errorCode":"KNoError","message":"Reset done"})", "",
       "Success: Reset done\n"},
      {"refused", {"sysctl", "ls"}, "GET", kSysctl, "agent down", "", "Error: agent down\n", 1, {}, 500},
  });
}

}  // namespace
}  // namespace cluster_test
