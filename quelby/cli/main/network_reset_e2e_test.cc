// Network reset through quelby_cli against the stand-in service's node-agent
// path.
#include "quelby/cli/main/exchange_table.h"

namespace network_reset_test {
namespace {

using cluster_test::Agent;

// Drives network-reset against one node-agent path that serves both the changes and the status.
// Reset and restore are POSTs told apart by the operation in the body, and status is a GET with a
// JSON array of node ids as its body. A second test checks that help hides the operations until
// show-hidden is switched on.
const std::string kReset = Agent("/v2/clusters/reset_state");

// Node 3 has no nodeIp, which the text layout shows as <nil>.
constexpr char kStates[] =
    R"([{"nodeId":1,"nodeIp":"10.0.0.1","state":"kResetDone"},{"nodeId":3,"state":"kInProgress"}])";
constexpr char kStatesText[] =
    "NODE ID                       : 1\n"
    "NODE IP                       : 10.0.0.1\n"
    "NETWORK RESET STATE           : kResetDone\n"
    "\n"
    "NODE ID                       : 3\n"
    "NODE IP                       : <nil>\n"
    "NETWORK RESET STATE           : kInProgress\n"
    "\n";

class NetworkResetTest : public cluster_test::ExchangeTest {};

TEST_F(NetworkResetTest, ResetRestoreAndStatus) {
  // A reply can arrive without an HTTP error and still fail the command: an errorCode other than
  // KNoError turns its message into an error with exit code 1. In JSON mode a success prints the
  // message without the errorCode. Leaving out confirm and typing confirm=false are both refused,
  // with different messages. Status without node-ids sends [], and node-ids=1,3 sends [1,3].
  Check({
      {"factory state", {"network-reset", "set-to-factory-state", "confirm=true"}, "POST", kReset,
       R"({"errorCode":"KNoError","message":"Network reset started on 3 nodes."})", R"({"operation":"network-reset"})",
       "Success: Network reset started on 3 nodes.\n"},
      {"restore", {"network-reset", "restore", "confirm=true"}, "POST", kReset,
       R"({"errorCode":"KNoError","message":"Restored."})", R"({"operation":"restore"})", "Success: Restored.\n"},
      {"restore as json", {"network-reset", "restore", "confirm=true"}, "POST", kReset,
       R"({"errorCode":"KNoError","message":"Restored."})", R"({"operation":"restore"})",
       "{\"message\":\"Restored.\"}\n", 0, {"-output=json"}},
      {"a failing code is an error", {"network-reset", "set-to-factory-state", "confirm=true"}, "POST", kReset,
       R"({"errorCode":"KNotClusterError","message":"Node is not part of a cluster."})", "?",
       "Error: Node is not part of a cluster.\n", 1},
      {"service failure", {"network-reset", "restore", "confirm=true"}, "POST", kReset, "nothing saved", "?",
       "Error: nothing saved\n", 1, {}, 500},
      {"not confirmed", {"network-reset", "set-to-factory-state", "confirm=false"}, "", "", "", "",
       "Error: Need confirmation to run the command.\n", 1},
      {"restore not confirmed", {"network-reset", "restore", "confirm=false"}, "", "", "", "",
       "Error: Need confirmation to run the command.\n", 1},
      {"confirm required", {"network-reset", "restore"}, "", "", "", "",
       "Error: Required parameter: confirm is missing.", 1, {}, 200, true},
      {"status of every node", {"network-reset", "status"}, "GET", kReset, kStates, "[]", kStatesText},
      {"status of some nodes", {"network-reset", "status", "node-ids=1,3"}, "GET", kReset, kStates, "[1,3]",
       kStatesText},
      {"status as json", {"network-reset", "status"}, "GET", kReset, kStates, "?", std::string(kStates) + "\n", 0,
       {"-output=json"}},
      {"no nodes", {"network-reset", "status"}, "GET", kReset, "[]", "?", ""},
      {"status not decoded", {"network-reset", "status"}, "GET", kReset, R"({"nodeId":1})", "?", "Error: ", 1, {},
       200, true},
  });
}

TEST_F(NetworkResetTest, OperationsHiddenFromHelpButListed) {
  cli_runner::CliRun top = Cli({"help"});
  EXPECT_NE(top.out.find("network-reset"), std::string::npos) << top.out;
  cli_runner::CliRun plain = Cli({"network-reset", "help"});
  // These are the descriptions of the operations, compared letter for letter.
  const char* ops[] = {"Restore backuped networking related configuration.",
                       "Start to reset networking related configuration to factory state.",
                       "List the nodes reset status in cluster."};
  for (const char* op : ops)
    EXPECT_EQ(plain.out.find(op), std::string::npos) << op << "\n" << plain.out;
  // The setting and the help request share one line-shell run, fed through standard input. This
  // run also guards the check above: a mistyped description would pass as hidden there but is not
  // found here.
  cli_runner::CliRun shown = Cli({}, {}, "show-hidden on\nnetwork-reset help\nexit\n");
  for (const char* op : ops)
    EXPECT_NE(shown.out.find(op), std::string::npos) << op << "\n" << shown.out;
}

}  // namespace
}  // namespace network_reset_test
