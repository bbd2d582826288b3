// BGP views through quelby_cli against the stand-in service: each operation
// sends its fixed routing-shell line and prints the nodes' outputs.
#include "quelby/cli/main/exchange_table.h"

namespace routing_test {
namespace {

using cluster_test::V1;

// The four operations post to this one path, so the command text in the body is what sets them
// apart.
const std::string kExecute = V1("/linuxCommand/execute");
// The rule of 31 equals signs printed above and below each node's command output.
const std::string kSep(31, '=');

class RoutingTest : public cluster_test::ExchangeTest {};

TEST_F(RoutingTest, EachOperationSendsItsLine) {
  // Pairs the word typed after "routing" with the exact command text the service must receive.
  struct Case {
    std::string op, line;
  } cases[] = {
      {"show-bgp-neighbors", "vtysh -c 'show ip bgp neighbors'"},
      {"show-bgp-nexthop", "vtysh -c 'show ip bgp nexthop'"},
      {"show-bgp-statistics", "vtysh -c 'show ip bgp statistics'"},
      {"show-bgp-summary", "vtysh -c 'show ip bgp summary'"},
  };
  // The parameter has three states, not two: left out, the key is missing from the body; given as
  // false, it is still sent.
  struct Nodes {
    std::vector<std::string> param;
    // Starts right after the quote that closes the command, so it must bring its own comma and the
    // closing brace.
    std::string tail;  // of the body after the command
  } nodes[] = {{{}, "}"}, {{"all-nodes=false"}, ",\"allNodes\":false}"}, {{"all-nodes=true"}, ",\"allNodes\":true}"}};
  for (const Case& c : cases) {
    for (const Nodes& n : nodes) {
      std::vector<std::string> words = {"routing", c.op};
      words.insert(words.end(), n.param.begin(), n.param.end());
      // Runs 4 operations by 3 parameter states, 12 exchanges. For show-bgp-summary with
      // all-nodes=false the expected body is {"command":"vtysh -c 'show ip bgp
      // summary'","allNodes":false}. An empty list of nodes prints nothing.
      Check({{c.op, words, "POST", kExecute, R"({"body":[]})", "{\"command\":\"" + c.line + "\"" + n.tail, ""}});
    }
  }
}

// Whatever the parameters hold, the line stays the table's.
TEST_F(RoutingTest, NoParameterTextReachesTheLine) {
  // The empty method and path mean that no request may go out: each of these is refused while the
  // words are being parsed.
  Check({
      {"a value that is no bool", {"routing", "show-bgp-summary", "all-nodes=true; reboot"}, "", "", "", "", "Error: ",
       1, {}, 200, true},
      {"an unknown parameter", {"routing", "show-bgp-summary", "command=reboot"}, "", "", "", "", "Error: ", 1, {},
       200, true},
      {"a word after the operation", {"routing", "show-bgp-summary", "reboot"}, "", "", "", "", "Error: ", 1, {}, 200,
       true},
  });
}

TEST_F(RoutingTest, NodeOutputsPrinted) {
  // Three cases in one reply: an output of two lines, a success with empty address and output, and
  // a failed node that lacks both fields.
  constexpr char kReply[] =
      R"({"body":[{"nodeId":1,"nodeIp":"10.0.0.1","success":true,"output":"BGP router identifier 10.0.0.1\nPeers 2"},)"
      R"({"nodeId":2,"nodeIp":"","success":true,"output":""},)"
      R"({"nodeId":3,"success":false,"failedReason":"node down"}]})";
  // Node 2 shows that an empty address drops its line, while an empty output still prints both
  // rules with a blank line between them. For node 3 the failure reason takes the place of the
  // output block.
  const std::string text = "NODE ID                       : 1\n"
                           "NODE IP                       : 10.0.0.1\n"
                           "COMMAND OUTPUT                :\n" +
                           kSep + "\nBGP router identifier 10.0.0.1\nPeers 2\n" + kSep +
                           "\n"
                           "\n"
                           "NODE ID                       : 2\n"
                           "COMMAND OUTPUT                :\n" +
                           kSep + "\n\n" + kSep +
                           "\n"
                           "\n"
                           "NODE ID                       : 3\n"
                           "FAILED REASON                 : node down\n"
                           "\n";
  // A failed node inside a 200 reply does not fail the command: the json row expects exit code 0
  // although node 3 is down. A null body counts as no nodes, but a number there is a decoding
  // error with exit code 1.
  Check({
      {"text", {"routing", "show-bgp-summary", "all-nodes=true"}, "POST", kExecute, kReply, "?", text},
      {"json", {"routing", "show-bgp-summary"}, "POST", kExecute, kReply, "?", std::string(kReply) + "\n", 0,
       {"-output=json"}},
      {"no nodes", {"routing", "show-bgp-neighbors"}, "POST", kExecute, R"({"body":null})", "?", ""},
      {"service failure", {"routing", "show-bgp-neighbors"}, "POST", kExecute, "vtysh not found", "?",
       "Error: vtysh not found\n", 1, {}, 500},
      {"answer not decoded", {"routing", "show-bgp-nexthop"}, "POST", kExecute, R"({"body":7})", "?", "Error: ", 1, {},
       200, true},
  });
}

}  // namespace
}  // namespace routing_test
