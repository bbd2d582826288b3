// Interfaces, bonds and IP settings through quelby_cli against the stand-in
// service.
#include "quelby/cli/main/exchange_table.h"

namespace interface_test {
namespace {

using cluster_test::Agent;
using cluster_test::Exchange;
using cluster_test::V1Public;

std::string L(const std::string& label, const std::string& value, int width = 30) {
  std::string l = label;
  if (static_cast<int>(l.size()) < width) l.resize(static_cast<size_t>(width), ' ');
  return l + ": " + value + "\n";
}
std::string I(const std::string& label, const std::string& value) { return L("    " + label, value); }

std::string Counters(const std::string& in, const std::string& values) {
  const char* labels[] = {"Rx Packets", "Rx Bytes", "Rx Errors", "Rx Dropped",
                          "Tx Packets", "Tx Bytes", "Tx Errors", "Tx Dropped"};
  std::string out;
  size_t at = 0;
  for (const char* label : labels) {
    const size_t comma = values.find(',', at);
    out += in + L("        " + std::string(label), values.substr(at, comma - at), 30 - static_cast<int>(in.size()));
    at = comma + 1;
  }
  return out;
}

constexpr char kStats[] =
    R"({"rxPkts":1,"rxBytes":2,"rxErrors":3,"rxDropped":4,"txPkts":5,"txBytes":6,"txErrors":7,"txDropped":8})";

// A bond with every printed field, and a plain interface holding bond fields
// that must not print.
const std::string kNode =
    std::string(R"({"nodeId":3,"nodeIp":"10.0.0.3","chassisSerial":"CH1","slot":2,"message":"m","interfaces":[)") +
    R"({"id":1,"name":"bond0","type":2,"staticIp":"10.0.0.3","virtualIp":"10.0.0.100","gateway":"10.0.0.1",)"
    R"("subnet":"10.0.0.0/24","staticIp6":"fd00::3","gateway6":"fd00::1","subnet6":"fd00::/64","mtu":9000,)"
    R"("isUp":true,"services":["data","mgmt"],"group":"grp1","role":"primary","isDefaultRoute":false,)"
    R"("bondSlaves":["eth0","eth1"],"bondSlaveSlotTypes":["onboard","pcie"],)"
    R"("bondSlavesDetails":[{"name":"eth0","linkState":"up","stats":)" + kStats + R"(},{"name":"eth1"}],)"
    R"("bondingMode":4,"activeBondSlave":"eth0","macAddress":"aa:bb","isConnected":true,"speed":"10G","stats":)" +
    kStats + R"(},)"
    R"({"name":"eth2","type":1,"mtu":1500,"bondingMode":1,"macAddress":"cc:dd","speed":"1G","bondSlaves":["x"]}]})";
const std::string kNodeText =
    L("NODE ID", "3") + L("CHASSIS NAME", "CH1") + L("NODE SLOT NUMBER", "2") + "\n" + I("INTERFACE NAME", "bond0") +
    I("INTERFACE GROUP", "grp1") + I("BONDING MODE", "4") + I("BOND SLAVE", "eth0, eth1") +
    I("BOND SLAVE SLOT", "onboard, pcie") + I("BOND SLAVE", "eth0") + "    " +
    std::string("    Statistics").append(12, ' ') + ":\n" + Counters("    ", "1,2,3,4,5,6,7,8") + "\n" +
    I("BOND SLAVE", "eth1") + I("INTERFACE MAC ADDRESS", "aa:bb") + I("INTERFACE VIRTUAL IP", "10.0.0.100") +
    I("INTERFACE V4 STATIC IP", "10.0.0.3") + I("INTERFACE V4 SUBNET", "10.0.0.0/24") +
    I("INTERFACE V4 GATEWAY", "10.0.0.1") + I("INTERFACE V6 STATIC IP", "fd00::3") +
    I("INTERFACE V6 SUBNET", "fd00::/64") + I("INTERFACE V6 GATEWAY", "fd00::1") + I("INTERFACE MTU", "9000") +
    I("DEFAULT ROUTE", "false") + I("INTERFACE ROLE", "primary") + I("INTERFACE SPEED", "10G") +
    I("INTERFACE LINK UP", "true") + I("INTERFACE SERVICES", "data, mgmt") +
    std::string("    Statistics").append(16, ' ') + ":\n" + Counters("", "1,2,3,4,5,6,7,8") + "\n" +
    I("INTERFACE NAME", "eth2") + I("INTERFACE MTU", "1500") + I("INTERFACE ROLE", "<nil>") + "\n";
constexpr char kBareNode[] = R"({"nodeId":4,"interfaces":[{"name":"lo"}]})";
const std::string kBareNodeText = L("NODE ID", "4") + L("CHASSIS NAME", "<nil>") + L("NODE SLOT NUMBER", "<nil>") +
                                  "\n" + I("INTERFACE NAME", "lo") + I("INTERFACE MTU", "<nil>") +
                                  I("INTERFACE ROLE", "<nil>") + "\n";

const std::string kIface = V1Public("/interface");
const std::string kIp = V1Public("/ip");

class InterfaceTest : public cluster_test::ExchangeTest {};

TEST_F(InterfaceTest, List) {
  Check({
      {"every field", {"interface", "list"}, "GET", kIface, "[" + kNode + "," + kBareNode + "]", "",
       kNodeText + kBareNodeText},
      {"json", {"interface", "ls"}, "GET", kIface, std::string("[") + kBareNode + "]", "",
       std::string("[") + kBareNode + "]\n", 0, {"-output=json"}},
      {"refused", {"interface", "ls"}, "GET", kIface, "down", "", "Error: down\n", 1, {}, 503},
      {"node id not a number", {"interface", "ls", "node-id=x"}, "", "", "", "", "Error: ", 1, {}, 200, true},
  });
}

TEST_F(InterfaceTest, ListQuery) {
  struct Case {
    std::vector<std::string> words;
    std::string query;
  } cases[] = {
      {{}, "cache=true"},
      {{"cache=false", "node-id=7"}, "cache=false&nodeId=7"},
      {{"node-id=7", "include-stats=true", "include-bond-slave-details=false", "bondInterfaceOnly=true"},
       "bondInterfaceOnly=true&cache=true&includeBondSlaveDetails=false&includeStats=true&nodeId=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    server().Script("GET", kIface, {fake_mgmt::Reply::Json(200, "[]")});
    std::vector<std::string> words = {"interface", "list"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    cli_runner::CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(ApiRequests().empty());
    EXPECT_EQ(ApiRequests().back().query, c.query);
  }
}

TEST_F(InterfaceTest, UpdateBondAndIp) {
  const std::string nulls = R"("bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null})";
  Check({
      {"mtu only", {"interface", "update", "interface-name=bond0", "mtu=9000"}, "PUT", kIface,
       R"({"name":"bond0","message":"Interface bond0 updated"})",
       R"({"name":"bond0","networkParams":{"mtu":9000,)" + nulls + "}}", "Success: Interface bond0 updated\n"},
      {"bonding options as typed", {"interface", "edit", "interface-name=grp1", "bonding-mode=04", "lacp-rate=1",
                                    "xmit-hash-policy=2"},
       "PUT", kIface, "{}",
       R"({"name":"grp1","networkParams":{"mtu":null,"bondingOpts":{"mode":"04","xmitHashPolicy":"2","lacpRate":"1"}}})",
       "Success: Interface grp1 is updated.\n\n"},
      {"mode not an int32", {"interface", "update", "interface-name=bond0", "bonding-mode=abc"}, "", "", "", "",
       "Error: ", 1, {}, 200, true},
      {"nothing to change", {"interface", "update", "interface-name=bond0"}, "", "", "", "",
       "Error: At least one of [mtu bonding-mode lacp-rate xmit-hash-policy] params should be specified.\n", 1, {}, 200,
       true},
      {"update refused", {"interface", "update", "interface-name=bond9", "mtu=1"}, "PUT", kIface, "no such interface",
       "?", "Error: no such interface\n", 1, {}, 404},
      {"bond create", {"bond", "create", "bond-interface=bond1", "bond-slave-interface=eth2, eth3"}, "POST",
       Agent("/bond/create_bond"), R"({"message":"done"})", R"({"bondName":"bond1","bondSlave":["eth2","eth3"]})",
       "Success: Bond create successfully.\n\n"},
      {"bond update", {"bond", "edit", "bond-interface=bond1", "bond-slave-interface=eth4"}, "POST",
       Agent("/bond/update_bond"), "{}", R"({"bondName":"bond1","bondSlave":["eth4"]})",
       "Success: Bond update successfully.\n\n"},
      {"bond delete", {"bond", "rm", "bond-interface=bond1"}, "POST", Agent("/bond/delete_bond"), "{}",
       R"({"bondName":"bond1"})", "Success: Bond delete successfully.\n\n"},
      {"bond refused", {"bond", "delete", "bond-interface=bond1"}, "POST", Agent("/bond/delete_bond"), "busy", "?",
       "Error: busy\n", 1, {}, 500},
      {"bond without slaves", {"bond", "create", "bond-interface=bond1"}, "", "", "", "", "Error: ", 1, {}, 200, true},
      {"ip config", {"ip", "config", "interface-name=bond0", "interface-ips=10.0.0.5, 10.0.0.6,", "subnet-mask-bits=24"},
       "PUT", kIp, "{}", R"({"interfaceName":"bond0","ips":["10.0.0.5","10.0.0.6"],"subnetMaskBits":24,"ipFamily":1})",
       "Success: Ip configured successfully.\n\n"},
      {"ip config all", {"ip", "config", "interface-name=bond0", "interface-role=secondary", "subnet-gateway=fd00::1",
                         "family=2", "node-ids=3,4"},
       "PUT", kIp, "{}",
       R"({"interfaceName":"bond0","role":"secondary","subnetGateway":"fd00::1","ipFamily":2,"nodeIds":[3,4]})",
       "Success: Ip configured successfully.\n\n"},
      {"ip config of nothing", {"ip", "config", "interface-name=bond0", "family=2"}, "", "", "", "",
       "Error: At least one of [interface-role subnet-mask-bits subnet-gateway interface-ips] params should be "
       "specified.\n",
       1, {}, 200, true},
      {"ip delete", {"ip", "rm", "interface-name=bond0"}, "DELETE", kIp, "{}",
       R"({"interfaceName":"bond0","ipFamily":1})", "Success: Ip unconfigured successfully.\n\n"},
      {"ip delete on nodes", {"ip", "delete", "interface-name=bond0", "family=2", "node-ids=5"}, "DELETE", kIp, "{}",
       R"({"interfaceName":"bond0","ipFamily":2,"nodeIds":[5]})", "Success: Ip unconfigured successfully.\n\n"},
      {"ip refused", {"ip", "delete", "interface-name=bond0"}, "DELETE", kIp, "not configured", "?",
       "Error: not configured\n", 1, {}, 400},
  });
}

}  // namespace
}  // namespace interface_test
