/*
 * Checks option texts, live readers, restarts and bond discovery on a fake node. Masters and Live
 * write the sysfs files the readers use, Nics supplies canned answers for the hardware queries,
 * and the ifcfg files tie slaves to bonds. Tests then compare returned values, file text and,
 * where restarts matter, the recorded runs. The larger discovery test feeds its layout on into
 * role migration and change detection, so those steps are checked on realistic data.
 */
#include "util/netutils/bonds.h"

#include <gtest/gtest.h>

#include "util/netutils/addressing.h"
#include "util/netutils/ifcfg.h"
#include "util/netutils/testing/node_tree.h"
#include "util/record/json.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;

// The runner's answer is registered under these exact arguments, so they must match the call word
// for word.
const Strings kLshw = {"/usr/sbin/lshw", "-class", "network", "-disable", "storage", "-disable", "disk",
                       "-disable", "bus"};

// Bonds over a fake /sys and /proc tree; grep reads bonding_masters for real.
class BondsTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.runner().Allow("grep"); }
  void Masters(const std::string& names) { tree_.PutRoot("sys/class/net/bonding_masters", names + "\n"); }
  // The arguments are whole file contents such as "802.3ad 4", of which the readers use the last
  // word.
  void Live(const std::string& bond, const std::string& mode, const std::string& policy, const std::string& rate) {
    tree_.PutRoot("sys/class/net/" + bond + "/bonding/mode", mode + "\n");
    tree_.PutRoot("sys/class/net/" + bond + "/bonding/xmit_hash_policy", policy + "\n");
    tree_.PutRoot("sys/class/net/" + bond + "/bonding/lacp_rate", rate + "\n");
  }
  // Physical NICs by name with their link speed (ethtool's supported modes).
  void Nics(const std::vector<std::pair<std::string, std::string>>& nics) {
    // slot is raised between its two uses, so bus and MAC numbers differ by one: the second NIC
    // gets bus 0000:3b:00.1 and a MAC ending in 02. The MAC has room for one digit, which limits a
    // list to nine NICs.
    auto& r = tree_.runner();
    std::string out;
    int slot = 0;
    for (const auto& [n, mode] : nics) {
      std::string bus = "0000:3b:00." + std::to_string(slot++);
      out += "  *-network\n       description: Ethernet interface\n       bus info: pci@" + bus +
             "\n       logical name: " + n + "\n";
      r.Answer({"/bin/readlink", "-f", "/sys/class/net/" + n}, "/sys/devices/pci0000:3a/" + bus + "/net/" + n);
      r.Answer({"/usr/sbin/ethtool", "-P", n}, "Permanent address: 3c:fd:fe:00:00:0" + std::to_string(slot));
      r.Answer({"/usr/sbin/ethtool", n}, "Supported link modes:   " + mode);
    }
    r.Answer(kLshw, out);
  }
  Strings Restarts() {
    Strings out;
    for (const auto& l : tree_.runner().CallLines())
      if (l.find("ifdown") != std::string::npos || l.find("ifup") != std::string::npos) out.push_back(l);
    return out;
  }
  testing::NodeTree tree_;
};

TEST_F(BondsTest, BondingOptionsTexts) {
  Masters("bond0 bond10");
  // bond0 already runs in mode 4, so empty arguments take over its 2 and 1. bond10 runs in mode 1,
  // so its live values are ignored and the defaults 1 and 0 appear in the expected texts.
  Live("bond0", "802.3ad 4", "layer2+3 2", "fast 1");
  Live("bond10", "active-backup 1", "layer2 0", "slow 0");
  struct Case {
    std::string bond, mode, policy, rate, want;
  } cases[] = {
      {"bond9", "1", "", "", "\"mode=1 miimon=100\""},
      {"bond9", "6", "", "", "\"mode=6 miimon=100\""},
      {"bond0", "4", "2", "1", "\"mode=4 xmit_hash_policy=2 lacp_rate=1 miimon=100\""},
      {"bond0", "4", "", "", "\"mode=4 xmit_hash_policy=2 lacp_rate=1 miimon=100\""},
      {"bond10", "4", "", "", "\"mode=4 xmit_hash_policy=1 lacp_rate=0 miimon=100\""},
      {"bond10", "4", "3", "", "\"mode=4 xmit_hash_policy=3 lacp_rate=0 miimon=100\""},
      // bond1 is no bond even though bond10 is.
      {"bond1", "4", "", "", ""},
      {"bond0", "0", "", "", ""},
      {"bond0", "2", "", "", ""},
      {"bond0", "5", "", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GenerateBondingOpts(c.bond, c.mode, c.policy, c.rate), c.want) << c.bond << " " << c.mode;

  tree_.PutIfCfg("bond0", "DEVICE=bond0\nBONDING_OPTS=\"mode=1 miimon=100\"\n");
  EXPECT_EQ(ConfigureBondingOpts("bond0", "3", "", "").Message(), "Bonding opts  is not supported.");
  // Mode 1 needs no live state, so the unknown bond7 gets past option generation and fails only at
  // its missing file.
  EXPECT_EQ(ConfigureBondingOpts("bond7", "1", "", "").Message(), "IfCfg file for bond7 is missing");
  ASSERT_FALSE(ConfigureBondingOpts("bond0", "4", "", ""));
  EXPECT_EQ(tree_.IfCfg("bond0"), "DEVICE=bond0\nBONDING_OPTS=\"mode=4 xmit_hash_policy=2 lacp_rate=1 miimon=100\"\n\n");
  // An option text that would break the file is refused through the writer.
  EXPECT_NE(ConfigureBondingOpts("bond0", "4", "1;reboot", "").Message().find("BONDING_OPTS"), std::string::npos);
}

TEST_F(BondsTest, LiveReaders) {
  Masters("bond0");
  // The empty policy leaves a file with nothing but a newline, the blank case checked below.
  Live("bond0", "balance-alb 6", "", "slow 0");
  tree_.PutRoot("proc/net/bonding/bond0",
                "Bonding Mode: fault-tolerance (active-backup)\n  Currently Active Slave: eth2 \nMII Status: up\n");
  tree_.PutRoot("sys/class/net/eth2/mtu", "9000\n");
  // The line in the file is indented and ends in a space, so this also covers the trimming.
  EXPECT_EQ(GetLocalNodeBondingActiveSlave("bond0"), (Result<std::string>{"eth2", Error()}));
  EXPECT_TRUE(GetLocalNodeBondingActiveSlave("bond3").second);
  EXPECT_EQ(GetLocalNodeBondingMode("bond0").first, 6);
  EXPECT_EQ(GetLocalNodeBondingMode("bond1").second.Message(), "bond1 is not a bond interface");
  auto [policy, perr] = GetLocalNodeBondingXmitHashPolicy("bond0");
  EXPECT_EQ(policy, -1);
  // One newline is the file's content, the other is added by Sprintln.
  EXPECT_EQ(perr.Message(), "Could not read xmit_hash_policy. \n\n");
  EXPECT_EQ(GetLocalNodeLacpRate("bond0").first, 0);
  EXPECT_EQ(GetLocalNodeMtu("eth2").first, 9000);
  EXPECT_TRUE(GetLocalNodeMtu("eth9").second);

  auto& r = tree_.runner();
  // The second device has no gateway: its second word is "proto" and not "via", so the output
  // itself comes back as the error.
  r.Answer({"/usr/sbin/ip", "route", "show", "dev", "br0"}, "default via 10.1.1.1 proto static\n10.1.1.0/24 proto kernel");
  r.Answer({"/usr/sbin/ip", "route", "show", "dev", "br1"}, "10.2.0.0/16 proto kernel scope link");
  EXPECT_EQ(GetLocalNodeGateway("br0").first, "10.1.1.1");
  EXPECT_EQ(GetLocalNodeGateway("br1").second.Message(), "10.2.0.0/16 proto kernel scope link");
  EXPECT_FALSE(r.calls().back().sudo);
}

TEST_F(BondsTest, ApplyingAModeRestartsOnlyOnChangeOrCheckpoint) {
  Masters("bond0");
  auto& r = tree_.runner();
  for (const char* p : {"/usr/bin/touch"}) r.Allow(p);
  r.Answer({"/usr/sbin/ifdown", "bond0", "--force"}, "");
  r.Answer({"/usr/sbin/ifup", "bond0", "--force"}, "");
  util::utils::Paths().interface_checkpoint_dir = tree_.Root("pellix");
  tree_.PutRoot("pellix/.keep", "");
  // Exactly what mode 1 writes, so the first call changes nothing and, without a checkpoint, must
  // not restart.
  const std::string same = "DEVICE=bond0\nBOOTPROTO=none\nBONDING_OPTS=\"mode=1 miimon=100\"\n";
  tree_.PutIfCfg("bond0", same);
  ASSERT_FALSE(AssignParamsToBond({"bond0", 1}, true));
  EXPECT_TRUE(Restarts().empty());
  EXPECT_EQ(tree_.IfCfg("bond0"), same);

  tree_.PutRoot("pellix/bond0", "");
  ASSERT_FALSE(AssignParamsToBond({"bond0", 1}, true));
  EXPECT_EQ(Restarts(), (Strings{"sudo /usr/sbin/ifdown bond0 --force", "sudo /usr/sbin/ifup bond0 --force"}));
  EXPECT_FALSE(util::utils::FileExists(tree_.Root("pellix/bond0"))) << "checkpoint removed after the restart";

  r.ClearCalls();
  tree_.PutIfCfg("bond0", "DEVICE=bond0\nBOOTPROTO=dhcp\n");
  // The file changes here, from dhcp to none plus new options, but ifReset is false, so no restart
  // follows.
  ASSERT_FALSE(AssignParamsToBond({"bond0", 6}, false));
  EXPECT_TRUE(Restarts().empty());
  EXPECT_EQ(tree_.IfCfg("bond0"), "DEVICE=bond0\nBOOTPROTO=none\nBONDING_OPTS=\"mode=6 miimon=100\"\n");
  EXPECT_EQ(AssignParamsToBond({"bond0", 2}, true).Message(), "Bonding opts  is not supported.");
  EXPECT_EQ(AssignParamsToBond({"bond4", 1}, true).Message(), "bond4 ifCfg missing.\n");
}

TEST_F(BondsTest, DiscoveryPicksTheFastestBondAsPrimary) {
  // The speed entries become 10 twice for bond0 and 25 for bond1, so bond1 is primary although
  // bond0 comes first by number. eth5 has no NIC and no bond file, so bond7 is absent from the
  // layout.
  Nics({{"eth2", "10000baseT/Full"}, {"eth3", "10000baseT/Full"}, {"eth4", "25000baseCR/Full"}});
  tree_.PutIfCfg("bond0", "DEVICE=bond0\n");
  tree_.PutIfCfg("bond1", "DEVICE=bond1\n");
  tree_.PutIfCfg("bond0.200", "DEVICE=bond0.200\nVLAN=yes\n");
  tree_.PutIfCfg("eth2", "DEVICE=eth2\nMASTER=bond0\n");
  tree_.PutIfCfg("eth3", "DEVICE=eth3\nMASTER=bond0\n");
  tree_.PutIfCfg("eth4", "DEVICE=eth4\nMASTER=bond1\n");
  tree_.PutIfCfg("eth5", "DEVICE=eth5\nMASTER=bond7\n");  // its bond has no file
  auto [layout, err] = GetBondInfo();
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_EQ(layout[0].BondName, "bond0");
  EXPECT_EQ(layout[1].BondName, "bond0.200");
  EXPECT_EQ(layout[2].BondName, "bond1");
  EXPECT_EQ(layout[0].BondType, "undefine");
  EXPECT_EQ(layout[1].BondType, "undefine");
  EXPECT_EQ(layout[2].BondType, "primary");
  EXPECT_EQ(layout[1].BondSlave.size(), 2u) << "a VLAN carries its bond's slaves";
  const BondSlaveInfo& s = layout[0].BondSlave.at("eth3");
  EXPECT_EQ(s.BondSlavePci, "0000:3b:00.1");
  EXPECT_EQ(s.BondSlaveSpeed, "10GbE");
  EXPECT_EQ(s.BondSlaveMac, "3c:fd:fe:00:00:02");
  // The part before the slash is not pinned down here; it is reused in the JSON check.
  const std::string loc = layout[2].BondSlave.at("eth4").BondSlaveNicLoc;
  EXPECT_EQ(loc.substr(loc.find('/')), "/1") << "port number after the slot";
  // IsActive is not set by discovery and has no key in the expected text.
  EXPECT_EQ(record::ToJsonString(layout[2]),
            R"({"bondName":"bond1","bondType":"primary","bondSlave":{"eth4":{"bondSlavePci":"0000:3b:00.2",)"
            R"("bondSlaveMac":"3c:fd:fe:00:00:03","bondSlaveNicLoc":")" + loc + R"(","bondSlaveSpeed":"25GbE"}}})");

  // Migration: the previous primary keeps its role; the VLAN becomes secondary.
  std::vector<BondInfoDef> prev = layout;
  // Swaps the roles against discovery, so a result that merely kept the proposed primary would
  // fail.
  prev[0].BondType = "primary";
  prev[2].BondType = "secondary";
  auto migrated = AutoMigrateBondType(layout, prev);
  EXPECT_EQ(migrated[0].BondType, "primary");
  EXPECT_EQ(migrated[1].BondType, "secondary");
  EXPECT_EQ(migrated[2].BondType, "secondary");
  // No previous primary: discovery's choice stands.
  migrated = AutoMigrateBondType(layout, {});
  // With no earlier layout, the entry discovery marked, at index 2, stays primary and the
  // "undefine" entries turn secondary.
  EXPECT_EQ(migrated[2].BondType, "primary");
  EXPECT_EQ(migrated[0].BondType, "secondary");
  EXPECT_TRUE(AutoMigrateBondType({}, prev).empty());

  EXPECT_FALSE(IsBondInfoChanged(migrated, layout)) << "roles are not compared";
  auto other = layout;
  // Changes the VLAN entry alone; its slave map is a copy, so bond0's own entry stays equal.
  other[1].BondSlave["eth3"].BondSlaveMac = "x";
  EXPECT_TRUE(IsBondInfoChanged(other, layout));
  other = layout;
  other[2].BondName = "bond2";
  EXPECT_TRUE(IsBondInfoChanged(other, layout));
  // The sizes now differ, which is decided before any entry is compared.
  other.pop_back();
  EXPECT_TRUE(IsBondInfoChanged(other, layout));
}

TEST_F(BondsTest, DiscoveryWithUnknownSpeedsTakesTheFirstListedSlave) {
  Nics({{"eth2", "Not reported"}, {"eth7", "Not reported"}});
  tree_.PutIfCfg("bond0", "DEVICE=bond0\n");
  tree_.PutIfCfg("bond3", "DEVICE=bond3\n");
  tree_.PutIfCfg("eth2", "MASTER=bond3\n");
  tree_.PutIfCfg("eth7", "MASTER=bond0\n");
  // eth9 is not among the NICs, so its speed stays empty and GetBondInfo lists it as "@bond0".
  // That does not begin with "Unknown NIC", so the speed sort runs in this test.
  tree_.PutIfCfg("eth9", "MASTER=bond0\n");  // no NIC
  auto [layout, err] = GetBondInfo();
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].BondName, "bond0");
  EXPECT_EQ(layout[0].BondType, "undefine");
  // bond3 is primary although bond0 has the lower number and comes first in the layout.
  EXPECT_EQ(layout[1].BondType, "primary");
  EXPECT_EQ(layout[0].BondSlave.at("eth9").BondSlaveNicLoc, "/0");
  EXPECT_EQ(layout[0].BondSlave.at("eth9").BondSlaveSpeed, "");
}

}  // namespace
}  // namespace util::netutils
