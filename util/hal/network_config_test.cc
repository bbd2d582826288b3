/*
 * Exercises the reader, the writer and the derived queries of the network configuration file
 * against a temporary node tree. The fixture points the config path, the chown tool and the
 * command runner into that tree; a test then writes JSON with Put, makes its call and checks the
 * returned value, the file text or the captured log. The path override, the mock product model and
 * the two bridge maps are process-wide, so they are reset around each fixture test. Bond tests
 * also lay out sysfs, proc or ifcfg files, because those functions compare the JSON with the
 * node's state. The last test runs a platform's pre-upgrade step on top of the same file.
 */
#include "util/hal/network_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/goflag/goflag.h"
#include "util/hal/platform.h"
#include "util/hal/platform_vendor.h"
#include "util/hal/product_functions.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using util::netutils::testing::Slurp;

// The file in the node tree; the owner change is a script that notes its
// arguments.
class NetworkConfigTest : public ::testing::Test {
 protected:
  // The order matters towards the end: the chown script is written and made executable, then put
  // into the tool table, and Allow then receives the replaced path, so the runner's permission
  // covers the script.
  void SetUp() override {
    path_ = tree_.Root("pellix/network_config.json");
    // The writer does not create directories: WriterFormat shows that a write below a missing one
    // is fatal.
    fs::create_directories(tree_.Root("pellix"));
    SetNetworkConfigJsonFilePathForTest(path_);
    // The script appends, so a test that writes the configuration twice would find two lines in
    // "chowned"; WriterFormat reads it after its first write and can compare the whole text.
    tree_.PutRoot("bin/chown", "#!/bin/sh\necho \"$@\" >> " + tree_.Root("chowned") + "\n");
    // Without the execute bit the script could not be started through its #! line.
    chmod(tree_.Root("bin/chown").c_str(), 0755);
    util::utils::Tools().chown = tree_.Root("bin/chown");
    tree_.runner().Allow(util::utils::Tools().chown);
    tree_.runner().Allow("grep");
    // Entries left by an earlier test in this process would break the checks that compare a whole
    // map or expect it to be empty.
    util::utils::InterfaceNameToBridgeMap().clear();
    util::utils::BridgeToInterfaceNameMap().clear();
  }
  // The undoing sits here and not at the end of the tests, because a failed ASSERT returns from
  // the test body early while TearDown still runs.
  void TearDown() override {
    SetMockProductModelIdForTest(-1);
    SetNetworkConfigJsonFilePathForTest("");
    util::utils::InterfaceNameToBridgeMap().clear();
    util::utils::BridgeToInterfaceNameMap().clear();
  }
  // Opening the stream truncates the file, and the temporary is destroyed at the end of the
  // statement, so the text is flushed and closed before the code under test reads it.
  void Put(const std::string& text) { std::ofstream(path_) << text; }
  // What f logs (the tree sends every line to standard error).
  template <class F>
  std::string Logs(F f) {
    ::testing::internal::CaptureStderr();
    // f must not throw: the capture would then stay open, and a second one cannot be started on
    // the same stream. Calls expected to be fatal are therefore checked outside Logs.
    f();
    return ::testing::internal::GetCapturedStderr();
  }
  util::netutils::testing::NodeTree tree_;
  std::string path_;
};

// A missing file counts as the default content and not as an error, so each query gives its
// fallback and none of them creates the file.
TEST_F(NetworkConfigTest, NoFile) {
  std::string logs = Logs([] { EXPECT_EQ(GetIpPreference(), 1); });
  // The default content already carries preference 1, so the fallback that logs this message is
  // not reached; a file with the value 0 does reach it, as the Queries cases show.
  EXPECT_EQ(logs.find("Ip preference param not present in file"), std::string::npos) << logs;
  logs = Logs([] { EXPECT_EQ(getPrimaryIfaceName(), "bond0"); });
  EXPECT_NE(logs.find("Could not find primary bond from network_config file."), std::string::npos) << logs;
  EXPECT_TRUE(GetSecondaryBondName().empty());
  // The default content has an empty primary interface, which this query reports as an error
  // although the read itself succeeded.
  EXPECT_EQ(GetPrimaryInterfaceFromNetworkConfig().second.Message(), "Primary interface is empty in json file");
  CreateBridgetoInterfaceMapping();
  EXPECT_TRUE(util::utils::InterfaceNameToBridgeMap().empty());
  EXPECT_TRUE(util::utils::BridgeToInterfaceNameMap().empty());
  auto [info, err] = GetNetworkConfig();
  ASSERT_FALSE(err);
  EXPECT_TRUE(info.BondConfig.AutoBondingEnable);
  EXPECT_FALSE(fs::exists(path_)) << "nothing written";
}

// Runs each file text through four queries, then checks how each query reacts when the text cannot
// be parsed.
TEST_F(NetworkConfigTest, Queries) {
  // The fragment stops after a comma with the outer object still open, so a case appends its
  // remaining keys and the closing brace. The secondary bond1 stands first, so a reader that took
  // the first entry regardless of type would fail.
  const std::string bonds =
      R"({"networkConfig":{"bondInfo":[{"bondName":"bond1","bondType":"secondary"},)"
      R"({"bondName":"bond0","bondType":"primary"},{"bondName":"bond2","bondType":"primary"},)"
      R"({"bondName":"bond0.20","bondType":"secondary"},{"bondName":"bond3","bondType":"undefine"}]},)";
  struct Case {
    std::string file;
    int32_t ipPref;
    bool notPresentLogged;
    std::string primaryIface;  // "!": the empty error
    std::string primaryBond;
    Strings secondaries;
  } cases[] = {
      {R"({"ipPreference": 2})", 2, false, "!", "bond0", {}},
      {R"({"ipPreference": 0})", 1, true, "!", "bond0", {}},
      {R"({"ipPreference": 7, "primaryInterface": "  "})", 7, false, "  ", "bond0", {}},
      {R"({"primaryInterface": " "})", 1, true, "!", "bond0", {}},
      {bonds + R"("ipPreference":1,"primaryInterface":"bond0.20","unknown":[1]})", 1, false, "bond0.20", "bond0",
       {"bond1", "bond0.20"}},
  };
  // A preference of 0 counts as absent, giving 1 and the log line, while 7 is returned unchanged
  // because no range is enforced. One blank as primary interface is an error, yet two blanks are
  // returned as a name. In the last case bond0 wins over bond2 as the earlier primary, and bond3,
  // typed "undefine", shows up in neither bond query.
  for (const auto& c : cases) {
    Put(c.file);
    std::string logs = Logs([&] { EXPECT_EQ(GetIpPreference(), c.ipPref) << c.file; });
    EXPECT_EQ(logs.find("Ip preference param not present in file") != std::string::npos, c.notPresentLogged)
        << c.file;
    auto [iface, err] = GetPrimaryInterfaceFromNetworkConfig();
    if (c.primaryIface == "!") {
      EXPECT_EQ(err.Message(), "Primary interface is empty in json file") << c.file;
    } else {
      EXPECT_EQ(iface, c.primaryIface) << c.file;
    }
    EXPECT_EQ(getPrimaryIfaceName(), c.primaryBond) << c.file;
    EXPECT_EQ(GetSecondaryBondName(), c.secondaries) << c.file;
  }
  // A file that exists gets no defaults for the keys it lacks.
  Put(R"({"ipPreference": 2})");
  // Automatic bonding is on in the default content, but that content is used for a missing file
  // alone; here the absent key reads as false.
  EXPECT_FALSE(GetNetworkConfig().first.BondConfig.AutoBondingEnable);

  // The three texts fail in different ways: no JSON at all, a string where a number belongs, and
  // an object where a list belongs.
  for (const char* bad : {"not json", R"({"ipPreference":"2"})", R"({"networkConfig":{"bondInfo":{}}})"}) {
    Put(bad);
    auto [none, err] = GetNetworkConfig();
    // rfind with position 0 makes this a prefix test, so the parser's own wording after the prefix
    // is left open.
    EXPECT_EQ(err.Message().rfind("Failed to parse Json with err=", 0), 0u) << bad << ": " << err.Message();
    // The same bad file is treated in three ways: the IP preference falls back to 1, the bond
    // queries and the bridge mapping are fatal, and the primary interface query returns the error.
    EXPECT_EQ(GetIpPreference(), 1) << bad;
    EXPECT_THROW(getPrimaryIfaceName(), util::utils::FatalError) << bad;
    EXPECT_THROW(GetSecondaryBondName(), util::utils::FatalError) << bad;
    EXPECT_THROW(CreateBridgetoInterfaceMapping(), util::utils::FatalError) << bad;
    EXPECT_TRUE(GetPrimaryInterfaceFromNetworkConfig().second) << bad;
  }
}

// Fixes the exact bytes of a default file: one blank per indent level, no newline at the end, an
// empty bond list as [] but an unset removed list as null, and no disableFwLldp key while it is
// empty.
TEST_F(NetworkConfigTest, WriterFormat) {
  WriteNetworkConfigIntoJsonFile(NewUnknownNetworkConfig());
  EXPECT_EQ(Slurp(path_),
            "{\n \"networkConfig\": {\n  \"bondInfo\": [],\n  \"removedBondInfo\": null,\n"
            "  \"autoBondingEnable\": true\n },\n \"ipPreference\": 1,\n \"primaryInterface\": \"\"\n}");
  // The owner change names the final path, not the temporary one, and the single line shows that
  // it ran once for the write.
  EXPECT_EQ(Slurp(tree_.Root("chowned")), "tarvex.tarvex " + path_ + "\n");
  // The temporary file must be gone, since the write ends by renaming it into place.
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));

  NetworkInfo info = NewUnknownNetworkConfig();
  info.DisableFwLldp = "yes";
  util::netutils::BondInfoDef b;
  b.BondName = "bond0";
  b.BondType = "primary";
  // eth3 is inserted before eth2 so that the order in the file has to come from sorting by name
  // and not from insertion.
  b.BondSlave["eth3"].BondSlaveMac = "m3";
  b.BondSlave["eth2"].IsActive = true;
  info.BondConfig.BondInfo.push_back(b);
  WriteNetworkConfigIntoJsonFile(info);
  std::string text = Slurp(path_);
  EXPECT_LT(text.find("\"eth2\""), text.find("\"eth3\"")) << "slaves in name order";
  EXPECT_NE(text.find("\"isActive\": true"), std::string::npos);
  // eth3 is the last slave written, so searching from its name onwards cannot hit the flag that
  // belongs to eth2.
  EXPECT_EQ(text.find("isActive", text.find("\"eth3\"")), std::string::npos) << "false is left out";
  EXPECT_NE(text.find("\"disableFwLldp\": \"yes\""), std::string::npos);
  auto [back, err] = GetNetworkConfig();
  ASSERT_FALSE(err);
  EXPECT_TRUE(back.BondConfig.BondInfo[0].BondSlave.at("eth2").IsActive);

  // A failed write is fatal.
  SetNetworkConfigJsonFilePathForTest(tree_.Root("no/such/dir/network_config.json"));
  EXPECT_THROW(WriteNetworkConfigIntoJsonFile(info), util::utils::FatalError);
}

// bond0 is in mode 1 and the proc file names eth3, while the JSON still marks eth2, so the flag
// has to move. bond1 in mode 4 must keep its mark, and bond9, which is not among the node's bonds,
// must pass through unharmed.
TEST_F(NetworkConfigTest, ActiveSlaves) {
  tree_.PutRoot("sys/class/net/bonding_masters", "bond0 bond1\n");
  tree_.PutRoot("sys/class/net/bond0/bonding/mode", "active-backup 1\n");
  tree_.PutRoot("sys/class/net/bond1/bonding/mode", "802.3ad 4\n");
  tree_.PutRoot("proc/net/bonding/bond0", "Bonding Mode: fault-tolerance (active-backup)\n"
                                          "Currently Active Slave: eth3\n");
  const std::string file =
      R"({"networkConfig":{"bondInfo":[)"
      R"({"bondName":"bond0","bondType":"primary","bondSlave":{"eth2":{"bondSlaveMac":"a","isActive":true},"eth3":{"bondSlaveMac":"b"}}},)"
      R"({"bondName":"bond1","bondType":"secondary","bondSlave":{"eth4":{"isActive":true}}},)"
      R"({"bondName":"bond9","bondType":"secondary","bondSlave":null}]}})";
  Put(file);
  ASSERT_FALSE(MaybeSetActiveBondSlavesInBondInfo());
  NetworkInfo info = GetNetworkConfig().first;
  const auto& b0 = info.BondConfig.BondInfo[0].BondSlave;
  EXPECT_FALSE(b0.at("eth2").IsActive);
  EXPECT_TRUE(b0.at("eth3").IsActive);
  EXPECT_EQ(b0.at("eth2").BondSlaveMac, "a") << "other fields kept";
  EXPECT_TRUE(info.BondConfig.BondInfo[1].BondSlave.at("eth4").IsActive) << "mode 4 left as it is";
  // A null slave map has to come back as null after the rewrite and not as an empty object.
  EXPECT_TRUE(info.BondConfig.BondInfo[2].BondSlave.IsNil());

  // An active slave the file does not know: an error, nothing written.
  tree_.PutRoot("proc/net/bonding/bond0", "Currently Active Slave: eth7\n");
  // The successful call above rewrote the file, so the original text is put back before the
  // failing call is compared with it.
  Put(file);
  EXPECT_EQ(MaybeSetActiveBondSlavesInBondInfo().Message(), "bond slave eth7 not found in bond0\n");
  // Comparing bytes is enough to detect a write: the text here is compact, and the writer would
  // have indented it.
  EXPECT_EQ(Slurp(path_), file);

  Put("{");
  EXPECT_EQ(MaybeSetActiveBondSlavesInBondInfo().Message().rfind("Get network config failed with error: ", 0), 0u);
}

TEST_F(NetworkConfigTest, BondInfoKeptWhenTheBondsMatch) {
  // Discovery finds no bonds here: an empty list.
  tree_.runner().Answer({"/usr/sbin/lshw", "-class", "network", "-disable", "storage", "-disable", "disk",
                         "-disable", "bus"},
                        "");
  // Both lists are empty, so nothing changed. The compact text would come back indented after a
  // rewrite, even one with equal content.
  Put(R"({"networkConfig":{"bondInfo":[]},"ipPreference":2})");
  struct stat before {};
  stat(path_.c_str(), &before);
  ASSERT_FALSE(MaybeSetBondInfoIntoNetworkConfig());
  EXPECT_EQ(Slurp(path_), R"({"networkConfig":{"bondInfo":[]},"ipPreference":2})") << "not rewritten";

  // A file bond that is gone: the list is rewritten, other fields kept.
  Put(R"({"networkConfig":{"bondInfo":[{"bondName":"bond0","bondType":"primary"}],"autoBondingEnable":false},)"
      R"("ipPreference":2,"primaryInterface":"bond0"})");
  // The file lists bond0 but discovery finds no bond, so the list becomes empty while the
  // preference, the primary interface and the bonding switch are carried over.
  ASSERT_FALSE(MaybeSetBondInfoIntoNetworkConfig());
  NetworkInfo info = GetNetworkConfig().first;
  EXPECT_TRUE(info.BondConfig.BondInfo.empty());
  EXPECT_EQ(info.IpPreference, 2);
  EXPECT_EQ(info.PrimaryInterface, "bond0");
  // The default content has this switch on, so false shows that the rewrite started from the file
  // and not from the defaults.
  EXPECT_FALSE(info.BondConfig.AutoBondingEnable);

  // Discovery fails (no scripts directory): an error, the file as it was.
  util::utils::Paths().network_scripts_dir = tree_.Root("no-scripts");
  std::string was = Slurp(path_);
  // A failed discovery must be kept apart from one that finds no bonds, because the latter would
  // empty the list in the file.
  auto err = MaybeSetBondInfoIntoNetworkConfig();
  EXPECT_EQ(err.Message().rfind("Error getting bond info: ", 0), 0u) << err.Message();
  EXPECT_EQ(err.Message().back(), '\n');
  EXPECT_EQ(Slurp(path_), was);
}

// bond0.20 has an ifcfg file but no OVS_BRIDGE line, so it enters neither map; the other two
// appear in both directions.
TEST_F(NetworkConfigTest, BridgeMapsFromOpenVSwitchPorts) {
  tree_.PutIfCfg("bond0", "DEVICE=bond0\nTYPE=OVSPort\nDEVICETYPE=ovs\nOVS_BRIDGE=br0\n");
  tree_.PutIfCfg("bond0.20", "DEVICE=bond0.20\nVLAN=yes\n");
  tree_.PutIfCfg("bond1", "DEVICE=bond1\nTYPE=OVSPort\nDEVICETYPE=ovs\nOVS_BRIDGE=br1\n");
  Put(R"({"networkConfig":{"bondInfo":[{"bondName":"bond0"},{"bondName":"bond0.20"},{"bondName":"bond1"}]}})");
  CreateBridgetoInterfaceMapping();
  EXPECT_EQ(util::utils::InterfaceNameToBridgeMap(),
            (std::map<std::string, std::string>{{"bond0", "br0"}, {"bond1", "br1"}}));
  EXPECT_EQ(util::utils::BridgeToInterfaceNameMap(),
            (std::map<std::string, std::string>{{"br0", "bond0"}, {"br1", "bond1"}}));
  // A later name with the same bridge takes the reverse entry.
  createBridgetoInterfaceMapping({"bond1", "bond0"});
  // bond2 names br0, which bond0 already holds, so the reverse entry changes from bond0 to bond2.
  // The file has no DEVICETYPE line, which shows that the mapping does not need one.
  tree_.PutIfCfg("bond2", "DEVICE=bond2\nTYPE=OVSPort\nOVS_BRIDGE=br0\n");
  createBridgetoInterfaceMapping({"bond2"});
  EXPECT_EQ(util::utils::BridgeToInterfaceNameMap().at("br0"), "bond2");
}

// Uses no fixture, so no test path is set and the registered setting decides. Registering twice
// must be harmless, because several entry points may do it.
TEST(NetworkConfigFlags, PathSetting) {
  RegisterNetworkConfigFlags();
  RegisterNetworkConfigFlags();
  EXPECT_EQ(goflag::CommandLine().Lookup("disable_avahi")->usage, "Disable Avahi.");
  EXPECT_EQ(GetNetworkConfigJsonFilePath(), "/home/tarvex/data/pellix/network_config.json");
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("network_config_file", "/tmp/x.json", &err)) << err;
  EXPECT_EQ(GetNetworkConfigJsonFilePath(), "/tmp/x.json");
  // The command line outlives this test, so the setting is put back to the default path for
  // whatever runs next in the process.
  goflag::CommandLine().Set("network_config_file", "/home/tarvex/data/pellix/network_config.json", &err);
}

// Before an upgrade a physical node's primary bond goes to active-backup
// unless it is in mode 1 or 4; the changed ifcfg file is copied into the
// new root and alert 11 recorded.
TEST_F(NetworkConfigTest, PreUpgradeBondMode) {
  util::utils::Paths().free_node_alert_file = tree_.Root("free_node_alerts.json");
  SetMockProductModelIdForTest(309);
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tProduct Name: X\n\n");
  tree_.PutRoot("sys/class/net/bonding_masters", "bond0\n");
  const std::string src = tree_.scripts() + "/ifcfg-bond0";
  // The copy keeps the file's full path below the new root, so the absolute source path is simply
  // appended to that root.
  const std::string dst = tree_.Root("newroot") + src;
  tree_.runner().Answer({"cp", src, dst}, "");
  struct Case {
    const char* mode;  // the sysfs mode file; nullptr: none
    bool switched;
  } cases[] = {{"802.3ad 4\n", false}, {"active-backup 1\n", false}, {"balance-rr 0\n", true}, {nullptr, true}};
  // Each round rebuilds its inputs and clears its traces. Without that, the alert and the cp call
  // of the "balance-rr" round would satisfy the checks of the round after it, even if that one did
  // nothing.
  for (const auto& c : cases) {
    fs::remove(tree_.Root("sys/class/net/bond0/bonding/mode"));
    if (c.mode) tree_.PutRoot("sys/class/net/bond0/bonding/mode", c.mode);
    fs::remove(util::utils::Paths().free_node_alert_file);
    tree_.PutIfCfg("bond0", "DEVICE=bond0\nBONDING_OPTS=\"mode=0 miimon=100\"\n");
    Put(R"({"networkConfig":{"bondInfo":[{"bondName":"bond0","bondType":"primary","bondSlave":{"eth2":{}}}]}})");
    tree_.runner().ClearCalls();
    std::string logs = Logs([&] { PlatformPowerEdgeR740Xd().DoPlatformSpecificPreUpgrade(tree_.Root("newroot")); });
    // The mode digit is the character before the final newline: "802.3ad 4\n" has 10 characters,
    // so substr(8, 1) gives "4". Without a mode file the message is expected to say "-1".
    const std::string old = c.mode ? std::string(c.mode).substr(std::string(c.mode).size() - 2, 1) : "-1";
    // The new mode replaces the old one inside the options string, and miimon=100 has to survive
    // the edit.
    EXPECT_EQ(tree_.IfCfg("bond0").find("BONDING_OPTS=\"mode=1 miimon=100\"") != std::string::npos, c.switched)
        << tree_.IfCfg("bond0");
    bool copied = false;
    for (const auto& call : tree_.runner().calls()) copied = copied || call.argv == Strings{"cp", src, dst};
    EXPECT_EQ(copied, c.switched) << (c.mode ? c.mode : "no mode");
    const std::string text = "Changed local node bonding mode from \"" + old + "\" to \"Active-backup\" on bond0";
    EXPECT_EQ(logs.find(text) != std::string::npos, c.switched) << logs;
    std::string alerts = fs::exists(util::utils::Paths().free_node_alert_file)
                             ? Slurp(util::utils::Paths().free_node_alert_file)
                             : "";
    EXPECT_EQ(alerts.find("Active-backup") != std::string::npos, c.switched) << alerts;
  }
}

}  // namespace
}  // namespace util::hal
