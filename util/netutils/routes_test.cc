#include "util/netutils/routes.h"

#include <gtest/gtest.h>

#include "util/netutils/testing/node_tree.h"
#include "util/record/json.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;
using testing::Slurp;
using util::utils::Paths;

class RoutesTest : public ::testing::Test {
 protected:
  void TearDown() override { util::utils::InterfaceNameToBridgeMap().clear(); }
  std::string Network() { return Slurp(Paths().sysconfig_network_file); }
  void PutNetwork(const std::string& body) { tree_.PutRoot("etc/sysconfig/network", body); }
  // The recorded runs other than the file tools.
  Strings Runs() {
    Strings out;
    for (const auto& l : tree_.runner().CallLines())
      if (l.find("/usr/sbin/ip") != std::string::npos) out.push_back(l);
    return out;
  }
  testing::NodeTree tree_;
};

TEST_F(RoutesTest, GatewayInfoJson) {
  GatewayInfo g;
  EXPECT_EQ(record::ToJsonString(g), "{}");
  g.Gateway = "10.0.0.1";
  g.GatewayDev = "br0";
  EXPECT_EQ(record::ToJsonString(g), R"({"gateway":"10.0.0.1","gatewayDev":"br0"})");
}

TEST_F(RoutesTest, DefaultRouteThroughTheBridge) {
  auto& r = tree_.runner();
  util::utils::InterfaceNameToBridgeMap()["bond0"] = "br0";
  r.Answer({"/usr/sbin/ip", "route", "replace", "default", "via", "10.0.0.1", "dev", "br0"}, "");
  r.Answer({"/usr/sbin/ip", "-4", "route", "flush", "cache"}, "");
  PutNetwork("NETWORKING=yes\n  HOSTNAME=n1 \n");
  ASSERT_FALSE(SetDefaultRoute("bond0", "10.0.0.1", true));
  EXPECT_EQ(Runs(), (Strings{"sudo /usr/sbin/ip route replace default via 10.0.0.1 dev br0",
                             "sudo /usr/sbin/ip -4 route flush cache"}));
  EXPECT_EQ(Network(), "NETWORKING=yes\nHOSTNAME=n1\nGATEWAYDEV=br0\nGATEWAY=10.0.0.1\n");

  // IPv6: "-6" and the IPv6 keys; an unbridged device keeps its name.
  r.ClearCalls();
  r.Answer({"/usr/sbin/ip", "-6", "route", "replace", "default", "via", "fd00::1", "dev", "eth0"}, "");
  r.Answer({"/usr/sbin/ip", "-6", "route", "flush", "cache"}, "");
  ASSERT_FALSE(SetDefaultRoute("eth0", "fd00::1", true));
  EXPECT_EQ(Runs(), (Strings{"sudo /usr/sbin/ip -6 route replace default via fd00::1 dev eth0",
                             "sudo /usr/sbin/ip -6 route flush cache"}));
  EXPECT_EQ(Network(),
            "NETWORKING=yes\nHOSTNAME=n1\nGATEWAYDEV=br0\nGATEWAY=10.0.0.1\nIPV6_DEFAULTDEV=eth0\n"
            "IPV6_DEFAULTGW=fd00::1\n");
}

TEST_F(RoutesTest, DefaultRouteFailures) {
  auto& r = tree_.runner();
  PutNetwork("GATEWAY=1.1.1.1\n");
  EXPECT_EQ(SetDefaultRoute("", "10.0.0.1", true).Message(), "Dev name is empty\n");
  EXPECT_EQ(SetDefaultRoute("eth0", "", true).Message(), "Gateway is empty\n");
  EXPECT_TRUE(Runs().empty());
  // Replacement fails: no flush, nothing recorded.
  r.Answer({"/usr/sbin/ip", "route", "replace", "default", "via", "10.0.0.1", "dev", "eth0"}, "RTNETLINK", 2);
  EXPECT_TRUE(SetDefaultRoute("eth0", "10.0.0.1", true));
  EXPECT_EQ(Runs().size(), 1u);
  // Flush fails: nothing recorded.
  r.Answer({"/usr/sbin/ip", "route", "replace", "default", "via", "10.0.0.1", "dev", "eth0"}, "");
  r.Answer({"/usr/sbin/ip", "-4", "route", "flush", "cache"}, "no", 1);
  EXPECT_TRUE(SetDefaultRoute("eth0", "10.0.0.1", true));
  EXPECT_EQ(Network(), "GATEWAY=1.1.1.1\n");
  // Without persist the file is not touched.
  r.Answer({"/usr/sbin/ip", "-4", "route", "flush", "cache"}, "");
  EXPECT_FALSE(SetDefaultRoute("eth0", "10.0.0.1", false));
  EXPECT_EQ(Network(), "GATEWAY=1.1.1.1\n");
}

TEST_F(RoutesTest, GlobalNetworkFileRewrite) {
  struct Case {
    std::string name, body;
    bool ip6;
    GatewayInfo info;
    std::string want;  // same as body: not written
  } cases[] = {
      {"same values: not written", " GATEWAY=10.0.0.1\nGATEWAYDEV=bond0\n", false, {"10.0.0.1", "bond0"},
       " GATEWAY=10.0.0.1\nGATEWAYDEV=bond0\n"},
      {"only the gateway, already recorded: rewritten trimmed", " GATEWAY=10.0.0.1 \nX=1\n", false,
       {"10.0.0.1", ""}, "GATEWAY=10.0.0.1\nX=1\n"},
      {"both appended, device first", "NETWORKING=yes\n", false, {"10.0.0.1", "bond0"},
       "NETWORKING=yes\nGATEWAYDEV=bond0\nGATEWAY=10.0.0.1\n"},
      {"a line with two = is not the gateway line", "GATEWAY=a=b\n", false, {"10.0.0.1", ""},
       "GATEWAY=a=b\nGATEWAY=10.0.0.1\n"},
      {"only the first line of a key", "GATEWAY=1\nGATEWAY=2\n", false, {"3", ""}, "GATEWAY=3\nGATEWAY=2\n"},
      {"IPv6 keys only", "GATEWAY=1\n", true, {"fd00::1", "br0"}, "GATEWAY=1\nIPV6_DEFAULTDEV=br0\nIPV6_DEFAULTGW=fd00::1\n"},
      {"nothing to record", "X=1", false, {"", ""}, "X=1"},
  };
  for (const auto& c : cases) {
    PutNetwork(c.body);
    EXPECT_FALSE(UpdateGatewayInfo(c.ip6, c.info)) << c.name;
    EXPECT_EQ(Network(), c.want) << c.name;
  }
  Paths().sysconfig_network_file = tree_.Root("etc/sysconfig/missing");
  EXPECT_FALSE(UpdateGatewayInfo(false, {"10.0.0.1", ""}));
  EXPECT_EQ(Slurp(Paths().sysconfig_network_file), "GATEWAY=10.0.0.1\n");
}

TEST(RouteTables, ReservedNamesAndRuleErrors) {
  EXPECT_EQ(defaultRouteTableDict().at("254"), "main");
  EXPECT_EQ(defaultRouteTableDict().size(), 4u);
  EXPECT_EQ(ErrRoutingRuleExist().Message(), "routing rule already exists");
  EXPECT_EQ(ErrRoutingRuleNotExist().Message(), "routing rule does not exist");
}

}  // namespace
}  // namespace util::netutils
