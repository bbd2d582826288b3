// The ipmi entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;

const std::string kListUsers = Agent("/ipmi/list_users");
const std::string kUpdateUser = Agent("/ipmi/update_user");
const std::string kClusterListUsers = Agent("/ipmi/cluster_list_users");
const std::string kClusterUpdateUsers = Agent("/ipmi/cluster_update_users");
const std::string kLanInfo = Agent("/ipmi/get_lan_info");
const std::string kUpdateLan = Agent("/ipmi/update_lan_info");
const std::string kClusterLanInfo = Agent("/ipmi/cluster_get_lan_info");
const std::string kClusterUpdateLan = Agent("/ipmi/cluster_update_lan_info");
const std::string kSel = Agent("/ipmi/get_sel");
const std::string kSelInfo = Agent("/ipmi/get_sel_info");
const std::string kSdrInfo = Agent("/ipmi/get_sdr_info");
const std::string kFruInfo = Agent("/ipmi/get_fru_info");
const std::string kResetBmc = Agent("/ipmi/reset_bmc");
const std::string kPower = Agent("/ipmi/set_node_power");
const std::string kLed = V1Public("/ipmi/ledInfo");

constexpr char kPlanted[] = "PLANTED-BMC-7q";

class IpmiTest : public ExchangeTest {};

TEST_F(IpmiTest, RenderedAnswers) {
  Check({
      {"users of a node",
       {"ipmi", "list-users", "node-id=3"},
       "GET",
       kListUsers,
       R"({"ipmiUserList":{"Channel":1,"MaxUserId":10,"UserList":[{"Id":2,"name":"admin","CallIn":true,)"
       R"("LinkAuth":true,"IpmiMsg":true,"Priv":4},{"Id":3,"name":"ops","CallIn":false,"LinkAuth":false,)"
       R"("IpmiMsg":false,"Priv":2}]}})",
       "",
       " ipmiUserList\n"
       "  Channel                     : 1\n"
       "  MaxUserId                   : 10\n"
       "  UserList\n"
       "    Id                        : 2\n"
       "    name                      : admin\n"
       "    CallIn                    : true\n"
       "    LinkAuth                  : true\n"
       "    IpmiMsg                   : true\n"
       "    Priv                      : 4\n"
       "\n"
       "    Id                        : 3\n"
       "    name                      : ops\n"
       "    CallIn                    : false\n"
       "    LinkAuth                  : false\n"
       "    IpmiMsg                   : false\n"
       "    Priv                      : 2\n"},
      // A password in an answer is never printed.
      {"cluster users",
       {"ipmi", "cluster-list-users"},
       "GET",
       kClusterListUsers,
       std::string(R"({"clusterIpmiUser":"admin","nodesIpmiUser":[{"nodeIp":"10.0.0.1","ipmiUser":"a","ipmiPassword":")") +
           kPlanted + R"("}]})",
       "",
       " clusterIpmiUser              : admin\n"
       " nodesIpmiUser\n"
       "   nodeIp                     : 10.0.0.1\n"
       "   ipmiUser                   : a\n"
       "   ipmiPassword               : ****\n"},
      {"lan info: an empty text stands alone",
       {"ipmi", "get-lan-info", "node-ip=10.0.0.1"},
       "GET",
       kLanInfo,
       R"({"ipmiLanInfo":{"Channel":1,"IpSrc":"static","ip":"10.1.0.1","subnetMask":"255.255.0.0",)"
       R"("defaultGatewayIp":"","DefaultGatewayMac":"00:11"}})",
       "",
       " ipmiLanInfo\n"
       "  Channel                     : 1\n"
       "  IpSrc                       : static\n"
       "  ip                          : 10.1.0.1\n"
       "  subnetMask                  : 255.255.0.0\n"
       "  defaultGatewayIp\n"
       "  DefaultGatewayMac           : 00:11\n"},
      {"cluster lan info: an empty list stands alone", {"ipmi", "cluster-get-lan-info"}, "GET", kClusterLanInfo,
       R"({"ipmiSubnetMask":"24","nodesIpmiInfo":[]})", "",
       " ipmiSubnetMask               : 24\n"},
      {"json is the text record", {"ipmi", "cluster-get-lan-info"}, "GET", kClusterLanInfo,
       R"({"ipmiSubnetMask":"24"})", "", "{\"Text\":\" ipmiSubnetMask               : 24\\n\"}\n", 0,
       {"--output=json"}},
      {"sel text with a line end", {"ipmi", "get-sel"}, "GET", kSel, R"({"text":"1 | event"})", "",
       "1 | event\n"},
      {"sel info", {"ipmi", "get-sel-info", "node-id=2"}, "GET", kSelInfo, R"({"text":"Entries: 4"})", "",
       "Entries: 4\n"},
      {"sdr info", {"ipmi", "get-sdr-info"}, "GET", kSdrInfo, R"({"text":"FAN1 | ok"})", "", "FAN1 | ok\n"},
      {"fru info: empty texts stand alone", {"ipmi", "get-fru-info"}, "GET", kFruInfo,
       R"({"ipmiFruInfo":{"Id":0,"BoardSerial":"B1"}})", "",
       " ipmiFruInfo\n"
       "  Id                          : 0\n"
       "  ChassisType\n  ChassisPN\n  ChassisSerial\n  ChassisExtra\n  BoardMfgDate\n  BoardMfg\n  BoardProduct\n"
       "  BoardSerial                 : B1\n"
       "  BoardPN\n  ProductMfg\n  ProductName\n  ProductPN\n  ProductVersion\n  ProductSerial\n"},
      {"both node-id and node-ip", {"ipmi", "list-users", "node-id=3", "node-ip=10.0.0.1"}, "", "", "", "",
       "Error: At most one of [node-id node-ip] params should be specified.\n", 1, {}, 200, true},
      {"refused", {"ipmi", "list-users"}, "GET", kListUsers, "no BMC", "", "Error: no BMC\n", 1, {}, 500},
  });
}

TEST_F(IpmiTest, NodeSelectionAndVerbose) {
  struct Case {
    std::vector<std::string> words;
    std::string path, query;
  } cases[] = {
      {{"ipmi", "get-sel", "verbose=true", "node-id=4"}, kSel, "nodeId=4&nodeIp=&verbose=true"},
      {{"ipmi", "get-sel", "node-ip=10.0.0.2"}, kSel, "nodeId=&nodeIp=10.0.0.2&verbose=false"},
      {{"ipmi", "get-sel-info"}, kSelInfo, "nodeId=&nodeIp=&verbose=false"},
  };
  for (const Case& c : cases) {
    server().Script("GET", c.path, {fake_mgmt::Reply::Json(200, R"({"text":""})")});
    CliRun r = Cli(c.words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RequestsTo("GET", c.path).back().query, c.query);
  }
}

TEST_F(IpmiTest, Updates) {
  Check({
      {"one node's user", {"ipmi", "update-user", "node-id=3", "ipmi-username=ops", "ipmi-password=pw1"}, "PUT",
       kUpdateUser, R"({"message":"User updated"})",
       R"({"ipmiReqParams":{"nodeId":"3"},"ipmiUserInfo":{"Id":0,"name":"ops","password":"pw1","CallIn":false,)"
       R"("LinkAuth":false,"IpmiMsg":false,"Priv":0}})",
       "Success: User updated\n"},
      {"cluster users with per-node users",
       {"ipmi", "cluster-update-users", "node-ips=10.0.0.1,10.0.0.2", "node-ipmi-usernames=a,b",
        "node-ipmi-passwords=p1,p2"},
       "PUT", kClusterUpdateUsers, R"({"message":"Users updated"})",
       R"({"nodeIpmiUsers":[{"nodeIp":"10.0.0.1","ipmiUser":"a","ipmiPassword":"p1"},)"
       R"({"nodeIp":"10.0.0.2","ipmiUser":"b","ipmiPassword":"p2"}]})",
       "Success: Users updated\n"},
      {"three addresses, two users",
       {"ipmi", "cluster-update-users", "node-ips=10.0.0.1,10.0.0.2,10.0.0.3", "node-ipmi-usernames=a,b",
        "node-ipmi-passwords=p1,p2,p3"},
       "", "", "", "",
       "Error: Number of node ip addresses should be the same as the number of node ipmi usernames.\n", 1},
      {"three addresses, two passwords",
       {"ipmi", "cluster-update-users", "node-ips=10.0.0.1,10.0.0.2,10.0.0.3", "node-ipmi-usernames=a,b,c",
        "node-ipmi-passwords=p1,p2"},
       "", "", "", "",
       "Error: Number of node ip addresses should be the same as the number of node ipmi passwords.\n", 1},
      {"a cluster user needs its password", {"ipmi", "cluster-update-users", "ipmi-username=admin"}, "", "", "", "",
       "Error: All params from the set: ipmi-username, ipmi-password need to be specified\n", 1, {}, 200, true},
      {"lan of one node", {"ipmi", "update-lan-info", "node-id=3", "node-ipmi-ips=10.1.0.3",
                           "ipmi-subnet-gateway=10.1.0.254", "ipmi-subnet-mask=24"},
       "PUT", kUpdateLan, R"({"message":"LAN updated"})",
       R"({"ipmiReqParams":{"nodeId":"3"},"ipmiLanInfo":{"Channel":0,"IpSrc":"","ip":"10.1.0.3","subnetMask":"24",)"
       R"("defaultGatewayIp":"10.1.0.254","DefaultGatewayMac":""}})",
       "Success: LAN updated\n"},
      {"lan of one node, two addresses", {"ipmi", "update-lan-info", "node-ipmi-ips=10.1.0.3,10.1.0.4"}, "", "", "",
       "", "Error: Only one node IPMI IP address can be given to update the LAN info of one node.\n", 1},
      {"cluster lan with per-node gateways",
       {"ipmi", "cluster-update-lan-info", "node-ips=10.0.0.1,10.0.0.2", "node-ipmi-ips=10.1.0.1,10.1.0.2",
        "node-ipmi-subnet-gateways=10.1.0.254,10.2.0.254", "node-ipmi-subnet-masks=24"},
       "PUT", kClusterUpdateLan, R"({"message":"LAN updated"})",
       R"({"nodesIpmiInfo":[{"nodeIp":"10.0.0.1","nodeIpmiIp":"10.1.0.1","nodeIpmiGateway":"10.1.0.254",)"
       R"("nodeIpmiSubnetMask":"24"},{"nodeIp":"10.0.0.2","nodeIpmiIp":"10.1.0.2","nodeIpmiGateway":"10.2.0.254"}]})",
       "Success: LAN updated\n"},
      {"cluster lan with masks but no gateways: both left empty",
       {"ipmi", "cluster-update-lan-info", "node-ips=10.0.0.1,10.0.0.2", "node-ipmi-ips=10.1.0.1,10.1.0.2",
        "node-ipmi-subnet-masks=24,24"},
       "PUT", kClusterUpdateLan, R"({"message":"LAN updated"})",
       R"({"nodesIpmiInfo":[{"nodeIp":"10.0.0.1","nodeIpmiIp":"10.1.0.1"},{"nodeIp":"10.0.0.2","nodeIpmiIp":"10.1.0.2"}]})",
       "Success: LAN updated\n"},
      {"cluster lan for the whole cluster",
       {"ipmi", "cluster-update-lan-info", "ipmi-subnet-gateway=10.1.0.254", "ipmi-subnet-mask=255.255.255.0"},
       "PUT", kClusterUpdateLan, R"({"message":"LAN updated"})",
       R"({"ipmiSubnetMask":"255.255.255.0","ipmiGateway":"10.1.0.254"})", "Success: LAN updated\n"},
      {"cluster lan address counts differ",
       {"ipmi", "cluster-update-lan-info", "node-ips=10.0.0.1,10.0.0.2", "node-ipmi-ips=10.1.0.1"}, "", "", "", "",
       "Error: Number of node ip addresses should be the same as the number of node ipmi ip addresses.\n", 1},
      {"cluster lan gateway without mask", {"ipmi", "cluster-update-lan-info", "ipmi-subnet-gateway=10.1.0.254"}, "",
       "", "", "", "Error: All params from the set: ipmi-subnet-gateway, ipmi-subnet-mask need to be specified\n", 1, {}, 200, true},
      {"cluster lan with neither", {"ipmi", "cluster-update-lan-info", "node-ipmi-ips=10.1.0.1"}, "", "", "", "",
       "Error: At least one of [node-ips ipmi-subnet-gateway] params should be specified.\n", 1, {}, 200, true},
      {"reset", {"ipmi", "reset-bmc", "node-ip=10.0.0.1"}, "POST", kResetBmc, R"({"text":"BMC reset"})",
       R"({"ipmiReqParams":{"nodeIp":"10.0.0.1"}})", "Success: BMC reset\n"},
      {"power, operation unchanged", {"ipmi", "set-node-power", "operation=Sideways"}, "POST", kPower,
       R"({"text":"unknown operation"})", R"({"ipmiReqParams":{},"operation":"Sideways"})",
       "Success: unknown operation\n"},
      {"led", {"ipmi", "show-system-led-info", "node-ip=10.0.0.1"}, "GET", kLed, R"({"ledInfo":"LED on"})", "",
       "Success: LED on\n"},
  });
  EXPECT_EQ(RequestsTo("GET", kLed).back().query, "nodeIp=10.0.0.1");
}

TEST_F(IpmiTest, PasswordsStayOutOfLogsHistoryAndAudit) {
  server().Script("PUT", kClusterUpdateUsers, {fake_mgmt::Reply::Json(200, R"({"message":"ok"})")});
  CliRun r = Cli({"ipmi", "cluster-update-users", "ipmi-username=admin", std::string("ipmi-password=") + kPlanted});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(LastBody("PUT", kClusterUpdateUsers).find(kPlanted), std::string::npos);
  EXPECT_EQ(r.out.find(kPlanted), std::string::npos);
  EXPECT_EQ(r.err.find(kPlanted), std::string::npos);
  EXPECT_EQ(Logs().find(kPlanted), std::string::npos);
}

}  // namespace
}  // namespace cluster_test
