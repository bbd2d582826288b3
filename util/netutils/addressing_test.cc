/*
 * Runs the interface code against a fake node: each test lays out ifcfg and sysfs files in a
 * NodeTree, tells its runner which programs may run or what they answer, calls the code, then
 * compares the file text and the ordered program runs. The checkpoint directory, the
 * interface-to-bridge map, the Netlink object and the tool paths sit behind process-wide
 * accessors, so the fixture sets the first and resets the next two around each test. An Error
 * converts to true when something failed, hence EXPECT_FALSE for success.
 */
#include "util/netutils/addressing.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "util/netutils/bonds.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/file_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/system_context.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;
using util::utils::Paths;

// Links the host has, for the bridge checks of the bridged-port test.
class Links : public util::utils::Netlink {
 public:
  explicit Links(Strings names) : names_(std::move(names)) {}
  Result<std::vector<util::utils::LinkAddr>> AddrList(const util::utils::Link&, int) override { return {{}, Error()}; }
  Result<util::utils::Link> LinkByName(const std::string& name) override {
    for (const auto& n : names_)
      if (n == name) return {util::utils::Link{0, name}, Error()};
    // An unlisted name is an error, which is how the bridged-bond test makes br1.7 absent although
    // the map names it.
    return {util::utils::Link(), Error::New("Link not found")};
  }
  Result<std::vector<util::utils::Link>> LinkList() override { return {{}, Error()}; }

 private:
  Strings names_;
};

class AddressingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Paths().interface_checkpoint_dir = tree_.Root("pellix");
    // The placeholder file makes the directory exist, so touch can create a checkpoint in it.
    tree_.PutRoot("pellix/.keep", "");
    tree_.runner().Allow("/usr/bin/touch");
  }
  void TearDown() override {
    // Left in place, the map would still send a later test's bond0 to br0.
    util::utils::InterfaceNameToBridgeMap().clear();
    util::utils::SetNetlinkForLan(nullptr);
  }
  // The ifdown/ifup/ovs-vsctl/ip runs, in order.
  Strings Runs() {
    // Matches by substring, so checkpoint touches and grep lookups stay out of the list.
    Strings out;
    for (const auto& l : tree_.runner().CallLines())
      for (const char* p : {"ifdown", "ifup", "ovs-vsctl", "/usr/sbin/ip "})
        if (l.find(p) != std::string::npos) out.push_back(l);
    return out;
  }
  void Restartable(const std::string& name, int upStatus = 0) {
    // ifdown succeeds in every case; a nonzero upStatus makes ifup alone fail. The text "failed"
    // is mere output and does not decide the result.
    tree_.runner().Answer({"/usr/sbin/ifdown", name, "--force"}, "");
    tree_.runner().Answer({"/usr/sbin/ifup", name, "--force"}, "failed", upStatus);
  }
  bool Checkpoint(const std::string& name) { return util::utils::FileExists(tree_.Root("pellix/" + name)); }
  testing::NodeTree tree_;
};

TEST_F(AddressingTest, RestartUnderACheckpoint) {
  Restartable("bond0.100");
  ASSERT_FALSE(ResetInterface("bond0.100"));
  EXPECT_EQ(Runs(), (Strings{"sudo /usr/sbin/ifdown bond0.100 --force", "sudo /usr/sbin/ifup bond0.100 --force"}));
  EXPECT_FALSE(Checkpoint("bond0.100"));

  // ifup exits with 1 here, so the checkpoint must survive: it makes a later call restart the
  // interface even when its file no longer changes.
  Restartable("eth2", 1);
  EXPECT_TRUE(ResetInterface("eth2"));
  EXPECT_TRUE(Checkpoint("eth2")) << "a failed ifup leaves the checkpoint";
  EXPECT_EQ(BringNetworkInterfaceUp("", false).Message(), "Input interface is empty");
  EXPECT_TRUE(ResetInterface("../eth2"));
}

TEST_F(AddressingTest, AddressKeysAndRestartDecision) {
  // The start file mixes DHCP keys with an IPv6 address, so a case shows several effects at once:
  // BOOTPROTO changes in place, PERSISTENT_DHCLIENT disappears and new keys go to the end.
  const std::string file = "DEVICE=eth2\nBOOTPROTO=dhcp\nPERSISTENT_DHCLIENT=yes\nIPV6ADDR=fd00::5/64\n";
  struct Case {
    std::string name;
    IpInfo info;
    // reset permits a restart, checkpoint puts a left-over file down before the call. The first
    // case has both a checkpoint and a changed file but no reset, and still expects no restart.
    bool reset, checkpoint;
    std::string want;
    bool restarted;
  } cases[] = {
      {"IPv4 keys written, DHCP client key removed, no reset", {"10.0.0.5", "24", "10.0.0.1"}, false, true,
       "DEVICE=eth2\nBOOTPROTO=none\nIPV6ADDR=fd00::5/64\nIPADDR=10.0.0.5\nPREFIX=24\nGATEWAY=10.0.0.1\n", false},
      {"changed file with reset restarts", {"10.0.0.5", "24", ""}, true, false,
       "DEVICE=eth2\nBOOTPROTO=none\nIPV6ADDR=fd00::5/64\nIPADDR=10.0.0.5\nPREFIX=24\n", true},
      {"IPv6 without a prefix removes IPV6ADDR", {"fd00::9", "", "", true}, false, false,
       "DEVICE=eth2\nBOOTPROTO=none\nIPV6_AUTOCONF=no\n", false},
      {"IPv6 address with prefix", {"fd00::9", "64", "fd00::1", true}, false, false,
       "DEVICE=eth2\nBOOTPROTO=none\nIPV6ADDR=fd00::9/64\nIPV6_DEFAULTGW=fd00::1\nIPV6_AUTOCONF=no\n", false},
  };
  for (const auto& c : cases) {
    tree_.PutIfCfg("eth2", file);
    if (c.checkpoint) tree_.PutRoot("pellix/eth2", "");
    Restartable("eth2");
    tree_.runner().ClearCalls();
    auto [restarted, err] = AssignIpToInterface("eth2", c.info, c.reset);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(restarted, c.restarted) << c.name;
    EXPECT_EQ(tree_.IfCfg("eth2"), c.want) << c.name;
    EXPECT_EQ(Runs().size(), c.restarted ? 2u : 0u) << c.name;
  }
  // Unchanged file: a restart only for a left-over checkpoint.
  const std::string same = "DEVICE=eth2\nBOOTPROTO=none\nIPADDR=10.0.0.5\nPREFIX=24\n";
  // Holds just what the call below would write, so the edit finds nothing to change.
  tree_.PutIfCfg("eth2", same);
  tree_.runner().ClearCalls();
  EXPECT_FALSE(AssignIpToInterface("eth2", {"10.0.0.5", "24", ""}, true).first);
  tree_.PutRoot("pellix/eth2", "");
  EXPECT_TRUE(AssignIpToInterface("eth2", {"10.0.0.5", "24", ""}, true).first);
  EXPECT_FALSE(Checkpoint("eth2"));
  EXPECT_EQ(AssignIpToInterface("eth7", {}, true).second.Message(), "IfCfg file for eth7 does not exist.\n");
  // A value the scripts would run is refused and the file stays.
  auto [r, err] = AssignIpToInterface("eth2", {"10.0.0.5$(reboot)", "24", ""}, true);
  EXPECT_NE(err.Message().find("IPADDR"), std::string::npos);
  EXPECT_EQ(tree_.IfCfg("eth2"), same);
}

TEST_F(AddressingTest, BridgedBondGetsItsAddressOnTheBridge) {
  auto& r = tree_.runner();
  // bond0 and its two VLANs each have a bridge. bond1.7 belongs to another bond and must not show
  // up in the runs.
  util::utils::InterfaceNameToBridgeMap() = {{"bond0", "br0"}, {"bond0.100", "br0.100"}, {"bond0.200", "br0.200"},
                                            {"bond1.7", "br1.7"}};
  util::utils::SetNetlinkForLan(std::make_shared<Links>(Strings{"br0", "br0.100", "br0.200"}));
  tree_.PutRoot("sys/class/net/br0/mtu", "1500");
  tree_.PutIfCfg("bond0", "DEVICE=bond0\nBOOTPROTO=none\nIPADDR=10.0.0.5\nPREFIX=24\n");
  tree_.PutIfCfg("br0", "DEVICE=br0\nTYPE=OVSBridge\n");
  // The bridge loses port eth9 on its restart; it is added back.
  r.Answer({"/usr/bin/ovs-vsctl", "list-ifaces", "br0"}, "bond0\neth9");
  // br0.100 holds bond0.100, while br0.200 holds some other port, so only the first VLAN is taken
  // down and up with the bond.
  r.Answer({"/usr/bin/ovs-vsctl", "list-ifaces", "br0.100"}, "bond0.100");
  r.Answer({"/usr/bin/ovs-vsctl", "list-ifaces", "br0.200"}, "other");
  r.Answer({"/usr/bin/ovs-vsctl", "add-port", "br0", "eth9"}, "");
  Restartable("br0");
  Restartable("bond0");
  Restartable("bond0.100");
  auto [restarted, err] = AssignIpToInterface("bond0", {"10.0.0.5", "24", "10.0.0.1"}, true);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(restarted);
  EXPECT_EQ(tree_.IfCfg("br0"), "DEVICE=br0\nTYPE=OVSBridge\nBOOTPROTO=none\nIPADDR=10.0.0.5\nPREFIX=24\nGATEWAY=10.0.0.1\n");
  EXPECT_EQ(tree_.IfCfg("bond0"), "DEVICE=bond0\nBOOTPROTO=none\n\n");
  // The order matters: br0 restarts first, with its ports read before and after, then the VLAN
  // goes down before its bond and comes up after it. Both reads of br0 get the same canned list,
  // so no port counts as lost and no add-port appears.
  EXPECT_EQ(Runs(), (Strings{
                      "sudo /usr/bin/ovs-vsctl list-ifaces br0",
                      "sudo /usr/sbin/ifdown br0 --force",
                      "sudo /usr/sbin/ifup br0 --force",
                      "sudo /usr/bin/ovs-vsctl list-ifaces br0",
                      "sudo /usr/bin/ovs-vsctl list-ifaces br0.100",
                      "sudo /usr/sbin/ifdown bond0.100 --force",
                      "sudo /usr/bin/ovs-vsctl list-ifaces br0.200",
                      "sudo /usr/sbin/ifdown bond0 --force",
                      "sudo /usr/sbin/ifup bond0 --force",
                      "sudo /usr/sbin/ifup bond0.100 --force",
                  }));
}

TEST_F(AddressingTest, BridgePortsAddedBack) {
  auto& r = tree_.runner();
  tree_.PutRoot("sys/class/net/br0/mtu", "1500");
  // A stand-in ovs-vsctl over a port list file; the bridge's ifup drops eth9.
  const std::string ports = tree_.Root("ports");
  tree_.PutRoot("ports", "bond0\neth9\neth10\n");
  // For "add-port br0 eth9" the script sees eth9 as $3 and appends it, so a later list-ifaces
  // reflects earlier calls, which a fixed answer cannot do.
  tree_.PutRoot("bin/ovs-vsctl", "#!/bin/sh\ncase $1 in\nlist-ifaces) cat " + ports +
                                     ";;\nadd-port) echo $3 >> " + ports + ";;\nesac\n");
  // Rewrites the list without eth9; the pattern does not occur in eth10, so that port survives.
  // The text goes through a second file because redirecting onto the file being read would empty
  // it.
  tree_.PutRoot("bin/ifup", "#!/bin/sh\ngrep -v eth9 " + ports + " > " + ports + ".new; mv " + ports + ".new " +
                                ports + "\n");
  for (const char* t : {"bin/ovs-vsctl", "bin/ifup"}) chmod(tree_.Root(t).c_str(), 0755);
  util::utils::Tools().ovs_vsctl = tree_.Root("bin/ovs-vsctl");
  util::utils::Tools().ifup = tree_.Root("bin/ifup");
  r.Allow(util::utils::Tools().ovs_vsctl);
  r.Allow(util::utils::Tools().ifup);
  r.Answer({"/usr/sbin/ifdown", "br0", "--force"}, "");
  tree_.PutIfCfg("br0", "DEVICE=br0\n");
  IfCfgParams p = ParseIfCfgFile("br0").first;
  ASSERT_FALSE(resetBridgeInterfaceAndMayBeAssignIp("br0", p, {}, false, true));
  Strings adds;
  for (const auto& l : r.CallLines())
    if (l.find("add-port") != std::string::npos) adds.push_back(l);
  // The list goes from bond0, eth9, eth10 to bond0, eth10 over the restart. Only the difference,
  // eth9, is added; ports that survived are not added again.
  EXPECT_EQ(adds, Strings{"sudo " + util::utils::Tools().ovs_vsctl + " add-port br0 eth9"});
  EXPECT_EQ(testing::Slurp(ports), "bond0\neth10\neth9\n");
  EXPECT_EQ(tree_.IfCfg("br0"), "DEVICE=br0\n") << "no address asked for";
  // Without a reset only the ports are read.
  r.ClearCalls();
  ASSERT_FALSE(resetBridgeInterfaceAndMayBeAssignIp("br0", p, {}, false, false));
  EXPECT_EQ(r.CallLines().size(), 1u);
}

TEST_F(AddressingTest, BridgePortListsAndFailures) {
  auto& r = tree_.runner();
  tree_.PutRoot("sys/class/net/br0/mtu", "1500");
  // The two ports fail with different texts, so finding both in the error shows that the loop goes
  // on after the first failure.
  r.Answer({"/usr/bin/ovs-vsctl", "add-port", "br0", "eth9"}, "boom", 1);
  r.Answer({"/usr/bin/ovs-vsctl", "add-port", "br0", "eth10"}, "bang", 1);
  Error e = AddInterfacesToBridge("br0", {"eth9", "eth10"});
  EXPECT_NE(e.Message().find("boom"), std::string::npos);
  EXPECT_NE(e.Message().find("bang"), std::string::npos);
  EXPECT_EQ(e.Message().find("\n"), std::string::npos) << "messages joined without a separator";
  EXPECT_EQ(GetInterfacesOfBridge("br9").second.Message(), "Bridge br9 not found");
  // Empty output still gives a one-element list, so a caller cannot detect a bridge without ports
  // by an empty result.
  r.Answer({"/usr/bin/ovs-vsctl", "list-ifaces", "br0"}, "");
  EXPECT_EQ(GetInterfacesOfBridge("br0").first, Strings{""}) << "no ports: one empty name";
}

TEST_F(AddressingTest, MtuAndFlush) {
  auto& r = tree_.runner();
  tree_.PutIfCfg("eth2", "DEVICE=eth2\nMTU=1500\n");
  ASSERT_FALSE(ConfigureMtu("eth2", "9000", false));
  EXPECT_EQ(tree_.IfCfg("eth2"), "DEVICE=eth2\nMTU=9000\n\n");
  EXPECT_EQ(ConfigureMtu("eth3", "9000", false).Message(), "IfCfg file for eth3 is missing");
  EXPECT_NE(ConfigureMtu("eth2", "9000;reboot", false).Message().find("MTU"), std::string::npos);
  EXPECT_EQ(tree_.IfCfg("eth2"), "DEVICE=eth2\nMTU=9000\n\n");

  r.Answer({"/usr/sbin/ip", "-4", "addr", "flush", "dev", "eth2"}, "", 1);
  EXPECT_TRUE(FlushInterfaceAddrs("eth2"));
  EXPECT_EQ(Runs(), Strings{"sudo /usr/sbin/ip -4 addr flush dev eth2"}) << "no IPv6 flush after a failure";
  // Replaces the failing answer for the same arguments; the flush succeeds once both address
  // families do.
  r.Answer({"/usr/sbin/ip", "-4", "addr", "flush", "dev", "eth2"}, "");
  r.Answer({"/usr/sbin/ip", "-6", "addr", "flush", "dev", "eth2"}, "");
  EXPECT_FALSE(FlushInterfaceAddrs("eth2"));
}

// Unsafe values and names on the writer paths that are not key edits: each
// is refused with an error naming the key or the name, before any program
// runs, and every file stays as it was.
TEST_F(AddressingTest, UnsafeInputsRefusedOnEveryWriterPath) {
  const std::string eth = "DEVICE=eth2\nMTU=1500\n";
  const std::string bond = "DEVICE=bond0\nBONDING_OPTS=\"mode=1 miimon=100\"\n";
  tree_.PutIfCfg("eth2", eth);
  tree_.PutIfCfg("bond0", bond);
  // Lets IsBondInterface search bonding_masters. With the live state below, mode 4 options could
  // be generated, so a refusal comes from the value or name and not from an unreadable bond.
  tree_.runner().Allow("grep");
  tree_.PutRoot("sys/class/net/bonding_masters", "bond0\n");
  tree_.PutRoot("sys/class/net/bond0/bonding/mode", "802.3ad 4\n");
  tree_.PutRoot("sys/class/net/bond0/bonding/xmit_hash_policy", "layer3+4 1\n");
  tree_.PutRoot("sys/class/net/bond0/bonding/lacp_rate", "slow 0\n");
  // Each value would change the meaning of the written line: a newline starts another key, $( )
  // and backquotes run a command, a semicolon or pipe ends one, a quote closes the value early,
  // and a space adds a further option.
  const Strings values = {"9000\nIPADDR=1", "$(reboot)", "`reboot`", "1;reboot", "1|x", "\"1", "1 2"};
  for (const auto& v : values) {
    EXPECT_NE(ConfigureMtu("eth2", v, true).Message().find("MTU"), std::string::npos) << v;
    EXPECT_NE(ConfigureBondingOpts("bond0", "4", v, "").Message().find("BONDING_OPTS"), std::string::npos) << v;
    EXPECT_NE(ConfigureBondingOpts("bond0", "4", "", v).Message().find("BONDING_OPTS"), std::string::npos) << v;
  }
  const Strings names = {"../eth2", "a/b", ".", "..", "eth 2", "eth2\n"};
  for (const auto& n : names) {
    // The five calls run while the array is built, before the first check on any of them.
    struct Path {
      const char* what;
      Error err;
    } paths[] = {
        {"restart under a checkpoint", ResetInterface(n)},
        {"MTU", ConfigureMtu(n, "9000", true)},
        {"bonding options", ConfigureBondingOpts(n, "4", "", "")},
        {"bond", AssignParamsToBond({n, 1}, true)},
        {"address", AssignIpToInterface(n, {"198.51.100.7", "24", ""}, true).second},
    };
    for (const auto& p : paths)
      EXPECT_NE(p.err.Message().find("Invalid interface name"), std::string::npos) << p.what << " " << n << ": "
                                                                                  << p.err.Message();
  }
  EXPECT_EQ(tree_.IfCfg("eth2"), eth);
  EXPECT_EQ(tree_.IfCfg("bond0"), bond);
  EXPECT_EQ(tree_.ScriptFiles(), (Strings{"ifcfg-bond0", "ifcfg-eth2"}));
  // The message is evaluated only when the check fails, so Runs()[0] is not read from an empty
  // list.
  EXPECT_TRUE(Runs().empty()) << Runs()[0];
  // Runs() leaves touch out, so checkpoint writes need this separate look.
  for (const auto& l : tree_.runner().CallLines()) EXPECT_EQ(l.find("touch"), std::string::npos) << l;
}

}  // namespace
}  // namespace util::netutils
