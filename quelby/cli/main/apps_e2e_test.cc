// The apps entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

// Reading and updating share this path and differ only in the method.
const std::string kSettings = V1("/public/cluster/appSettings");

class AppsTest : public ExchangeTest {};

// Mode words are trimmed but matched with case: " bare " is sent as kBareMetal, while "Bare" is
// refused. Enumeration names such as kVMOnly pass through as they are, though the short form "vm"
// does not. Disabling apps while setting the marketplace to bare is refused before anything is
// sent.
TEST_F(AppsTest, GetAndUpdate) {
  // The successful updates all get this same answer whatever they send, which shows that the
  // printed text comes from the reply: reserved-memory=20 is sent, and 10 is printed.
  constexpr char kAnswer[] =
      R"({"appsMode":"kBareMetal","marketplaceAppsMode":"kDisabled","allowExternalTraffic":false,)"
      R"("reservedCpuMillicores":500,"reservedMemoryPct":10})";
  // Mode values lose their leading k in the text format, and a field missing from the answer has
  // no line, as the kVMOnly case shows.
  constexpr char kAnswerText[] =
      "APPS MODE                     : BareMetal\n"
      "MARKETPLACE APPS MODE         : Disabled\n"
      "ALLOW EXTERNAL TRAFFIC        : false\n"
      "RESERVED CPU MILLICORES       : 500\n"
      "RESERVED MEMORY PCT           : 10\n";
  // Both mode parameters share this message, so a bad marketplace mode is also reported as an apps
  // mode.
  constexpr char kChoices[] = "Error: Invalid apps mode specified. Chose from: kDisabled, kBareMetal\n";
  // Rows with an empty method and path are refusals that expect no request.
  Check({
      {"get", {"apps", "get-apps-settings"}, "GET", kSettings, kAnswer, "", kAnswerText},
      {"get: only present lines", {"apps", "get-apps-settings"}, "GET", kSettings, R"({"appsMode":"kVMOnly"})", "",
       "APPS MODE                     : VMOnly\n"},
      // Only the given fields are sent.
      {"bare with blanks", {"apps", "update-apps-settings", "apps-mode= bare "}, "PUT", kSettings, kAnswer,
       R"({"appsMode":"kBareMetal"})", kAnswerText},
      {"enumeration names", {"apps", "update-apps-settings", "apps-mode=kVMOnly", "marketplace-apps-mode=kUnknown"},
       "PUT", kSettings, kAnswer, R"({"appsMode":"kVMOnly","marketplaceAppsMode":"kUnknown"})", kAnswerText},
      {"disable with disable", {"apps", "update-apps-settings", "apps-mode=disable", "marketplace-apps-mode=disable"},
       "PUT", kSettings, kAnswer, R"({"appsMode":"kDisabled","marketplaceAppsMode":"kDisabled"})", kAnswerText},
      {"other fields", {"apps", "update-apps-settings", "allow-external-traffic=true", "reserved-cpu=250",
                        "reserved-memory=20"},
       "PUT", kSettings, kAnswer, R"({"allowExternalTraffic":true,"reservedCpuMillicores":250,"reservedMemoryPct":20})",
       kAnswerText},
      {"disable with bare", {"apps", "update-apps-settings", "apps-mode=disable", "marketplace-apps-mode=bare"}, "",
       "", "", "", "Error: Appsmode cannot be disabled when marketplaceAppsMode is baremetal\n", 1},
      {"vm is no choice", {"apps", "update-apps-settings", "apps-mode=vm"}, "", "", "", "", kChoices, 1},
      {"a bad marketplace mode", {"apps", "update-apps-settings", "marketplace-apps-mode=Bare"}, "", "", "", "",
       kChoices, 1},
      {"nothing given", {"apps", "update-apps-settings"}, "", "", "", "", "Error: At least one of ", 1, {}, 200, true},
      {"refused", {"apps", "get-apps-settings"}, "GET", kSettings, "no apps", "", "Error: no apps\n", 1, {}, 500},
  });
}

}  // namespace
}  // namespace cluster_test
