#include "util/utils/lan_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"

namespace util::utils {
namespace {

class FakeNetlink : public Netlink {
 public:
  std::vector<Link> links;
  std::map<std::string, std::vector<LinkAddr>> addrs;
  Result<std::vector<LinkAddr>> AddrList(const Link& l, int) override { return {addrs[l.name], Error()}; }
  Result<Link> LinkByName(const std::string& name) override {
    for (const auto& l : links)
      if (l.name == name) return {l, Error()};
    return {Link(), Error::New("Link not found")};
  }
  Result<std::vector<Link>> LinkList() override { return {links, Error()}; }
};

class LanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    Set("logtostderr", "true");
    Set("stderrthreshold", "FATAL");
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("lantest");
    dir_ = tmp_dir_->path();
    saved_tools_ = Tools();
    saved_paths_ = Paths();
    Paths().ovs_disabled_marker = dir_ + "/OvsDisabled";
    Paths().network_scripts_dir = dir_;
    Tools().sudo_wrapper = dir_ + "/none";
    Tools().sudo = Script("sudo", "shift\nexec \"$@\"");
    nl_ = std::make_shared<FakeNetlink>();
    nl_->links = {{1, "lo", "", 5, 65536},       {2, "eth0", "aa:bb:cc:dd:ee:01", 19, 1500},
                  {3, "docker0", "02:42:00:00:00:01", 19, 1500}, {4, "virbr0", "", 19, 1500},
                  {5, "vnet3", "", 19, 1500},    {6, "br0", "aa:bb:cc:dd:ee:02", 19, 9000},
                  {7, "usb0", "", 19, 1500}};
    nl_->addrs["eth0"] = {{"169.254.10.1/16"}, {"fe80::1/64"}, {"10.0.0.5/24"}, {"2001:db8::5/64"}};
    SetNetlinkForLan(nl_);
    SetUsbNicTestForLan([](const std::string& n) { return n == "usb0"; });
    SetLinkWaitSleeperForTest([this](std::chrono::milliseconds) { ++sleeps_; });
    InterfaceNameToBridgeMap().clear();
  }
  void TearDown() override {
    SetNetlinkForLan(nullptr);
    SetUsbNicTestForLan(nullptr);
    SetLinkWaitSleeperForTest(nullptr);
    InterfaceNameToBridgeMap().clear();
    Tools() = saved_tools_;
    Paths() = saved_paths_;
    Set("vlan_migration_to_ovs", "true");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  static void Set(const std::string& n, const std::string& v) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(n, v, &err)) << err;
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  ToolPaths saved_tools_;
  NodePaths saved_paths_;
  std::shared_ptr<FakeNetlink> nl_;
  int sleeps_ = 0;
};

TEST_F(LanTest, InterfaceListing) {
  LanInfoMap all = GetLanInterfaceInfo(true, "");
  std::vector<std::string> names;
  for (const auto& [n, i] : all) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"br0", "eth0", "lo"}));
  EXPECT_EQ(GetLanInterfaceInfo(false, "").count("docker0"), 1u);
  const auto& e = *all["eth0"];
  EXPECT_EQ(e.LinkLocalIpv4, "169.254.10.1");
  EXPECT_EQ(e.LinkLocalIpv6, "fe80::1");
  EXPECT_EQ(e.IpAddresses, (std::vector<std::string>{"10.0.0.5"}));
  EXPECT_EQ(e.IpNets, (std::vector<std::string>{"10.0.0.0/24"}));
  EXPECT_EQ(e.Ip6Addresses, (std::vector<std::string>{"2001:db8::5"}));
  EXPECT_EQ(e.Ip6Nets, (std::vector<std::string>{"2001:db8::/64"}));
  EXPECT_EQ(GetLanInfoForMacAddress("aa:bb:cc:dd:ee:02")->Name, "br0");
  EXPECT_EQ(GetLanInfoForMacAddress("AA:BB:CC:DD:EE:02"), nullptr);
}

TEST_F(LanTest, GetLanInfoOfNamedOrBridgedInterface) {
  EXPECT_EQ(GetLanInfo("eth0").first->Name, "eth0");
  InterfaceNameToBridgeMap()["bond0"] = "br0";
  EXPECT_EQ(GetLanInfo("bond0").first->Name, "br0");
  auto [none, err] = GetLanInfo("eth9");
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(err.Message(), "Interface eth9 not found") << "never another interface";
  nl_->links.clear();
  Set("link_up_wait_attempts", "3");
  EXPECT_EQ(GetLanInfo("eth0").second.Message(), "IPv6/IPv4 Link Local Unicast address not found");
  EXPECT_EQ(sleeps_, 3);
  Set("link_up_wait_attempts", "60");
}

TEST_F(LanTest, BridgeNames) {
  struct Case {
    std::string in, want, err;
  } cases[] = {
      {"bond0", "br0", ""},
      {"bond0.100", "br0.100", ""},
      {"bond12", "br12", ""},
      {"eth0", "", "Invalid interface eth0 passed."},
      {"bondx", "", "Cannot extract num from interface  bondx."},
  };
  for (const auto& c : cases) {
    auto [br, err] = GetBridgeNameFromInterfaceName(c.in);
    EXPECT_EQ(br, c.want);
    EXPECT_EQ(err.Message(), c.err);
  }
  Set("vlan_migration_to_ovs", "false");
  EXPECT_EQ(GetBridgeNameFromInterfaceName("bond0.100").second.Message(), "vlan interface bond0.100 is not supported.");
  Set("vlan_migration_to_ovs", "true");

  InterfaceNameToBridgeMap()["bond0"] = "br0";
  auto [b1, bridged1, e1] = MapInterfaceNameToBridge("bond0.100");
  EXPECT_EQ(b1, "br0.100");
  EXPECT_TRUE(bridged1);
  std::ofstream(Paths().ovs_disabled_marker) << "";
  auto [b2, bridged2, e2] = MapInterfaceNameToBridge("bond0.100");
  EXPECT_EQ(b2, "br0.100");
  EXPECT_FALSE(bridged2);
  unlink(Paths().ovs_disabled_marker.c_str());
  auto [b3, bridged3, e3] = MapInterfaceNameToBridge("bond1");
  EXPECT_EQ(b3, "br1");
  EXPECT_FALSE(bridged3);
  EXPECT_FALSE(e3);
}

TEST_F(LanTest, BridgeMembershipComparesWholeNames) {
  Tools().ovs_vsctl = Script("ovs-vsctl", "echo eth10\necho bond0");
  EXPECT_FALSE(IsInterfaceBridged("eth1", "br0").first);
  EXPECT_TRUE(IsInterfaceBridged("eth10", "br0").first);
  EXPECT_TRUE(IsInterfaceBridged("bond0", "br0").first);
  EXPECT_FALSE(IsInterfaceBridged("bond0", "br7").first) << "no such bridge";
  Tools().ovs_vsctl = Script("ovs-vsctl", "exit 1");
  EXPECT_TRUE(IsInterfaceBridged("bond0", "br0").second);
}

TEST_F(LanTest, Probes) {
  EXPECT_EQ(ExtractMac("reply from 00-1B-21-3A-4F-5C [x]"), "00-1B-21-3A-4F-5C");
  EXPECT_EQ(ExtractMac("no mac here"), "");
  Tools().arping = Script("arping", "echo \"$@\" > " + dir_ + "/arping.args\nexit 0");
  auto [dup, err, mac] = CheckDuplicateIp("10.0.0.5/24", "bond0", 5);
  EXPECT_FALSE(dup);
  EXPECT_FALSE(err);
  std::ifstream in(dir_ + "/arping.args");
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "-D -w 2 -I bond0 -c 2 10.0.0.5");
  Tools().arping = Script("arping", "echo 'Unicast reply from 10.0.0.5 [AA:BB:CC:00:11:22]'; exit 1");
  std::tie(dup, err, mac) = CheckDuplicateIp("10.0.0.5", "bond0", 5);
  EXPECT_TRUE(dup);
  EXPECT_EQ(mac, "AA:BB:CC:00:11:22");
  EXPECT_EQ(err.Message().rfind("IP address: 10.0.0.5 on the interface: bond0 is already in use. Details: ", 0), 0u);
  std::tie(dup, err, mac) = CheckDuplicateIp("fe80::1", "bond0", 5);
  EXPECT_EQ(err.Message(), "Ignoring duplicate ip check for fe80::1 as arping does not support IPv6 address.");

  Tools().ndisc6 = Script("ndisc6", "echo \"$@\" > " + dir_ + "/ndisc.args\necho 'Target link-layer address: 52:54:00:12:34:56'");
  auto [reach, nmac] = IsIpReachableByNdisc("2001:db8::9/64", "br0", 5);
  EXPECT_TRUE(reach);
  EXPECT_EQ(nmac, "52:54:00:12:34:56");
  std::ifstream nin(dir_ + "/ndisc.args");
  std::getline(nin, args);
  EXPECT_EQ(args, "-1 -r 3 -w 2000 2001:db8::9 br0");
  EXPECT_FALSE(IsIpReachableByNdisc("10.0.0.1", "br0", 5).first);
}

}  // namespace
}  // namespace util::utils
