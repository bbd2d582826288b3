// Static routes through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace route_test {
namespace {

using cluster_test::V1;

// List, create and delete share this one path, so the HTTP method tells them apart. A delete names
// its route in the request body, not in the path.
const std::string kRoutes = V1("/public/routes");

// The first route has every field and the second has the two required ones, so one reply covers
// present and absent values. The json row expects this same string back plus a newline, so key
// order and spacing matter here.
constexpr char kList[] =
    R"([{"destNetwork":"10.2.0.0/16","nextHop":"10.1.0.1","ifName":"bond0","ifaceGroupName":"grp1","mtu":0,)"
    R"("description":"lab","nodeGroupName":"ng1","advmss":1400},{"destNetwork":"10.3.0.0/16","nextHop":"10.1.0.2"}])";
// An mtu of 0 still prints, while a field absent from the record, as in the second route, gets no
// line at all. The node group has no line in this view even when the reply carries one. A blank
// line ends each record.
constexpr char kListText[] =
    "DEST NETWORK                  : 10.2.0.0/16\n"
    "NEXT HOP                      : 10.1.0.1\n"
    "INTERFACE NAME                : bond0\n"
    "INTERFACE GROUP NAME          : grp1\n"
    "Route MTU                     : 0\n"
    "Route AdvMss                  : 1400\n"
    "DESCRIPTION                   : lab\n"
    "\n"
    "DEST NETWORK                  : 10.3.0.0/16\n"
    "NEXT HOP                      : 10.1.0.2\n"
    "\n";
// One of the two closing newlines belongs to the message itself: the json row shows it escaped
// inside the string, without the "Success: " prefix.
constexpr char kDefault[] =
    "Success: Default route changed successfully. Please make sure DNS/NTP servers are still reachable if they are "
    "expected to reach via new gateway.\n\n";
constexpr char kAdded[] = "Success: Static route added successfully.\n\n";

class RouteTest : public cluster_test::ExchangeTest {};

TEST_F(RouteTest, ListCreateDelete) {
  // Rows with an empty method and path are refused on the client, before a request is sent: a
  // missing required parameter or an mtu that is no number. A malformed destination such as "bad"
  // is sent, and the service's own text becomes the error. Optional fields left unnamed are absent
  // from the body rather than sent empty, while mtu=0 is sent as 0.
  Check({
      {"list", {"route", "list"}, "GET", kRoutes, kList, "", kListText},
      {"list as json", {"route", "ls"}, "GET", kRoutes, kList, "", std::string(kList) + "\n", 0, {"-output=json"}},
      {"no routes", {"route", "ls"}, "GET", kRoutes, "[]", "", ""},
      {"list not decoded", {"route", "ls"}, "GET", kRoutes, R"({"destNetwork":"x"})", "", "Error: ", 1, {}, 200,
       true},
      {"list refused", {"route", "ls"}, "GET", kRoutes, "no access", "", "Error: no access\n", 1, {}, 403},
      {"create with every field",
       {"route", "create", "dest-network=10.2.0.0/16", "next-hop=10.1.0.1", "interface-name=bond0",
        "interface-group=grp1", "desc=lab", "mtu=0", "advmss=1400", "node-group=ng1"},
       "POST", kRoutes, "{}",
       R"({"destNetwork":"10.2.0.0/16","nextHop":"10.1.0.1","ifName":"bond0","ifaceGroupName":"grp1","mtu":0,)"
       R"("description":"lab","nodeGroupName":"ng1","advmss":1400})",
       kAdded},
      {"create the least", {"route", "add", "dest-network=10.2.0.0/16", "next-hop=10.1.0.1"}, "POST", kRoutes, "{}",
       R"({"destNetwork":"10.2.0.0/16","nextHop":"10.1.0.1"})", kAdded},
      {"default route v4", {"route", "add", "dest-network=0.0.0.0/0", "next-hop=10.1.0.1"}, "POST", kRoutes, "{}",
       "?", kDefault},
      {"default route v6", {"route", "add", "dest-network=::/0", "next-hop=fe80::1"}, "POST", kRoutes, "{}", "?",
       kDefault},
      {"another spelling is no default", {"route", "add", "dest-network=0:0:0:0:0:0:0:0/0", "next-hop=fe80::1"},
       "POST", kRoutes, "{}", "?", kAdded},
      {"zero prefix of another net", {"route", "add", "dest-network=10.0.0.0/0", "next-hop=10.1.0.1"}, "POST",
       kRoutes, "{}", "?", kAdded},
      {"create as json", {"route", "add", "dest-network=0.0.0.0/0", "next-hop=10.1.0.1"}, "POST", kRoutes, "{}", "?",
       "{\"message\":\"Default route changed successfully. Please make sure DNS/NTP servers are still reachable if "
       "they are expected to reach via new gateway.\\n\"}\n",
       0, {"-output=json"}},
      {"create refused by the service", {"route", "add", "dest-network=bad", "next-hop=10.1.0.1"}, "POST", kRoutes,
       "invalid destination network", "?", "Error: invalid destination network\n", 1, {}, 400},
      {"next hop required", {"route", "add", "dest-network=10.2.0.0/16"}, "", "", "", "",
       "Error: Required parameter: next-hop is missing.", 1, {}, 200, true},
      {"mtu must be a number", {"route", "add", "dest-network=10.2.0.0/16", "next-hop=10.1.0.1", "mtu=big"}, "", "",
       "", "", "Error: ", 1, {}, 200, true},
      {"delete by destination", {"route", "delete", "dest-network=10.2.0.0/16"}, "DELETE", kRoutes, "{}",
       R"({"destNetwork":"10.2.0.0/16"})", "Success: Static route delete successfully.\n\n"},
      {"delete naming all", {"route", "rm", "dest-network=10.2.0.0/16", "interface-name=bond0",
                             "interface-group=grp1", "node-group=ng 1"},
       "DELETE", kRoutes, "{}",
       R"({"destNetwork":"10.2.0.0/16","ifName":"bond0","ifaceGroupName":"grp1","nodeGroupName":"ng 1"})",
       "Success: Static route delete successfully.\n\n"},
      {"delete refused", {"route", "rm", "dest-network=10.9.0.0/16"}, "DELETE", kRoutes, "no such route", "?",
       "Error: no such route\n", 1, {}, 404},
      {"delete needs the destination", {"route", "rm"}, "", "", "", "",
       "Error: Required parameter: dest-network is missing.", 1, {}, 200, true},
  });
}

}  // namespace
}  // namespace route_test
