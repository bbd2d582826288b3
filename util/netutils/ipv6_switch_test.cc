#include "util/netutils/ipv6_switch.h"

#include <gtest/gtest.h>

#include "util/netutils/testing/node_tree.h"
#include "util/utils/node_paths.h"

namespace util::netutils {
namespace {

using testing::Slurp;
using util::utils::Paths;

// grep and sed run for real on the tree's kernel settings file.
class Ipv6SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.runner().Allow("grep");
    tree_.runner().Allow("sed");
  }
  void Sysctl(const std::string& rule, int status = 0) {
    tree_.runner().Answer({"/usr/sbin/sysctl", "-w", rule}, "", status);
  }
  std::string Conf() { return Slurp(Paths().sysctl_conf); }
  void PutConf(const std::string& body) { tree_.PutRoot("etc/sysctl.conf", body); }
  testing::NodeTree tree_;
};

TEST_F(Ipv6SwitchTest, RuleWrittenOrReplaced) {
  const std::string vlan = "net.ipv6.conf.bond0/100.disable_ipv6";
  struct Case {
    std::string name, ifName;
    bool disable;
    std::string before, after;
  } cases[] = {
      {"VLAN rule replaced", "bond0.100", true, "a=1\n" + vlan + "=0\nb=2\n", "a=1\n" + vlan + "=1\nb=2\n"},
      {"appended after a line break", "bond0.100", true, "a=1\n", "a=1\n\n" + vlan + "=1\n"},
      {"same rule: untouched", "eth0", false, "net.ipv6.conf.eth0.disable_ipv6=0\n",
       "net.ipv6.conf.eth0.disable_ipv6=0\n"},
      {"differently spaced line replaced", "eth0", true, "net.ipv6.conf.eth0.disable_ipv6 = 0\n",
       "net.ipv6.conf.eth0.disable_ipv6=1\n"},
      {"a commented line does not count", "eth0", true, "#net.ipv6.conf.eth0.disable_ipv6=0\n",
       "#net.ipv6.conf.eth0.disable_ipv6=0\n\nnet.ipv6.conf.eth0.disable_ipv6=1\n"},
      {"dots are literal", "eth0", true, "net.ipv6.conf.eth0Xdisable_ipv6=0\n",
       "net.ipv6.conf.eth0Xdisable_ipv6=0\n\nnet.ipv6.conf.eth0.disable_ipv6=1\n"},
      {"another interface is left alone", "eth1", true, "net.ipv6.conf.eth10.disable_ipv6=0\n",
       "net.ipv6.conf.eth10.disable_ipv6=0\n\nnet.ipv6.conf.eth1.disable_ipv6=1\n"},
  };
  for (const auto& c : cases) {
    PutConf(c.before);
    Sysctl(Ipv6DisableSetting(c.ifName) + (c.disable ? "=1" : "=0"));
    EXPECT_FALSE(toggleIPv6OnInterface(c.ifName, c.disable)) << c.name;
    EXPECT_EQ(Conf(), c.after) << c.name;
  }
}

TEST_F(Ipv6SwitchTest, SysctlFailureLeavesTheFile) {
  PutConf("x=1\n");
  Sysctl("net.ipv6.conf.bond0/100.disable_ipv6=1", 255);
  EXPECT_EQ(toggleIPv6OnInterface("bond0.100", true).Message(),
            "Unable to toggle ipv6 on interface. ifName = bond0/100,disable = true");
  EXPECT_EQ(Conf(), "x=1\n");
  EXPECT_TRUE(toggleIPv6OnInterface("../x", true));
  EXPECT_EQ(tree_.runner().CallLines().size(), 1u) << "a bad name runs nothing";
}

}  // namespace
}  // namespace util::netutils
