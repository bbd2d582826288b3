#include "util/netutils/validation.h"

#include <gtest/gtest.h>

#include "util/goflag/goflag.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/exec_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;

TEST(Validation, MacToInteger) {
  struct Case {
    std::string mac;
    int64_t want;
  } cases[] = {
      {"00:1b:21:3a:4f:5e", 116521586526},
      {"ff:ff:ff:ff:ff:ff", 281474976710655},
      {"FF:FF:FF:FF:FF:FF", 281474976710655},
      {"", -1},
      {"zz:00:00:00:00:00", -1},
      {"7fffffffffffffff", INT64_MAX},
      {"8000000000000000", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertMacToInt64(c.mac), c.want) << c.mac;
}

TEST(Validation, IpFamilies) {
  RegisterNetutilsFlags();
  EXPECT_EQ(ParseIpFamily(std::nullopt), std::make_pair(false, 1));
  EXPECT_EQ(ParseIpFamily(1), std::make_pair(false, 1));
  EXPECT_EQ(ParseIpFamily(2), std::make_pair(true, 2));
  EXPECT_EQ(ParseIpFamily(0), std::make_pair(false, 4));
  goflag::CommandLine().Set("ipv6_enabled", "false");
  EXPECT_EQ(ParseIpFamily(2), std::make_pair(false, 4));
  goflag::CommandLine().Set("ipv6_enabled", "true");

  struct Case {
    Strings ips;
    int32_t pref;
    std::string want;
  } cases[] = {
      {{"10.0.0.1", "fe80::1", "fe80::1", "x"}, 1, "fe80::1,x are not valid IPv4 addresses.\n"},
      {{"10.0.0.1", "::ffff:10.0.0.2"}, 1, ""},
      {{"fd00::1", "10.0.0.1"}, 2, "10.0.0.1 is not a valid IPv6 address.\n"},
      {{"fd00::1", "1.2.3.4", "y"}, 2, "1.2.3.4,y are not valid IPv6 addresses.\n"},
      {{"x", "y"}, 4, ""},
      {{}, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateIpFamily(c.ips, c.pref).Message(), c.want) << c.want;
}

TEST(Validation, FlagsListedWithTheirDefaults) {
  RegisterNetutilsFlags();
  RegisterNetutilsFlags();
  struct Case {
    const char* name;
    const char* def;
  } cases[] = {
      {"pellix_free_node_hostname_retry_publish_interval", "10s"},
      {"avahi_daemon_restart_interval_secs", "600"},
      {"auto_bonding_mode_lacp_min_rx_packets", "1"},
      {"duplicate_ip_checking_timeout_secs", "8"},
      {"ip6_reachability_checking_timeout_secs", "5"},
      {"min_mtu", "1400"},
      {"max_mtu", "9000"},
      {"skip_envoy_ipv6_lo_address", "true"},
      {"skip_ipv6_secondary_address", "false"},
      {"test_dev_firewall_enabled", "true"},
  };
  for (const auto& c : cases) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->def_value, c.def) << c.name;
  }
  EXPECT_EQ(goflag::CommandLine().Lookup("ipv6_enabled")->usage, "Flag to enable ipv6");
}

class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::utils::Paths().interface_checkpoint_dir = tree_.Root("pellix");
    tree_.PutRoot("pellix/.keep", "");
    tree_.runner().Allow("/usr/bin/touch");
  }
  Strings Restarts() {
    Strings out;
    for (const auto& l : tree_.runner().CallLines())
      if (l.find("ifdown") != std::string::npos || l.find("ifup") != std::string::npos) out.push_back(l);
    return out;
  }
  testing::NodeTree tree_;
};

TEST_F(ConfigureTest, StaticRequests) {
  auto& r = tree_.runner();
  for (const char* n : {"bond0.100", "eth1"}) {
    r.Answer({"/usr/sbin/ifdown", n, "--force"}, "");
    r.Answer({"/usr/sbin/ifup", n, "--force"}, "");
  }
  EXPECT_EQ(ValidateAndConfigureNetwork("eth1", "", "24", "", 0, 0, true, false).Message(),
            "Parameter missing. Device 'eth1' IP '' netmask '24' gateway ''\n");
  EXPECT_TRUE(ValidateAndConfigureNetwork("eth1", "10.0.0.5", "24", "10.0.0.x", 0, 0, true, false));
  EXPECT_TRUE(ValidateAndConfigureNetwork("eth1", "10.0.0.5", "255.0.255.0", "", 0, 0, true, false));

  // Mode into the parent bond's file, the address into the VLAN's, the VLAN
  // restarted alone.
  tree_.PutIfCfg("bond0", "DEVICE=bond0\nBOOTPROTO=none\n");
  tree_.PutIfCfg("bond0.100", "DEVICE=bond0.100\n");
  ASSERT_FALSE(ValidateAndConfigureNetwork("bond0.100", "10.0.0.5", "255.255.255.0", "", 9000, 1, true, false));
  EXPECT_EQ(tree_.IfCfg("bond0"), "DEVICE=bond0\nBOOTPROTO=none\nBONDING_OPTS=\"mode=1 miimon=100\"\n");
  EXPECT_EQ(tree_.IfCfg("bond0.100"), "DEVICE=bond0.100\nMTU=9000\nBOOTPROTO=none\nIPADDR=10.0.0.5\nPREFIX=24\n");
  EXPECT_EQ(Restarts(), (Strings{"sudo /usr/sbin/ifdown bond0.100 --force", "sudo /usr/sbin/ifup bond0.100 --force"}));

  // An unchanged eth1 is not restarted by the flow.
  tree_.PutIfCfg("eth1", "DEVICE=eth1\nBOOTPROTO=none\nIPADDR=10.0.0.6\nPREFIX=24\n");
  r.ClearCalls();
  ASSERT_FALSE(ValidateAndConfigureNetwork("eth1", "10.0.0.6", "24", "", 0, 0, true, false));
  EXPECT_TRUE(Restarts().empty());
}

TEST_F(ConfigureTest, DhcpRequests) {
  tree_.PutIfCfg("eth1", "DEVICE=eth1\nBOOTPROTO=none\n");
  ASSERT_FALSE(ValidateAndConfigureNetwork("eth1", "garbage", "", "", 0, 0, false, true));
  EXPECT_EQ(tree_.IfCfg("eth1"), "DEVICE=eth1\nBOOTPROTO=dhcp\nPERSISTENT_DHCLIENT=yes\n");
  EXPECT_TRUE(Restarts().empty());
  tree_.runner().Answer({"/usr/sbin/ifdown", "eth1", "--force"}, "", 1);
  EXPECT_EQ(ValidateAndConfigureNetwork("eth1", "", "", "", 0, 0, true, true).Message().substr(0, 40),
            "Reset Interface eth1 failed with error F");
}

TEST_F(ConfigureTest, DuplicateProbesOnTheBridge) {
  auto& r = tree_.runner();
  RegisterNetutilsFlags();
  util::utils::InterfaceNameToBridgeMap()["bond0"] = "br0";
  r.Answer({"/usr/sbin/arping", "-D", "-w", "2", "-I", "br0", "-c", "2", "10.0.0.9"},
           "Unicast reply from 10.0.0.9 [AA:BB:CC:00:11:22]  0.6ms", 1);
  auto [err, mac] = CheckForDuplicateIp("bond0", "10.0.0.9/24");
  EXPECT_EQ(err.Message(), "Duplicate IP 10.0.0.9/24 detected for bond0 with MAC address AA:BB:CC:00:11:22");
  EXPECT_EQ(mac, "AA:BB:CC:00:11:22");
  EXPECT_EQ(r.calls().back().timeout_secs, 8);
  // No answer: arping succeeds.
  r.Answer({"/usr/sbin/arping", "-D", "-w", "2", "-I", "eth1", "-c", "2", "10.0.0.8"}, "");
  EXPECT_EQ(CheckForDuplicateIp("eth1", "10.0.0.8"), (std::pair<Error, std::string>{Error(), ""}));
  auto [missing, none] = CheckForDuplicateIp("eth1", "");
  EXPECT_EQ(missing.Message(), "Parameter missing. Device 'eth1' IP ''\n");
  util::utils::InterfaceNameToBridgeMap().clear();
}

}  // namespace
}  // namespace util::netutils
