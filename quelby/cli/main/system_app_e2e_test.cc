// The system-app entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

const std::string kStatus = Agent("/systemapp/status");

class SystemAppTest : public ExchangeTest {};

// The first row fixes which values count as set: rindle has five fields and prints five lines,
// while idle's two replica counts are 0 and get no line, only its name. A blank line closes each
// service's block. A null list prints nothing, and a 403 puts the reply's text after "Error: "
// with exit code 1.
TEST_F(SystemAppTest, Status) {
  Check({
      {"lines only for set fields",
       {"system-app", "status"},
       "GET",
       kStatus,
       R"({"serviceStatus":[{"name":"rindle","serviceEndpoint":"10.0.0.9:80","configuredReplicas":3,)"
       R"("readyReplicas":2,"availableReplicas":2},{"name":"idle","configuredReplicas":0,"readyReplicas":0}]})",
       "",
       "SERVICE NAME                  : rindle\n"
       "SERVICE ENDPOINT              : 10.0.0.9:80\n"
       "CONFIGURED REPLICAS           : 3\n"
       "READY REPLICAS                : 2\n"
       "AVAILABLE REPLICAS            : 2\n"
       "\n"
       "SERVICE NAME                  : idle\n"
       "\n"},
      {"none", {"system-app", "status"}, "GET", kStatus, R"({"serviceStatus":null})", "", ""},
      {"refused", {"system-app", "status"}, "GET", kStatus, "forbidden", "", "Error: forbidden\n", 1, {}, 403},
  });
}

}  // namespace
}  // namespace cluster_test
