#include "util/netutils/ifcfg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/testing/recording_runner.h"

namespace util::netutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using util::utils::Paths;
using util::utils::Tools;

// Nics registers its listing under this argument vector, so the words and their order have to
// follow the command the library runs.
const Strings kLshw = {"/usr/sbin/lshw", "-class", "network", "-disable", "storage", "-disable", "disk",
                       "-disable", "bus"};

// A file that cannot be opened yields "", the same as an empty one, so tests that care about
// absence ask fs::exists or Files() instead.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A scripts directory in a temp tree; privileged runs of the file tools go
// through a stand-in sudo that runs them as they are.
class IfCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copies must be taken before the assignments below, or TearDown would restore the scratch
    // values.
    saved_paths_ = Paths();
    saved_tools_ = Tools();
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
    // Listings match words such as "." and "lo" against the full path, so
    // the scripts directory's path holds none of them.
    static int serial = 0;
    // The process id separates concurrent test processes and the serial separates tests within
    // one: the first test of process 4321 gets /tmp/ifcfg_scripts_4321_1.
    scripts_ = "/tmp/ifcfg_scripts_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    // A crashed run with the same process id may have left files here, and Files() would list
    // them.
    fs::remove_all(scripts_);
    fs::create_directories(scripts_);
    fs::create_directories(dir_.Path("bin"));
    Paths().network_scripts_dir = scripts_;
    // The cleanup test builds sys/class/net under this root to say which interfaces are present.
    Paths().root_dir = dir_.path();
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().sudo = dir_.Path("bin/sudo");
    // The shift drops the first argument, so "sudo X mv a b" runs "mv a b". The unnamed stream
    // closes at the end of the statement, which matters because a script still open for writing
    // may not be executable.
    std::ofstream(Tools().sudo) << "#!/bin/sh\nshift\nexec \"$@\"\n";
    chmod(Tools().sudo.c_str(), 0755);
    for (const std::string& p : {Tools().mktemp, Tools().cp, Tools().mv, Tools().chmod, Tools().rm}) r_.Allow(p);
  }
  void TearDown() override {
    fs::remove_all(scripts_);
    Paths() = saved_paths_;
    Tools() = saved_tools_;
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  // Replaces any earlier body. The unnamed stream is flushed and closed at the end of its
  // statement, so the library sees the full text as soon as Put returns.
  std::string Put(const std::string& name, const std::string& body) {
    std::string p = scripts_ + "/ifcfg-" + name;
    std::ofstream(p) << body;
    return p;
  }
  std::string Get(const std::string& name) { return Slurp(scripts_ + "/ifcfg-" + name); }
  // Lists whatever is in the directory, not just ifcfg files, so a leftover temporary file shows
  // up. Directory iteration has no fixed order, hence the sort.
  Strings Files() {
    Strings out;
    for (const auto& e : fs::directory_iterator(scripts_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // lshw lists these as physical NICs.
  void Nics(const Strings& names) {
    std::string out;
    for (const auto& n : names) {
      // Each name gets one network block in the listing. The bus address and serial here agree
      // with the readlink and ethtool replies below, so the three sources describe the same card.
      out += "  *-network\n       description: Ethernet interface\n       bus info: pci@0000:3b:00.0\n"
             "       logical name: " + n + "\n       serial: 3c:fd:fe:a1:b2:c0\n";
      r_.Answer({"/bin/readlink", "-f", "/sys/class/net/" + n}, "/sys/devices/pci0000:3a/0000:3b:00.0/net/" + n);
      r_.Answer({"/usr/sbin/ethtool", "-P", n}, "Permanent address: 3c:fd:fe:a1:b2:c0");
    }
    // One command lists the whole machine, so the blocks are joined and registered once; a second
    // call to Nics supplies a new listing rather than adding to this one.
    r_.Answer(kLshw, out);
  }

  ::tarvex::testing::ScopedTempDir dir_{"ifcfg"};
  std::string scripts_;
  util::utils::NodePaths saved_paths_;
  util::utils::ToolPaths saved_tools_;
  util::utils::testing::RecordingRunner r_;
};

// Compares whole maps, so a key wrongly accepted fails as surely as one lost. In the overlong case
// the 70000-character ZONE value ends the reading: MTU before it is kept, while VLAN after it is
// never seen.
TEST_F(IfCfgTest, ParseReadsLinesAsTheScriptsWriteThem) {
  struct Case {
    std::string name, body;
    std::map<std::string, std::string> want;  // KvMap without IfCfgPath
  } cases[] = {
      {"trailing dot trimmed", "GATEWAY=10.0.0.1.\n", {{"GATEWAY", "10.0.0.1"}}},
      {"quoted options kept with inner =",
       "BONDING_OPTS=\"mode=1 miimon=100\"\n",
       {{"BONDING_OPTS", "\"mode=1 miimon=100\""}}},
      {"#HWADDR read, HWADDR skipped", "HWADDR=aa:bb\n#HWADDR=cc:dd\n", {{"#HWADDR", "cc:dd"}}},
      {"a key twice keeps the last", "MTU=1500\nMTU=9000\n", {{"MTU", "9000"}}},
      {"leading blank and blanks around =", "  IPADDR = 10.1.1.1 \n", {{"IPADDR", "10.1.1.1"}}},
      {"unknown keys, comments and lines without =", "FOO=1\n# note\nONBOOT\nOVS_EXTRA=x\nONBOOT=yes",
       {{"ONBOOT", "yes"}}},
      {"reading stops at an overlong line", "MTU=1\nZONE=" + std::string(70000, 'a') + "\nVLAN=yes\n",
       {{"MTU", "1"}}},
  };
  for (const auto& c : cases) {
    std::string path = Put("eth0", c.body);
    auto [p, exists] = ParseIfCfgFile("eth0");
    EXPECT_TRUE(exists) << c.name;
    auto want = c.want;
    // The parser adds the path to the map itself, so it is added to the expectation rather than
    // repeated in the cases.
    want["IfCfgPath"] = path;
    EXPECT_EQ(p.KvMap, want) << c.name;
    EXPECT_EQ(p.IfCfgPath, path);
    // Only a NETMASK line makes reading rewrite the file, and no case here holds one.
    EXPECT_EQ(Get("eth0"), c.body) << c.name << ": reading leaves the file";
  }
  // Checks the named fields apart from the map: HwAddr is filled from the commented "#HWADDR" key,
  // Ip6Gateway from IPV6_DEFAULTGW, and the quotes stay part of BondingOpts.
  Put("eth0", "DEVICE=eth0\nBONDING_OPTS=\"mode=4\"\n#HWADDR=cc:dd\nIPV6_DEFAULTGW=fd00::1\n");
  auto [p, exists] = ParseIfCfgFile("eth0");
  EXPECT_EQ(p.Device, "eth0");
  EXPECT_EQ(p.BondingOpts, "\"mode=4\"");
  EXPECT_EQ(p.HwAddr, "cc:dd");
  EXPECT_EQ(p.Ip6Gateway, "fd00::1");

  // For a missing file the map lacks even IfCfgPath, so the record cannot direct a later edit to a
  // file.
  auto [none, missing] = ParseIfCfgFile("eth7");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(none.KvMap.empty());
}

TEST_F(IfCfgTest, NetmaskBecomesPrefix) {
  Put("eth0", "DEVICE=eth0\nNETMASK=255.255.255.0\nIPADDR=10.0.0.5\n");
  auto [p, exists] = ParseIfCfgFile("eth0");
  EXPECT_EQ(p.Ip4Prefix, "24");
  EXPECT_EQ(p.KvMap["PREFIX"], "24");
  EXPECT_EQ(p.Ip4Netmask, "255.255.255.0");
  EXPECT_EQ(Get("eth0"), "DEVICE=eth0\nIPADDR=10.0.0.5\nPREFIX=24\n");

  Put("eth0", "NETMASK=255.0.255.0\n");
  auto [bad, e2] = ParseIfCfgFile("eth0");
  EXPECT_EQ(bad.Ip4Prefix, "");
  EXPECT_EQ(Get("eth0"), "NETMASK=255.0.255.0\n");
}

// An empty value deletes a key; otherwise a key is updated if the record has it and added if not.
// The expected bytes follow from splitting at line feeds: "DEVICE=eth0\nMTU=1500\n" has an empty
// third piece, and writing each piece with its own line feed gives an update one more empty line.
// An add fills that empty piece instead, so the file gains none.
TEST_F(IfCfgTest, KeyEdits) {
  struct Case {
    std::string name, body;
    Strings keys, values;
    bool changed;
    std::string want;
  } cases[] = {
      {"add to a file without a final line feed", "DEVICE=eth0", {"MTU"}, {"9000"}, true,
       "DEVICE=eth0\nMTU=9000\n"},
      {"add reuses the final empty line", "DEVICE=eth0\n", {"MTU"}, {"9000"}, true, "DEVICE=eth0\nMTU=9000\n"},
      {"update gains one empty line", "DEVICE=eth0\nMTU=1500\n", {"MTU"}, {"9000"}, true,
       "DEVICE=eth0\nMTU=9000\n\n"},
      {"update rewrites a key twice", "MTU=1\nX=2\nMTU=3\n", {"MTU"}, {"9000"}, true, "MTU=9000\nX=2\nMTU=9000\n\n"},
      {"delete removes a key twice", "MTU=1\nX=2\nMTU=3\n", {"MTU"}, {""}, true, "X=2\n\n"},
      {"a leading blank is not matched", "DEVICE=eth0\n IPADDR=10.0.0.1\n", {"IPADDR"}, {"10.0.0.2"}, true,
       "DEVICE=eth0\n IPADDR=10.0.0.1\n\n"},
      {"equal value is no change", "MTU=1500\n", {"MTU"}, {"1500"}, false, "MTU=1500\n"},
      {"deleting an absent key is no change", "MTU=1500\n", {"ZONE"}, {""}, false, "MTU=1500\n"},
      {"empty lists", "MTU=1500\n", {}, {}, false, "MTU=1500\n"},
      {"keys applied in order", "DEVICE=eth0\nNETMASK=1\n", {"PREFIX", "NETMASK"}, {"24", ""}, true,
       "DEVICE=eth0\nPREFIX=24\n"},
  };
  for (const auto& c : cases) {
    Put("eth0", c.body);
    // Parsed anew for each case, since the edit takes both the path and the old values from the
    // record.
    IfCfgParams p = ParseIfCfgFile("eth0").first;
    auto [changed, err] = UpdateIfCfgEntry(p, c.keys, c.values);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(changed, c.changed) << c.name;
    EXPECT_EQ(Get("eth0"), c.want) << c.name;
  }
  Put("eth0", "MTU=1\n");
  IfCfgParams p = ParseIfCfgFile("eth0").first;
  // Two keys with one value are refused before anything is written, so MTU stays 1 although its
  // own pair is complete.
  auto [changed, err] = UpdateIfCfgEntry(p, {"MTU", "ZONE"}, {"2"});
  EXPECT_FALSE(changed);
  EXPECT_EQ(err.Message(), "Number of key and data mismatch.\n");
  EXPECT_EQ(Get("eth0"), "MTU=1\n");
  // The record is not updated: a second edit classifies against parse time.
  ASSERT_FALSE(UpdateIfCfgEntry(p, {"MTU"}, {"5"}).second);
  // The record still says MTU=1, so asking for 1 counts as no change although the file now says 5.
  // A caller has to parse again before a second edit.
  EXPECT_TRUE(UpdateIfCfgEntry(p, {"MTU"}, {"1"}).first == false);
  EXPECT_EQ(Get("eth0"), "MTU=5\n\n");
  // No staging or temporary file is left beside the file.
  EXPECT_EQ(Files(), Strings{"ifcfg-eth0"});
}

TEST_F(IfCfgTest, TemplatesMatchGoldenFiles) {
  IfCfgParams in;
  in.Device = "eth9";
  in.Master = "bond9";
  in.Ip4Addr = "10.1.2.3";
  in.Ip4Prefix = "24";
  in.Ip4Gateway = "10.1.2.1";
  in.Ip6Addr = "fd00::3/64";
  in.Ip6Gateway = "fd00::1";
  in.Mtu = "9000";
  in.Type = "OVSPort";
  in.BridgeName = "br9";
  // Quoted because the value holds blanks, which the value check refuses outside an enclosing
  // pair.
  in.OvsExtraOption = "\"set Interface eth9 mtu_request=9000\"";
  // Fields that no template copies stay out.
  in.BootProto = "dhcp";
  // These values differ from the constants the templates write, such as BOOTPROTO=none,
  // ZONE=public and mode=1, so a field copied by mistake would show in the comparison.
  in.Zone = "trusted";
  in.BondingOpts = "mode=4";
  // A template added to the table needs a new count here and a golden file of the same name.
  ASSERT_EQ(IfCfgTemplateNames().size(), 10u);
  for (const auto& name : IfCfgTemplateNames()) {
    ASSERT_FALSE(AddNewIfCfgFile(name, in)) << name;
    // Without this, a missing golden file would read as "" and give a confusing mismatch. The path
    // is relative, so the test depends on its working directory.
    ASSERT_TRUE(fs::exists("testdata/ifcfg_templates/" + name)) << name;
    EXPECT_EQ(Get("eth9"), Slurp("testdata/ifcfg_templates/" + name)) << name;
  }
  EXPECT_EQ(AddNewIfCfgFile("IfCfgNoSuch", in).Message(), "Inavlid template IfCfgNoSuch\n");

  // Empty caller fields give empty lines.
  IfCfgParams bare;
  // Type is left unset and still yields a "TYPE=" line; the other lines after DEVICE are fixed
  // text of the template.
  bare.Device = "bond1";
  ASSERT_FALSE(AddNewIfCfgFile("IfCfgBondType", bare));
  EXPECT_EQ(Get("bond1"),
            "DEVICE=bond1\nBOOTPROTO=none\nTYPE=\nUSERCTL=no\nONBOOT=yes\nIPV6_AUTOCONF=no\n"
            "BONDING_OPTS=\"mode=1 miimon=100\"\n");
}

TEST_F(IfCfgTest, CreateForBondSlavesAndVlans) {
  // Already has a file, so it takes the update path: USERCTL changes in place, the missing ONBOOT,
  // MASTER and SLAVE are appended, and BOOTPROTO=dhcp survives. eth2 has no file and is rendered
  // from a template. Both slaves get their MASTER from the bond entry in the same list.
  Put("eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\nUSERCTL=yes\n");
  ASSERT_FALSE(CreateIfCfg({{"bond0", kIfTypeBond}, {"eth1", kIfTypeBondSlave}, {"eth2", kIfTypeBondSlave}}));
  EXPECT_EQ(Get("bond0").substr(0, 13), "DEVICE=bond0\n");
  // An existing file gets its identity keys, the rest stays.
  EXPECT_EQ(Get("eth1"), "DEVICE=eth1\nBOOTPROTO=dhcp\nUSERCTL=no\nONBOOT=yes\nMASTER=bond0\nSLAVE=yes\n");
  EXPECT_EQ(Get("eth2"),
            "DEVICE=eth2\nBOOTPROTO=none\nUSERCTL=no\nONBOOT=yes\nIPV6_AUTOCONF=no\nMASTER=bond0\nSLAVE=yes\n");

  // bond0 has its file from the call above; naming it again is no error, whereas an existing VLAN
  // file is refused below.
  ASSERT_FALSE(CreateIfCfg({{"bond0", kIfTypeBond}, {"bond0.100", kIfTypeVlanTagged}}));
  EXPECT_EQ(Get("bond0.100"),
            "DEVICE=bond0.100\nBOOTPROTO=none\nUSERCTL=no\nONBOOT=yes\nZONE=public\nNM_CONTROLLED=no\n"
            "IPV6_AUTOCONF=no\nVLAN=yes\n");
  Error again = CreateIfCfg({{"bond0.100", kIfTypeVlanTagged}, {"eth3", kIfTypePhysical}});
  EXPECT_EQ(again.Message(), "VLAN ifcfg file bond0.100 already exists.\n");
  EXPECT_FALSE(fs::exists(scripts_ + "/ifcfg-eth3")) << "stops at the error";

  // The two messages come from different paths: eth5 has no file, so a template must be picked for
  // type 0, while eth1 has one, so type 7 reaches the update.
  EXPECT_EQ(CreateIfCfg({{"eth5", 0}}).Message(), "Unknown interface type 0\n");
  EXPECT_EQ(CreateIfCfg({{"eth1", 7}}).Message(), "No update on interface type 7\n");
  EXPECT_FALSE(CreateIfCfg({}));
}

TEST_F(IfCfgTest, PhysicalInterfacesMustBeNics) {
  Nics({"ens1f0", "ens1f1", "ens2f0"});
  EXPECT_TRUE(VerifyInterfacesExist({{"ens1f0", kIfTypePhysical}}).second);
  EXPECT_FALSE(VerifyInterfacesExist({{"eth4", kIfTypePhysical}}).second);
  auto [nics, bondOk] =
      VerifyInterfacesExist({{"bond0", kIfTypeBond}, {"ens1f1", kIfTypeBondSlave}, {"ens2f0", kIfTypeBondSlave}});
  EXPECT_TRUE(bondOk);
  // The map holds the NICs found on the machine, not just the two slaves asked about.
  EXPECT_EQ(nics.size(), 3u);
  EXPECT_FALSE(VerifyInterfacesExist({{"bond0", kIfTypeBond}, {"ens1f1", 3}, {"eth9", 3}}).second);
  // ens1f0 is a real NIC, but a slave is refused when the list has no bond for it.
  EXPECT_FALSE(VerifyInterfacesExist({{"ens1f0", kIfTypeBondSlave}}).second);

  EXPECT_EQ(CreatePhysicalIfCfg("eth4").Message(), "Interface eth4 does not exist.\n");
  // The NIC check comes before the write, so a refusal leaves no file.
  EXPECT_EQ(Files(), Strings{});
  ASSERT_FALSE(CreatePhysicalIfCfg("ens1f0"));
  EXPECT_EQ(Get("ens1f0"), "DEVICE=ens1f0\nBOOTPROTO=none\nUSERCTL=no\nIPV6_AUTOCONF=no\nONBOOT=yes\n");
  // Renders over the existing file rather than editing it, which is why the key order changes. MTU
  // is empty because the call takes none.
  ASSERT_FALSE(CreatePhysicalIfCfgWithIp("ens1f0", "10.0.0.9", "16", "10.0.0.1"));
  EXPECT_EQ(Get("ens1f0"),
            "DEVICE=ens1f0\nBOOTPROTO=none\nUSERCTL=no\nONBOOT=yes\nIPADDR=10.0.0.9\nPREFIX=16\n"
            "GATEWAY=10.0.0.1\nIPV6_AUTOCONF=no\nMTU=\n");
}

TEST_F(IfCfgTest, Dhcp) {
  Put("eth0", "DEVICE=eth0\nBOOTPROTO=none\nIPADDR=10.0.0.2\n");
  EXPECT_FALSE(IsDhcpConfigured("eth0"));
  ASSERT_FALSE(ConfigureDhcp("eth0"));
  EXPECT_EQ(Get("eth0"), "DEVICE=eth0\nBOOTPROTO=dhcp\nIPADDR=10.0.0.2\nPERSISTENT_DHCLIENT=yes\n");
  EXPECT_TRUE(IsDhcpConfigured("eth0"));
  // Parsing keeps the quotes as part of the value, so it does not equal the bare word.
  Put("eth1", "BOOTPROTO=\"dhcp\"\n");
  EXPECT_FALSE(IsDhcpConfigured("eth1")) << "a quoted value is not dhcp";
  EXPECT_FALSE(IsDhcpConfigured("eth8"));
  EXPECT_EQ(ConfigureDhcp("eth8").Message(), "ifCfg file for eth8 missing.");
}

TEST_F(IfCfgTest, ListingsAndLookups) {
  for (const char* n : {"lo", "eth0", "bond0", "bond0.100", "br0", "eth0.orig", "bond0.abc", "bond0.100.orig",
                        "bond1.7", "br0.5"})
    Put(n, "DEVICE=x\n");
  // Lacks the "ifcfg-" prefix, so the listings must pass over it.
  std::ofstream(scripts_ + "/route-eth0") << "x";
  EXPECT_EQ(GetIfCfgFileList(true).first, (Strings{"bond0", "eth0"}));
  EXPECT_EQ(GetIfCfgFileList(false).first, (Strings{"bond0", "br0", "eth0"}));
  // Only digits may follow the parent and its dot: 100 qualifies, while "abc" and "100.orig" do
  // not. Unlike GetIfCfgFileList, the result keeps the "ifcfg-" prefix.
  EXPECT_EQ(GetVlanConfigFiles("bond0"), Strings{"ifcfg-bond0.100"});
  // An empty parent matches VLANs of both bonds, yet br0.5 is left out.
  EXPECT_EQ(GetVlanConfigFiles(""), (Strings{"ifcfg-bond0.100", "ifcfg-bond1.7"}));

  Put("eth0", "TYPE=OVSPort\nOVS_BRIDGE=br-int\n");
  // Has a bridge key too, but its TYPE is not OVSPort, so the lookup gives "".
  Put("eth1", "TYPE=OVSBridge\nOVS_BRIDGE=br-int\n");
  EXPECT_EQ(GetBridgeNameFromInterfaceCfgFile("eth0"), "br-int");
  EXPECT_EQ(GetBridgeNameFromInterfaceCfgFile("eth1"), "");
  EXPECT_EQ(GetBridgeNameFromInterfaceCfgFile("eth6"), "");
  EXPECT_EQ(GetIfCfgFileEntry("eth0", "OVS_BRIDGE").first, "br-int");
  // A key absent from an existing file is an empty value without error; only a missing file is an
  // error.
  EXPECT_EQ(GetIfCfgFileEntry("eth0", "MTU"), (Result<std::string>{"", Error()}));
  EXPECT_EQ(GetIfCfgFileEntry("eth6", "MTU").second.Message(), "IfCfg file : eth6 does not exist\n");

  Paths().network_scripts_dir = dir_.Path("nosuch");
  EXPECT_TRUE(GetIfCfgFileList(false).second);
}

TEST_F(IfCfgTest, CleanupOfAbsentInterfaces) {
  // Marks eth0 and eth1 as present, so their files must outlive both cleanups.
  for (const char* n : {"eth0", "eth1"}) fs::create_directories(dir_.Path(std::string("sys/class/net/") + n));
  for (const char* n : {"eth0", "eth1", "eth2", "eth3", "bond0", "eth4.orig"}) Put(n, "DEVICE=x\n");
  std::string keep = Get("eth2");
  // Removes eth2 and bond0, which are absent. eth3 is absent too but excluded, and the ".orig"
  // backup is not taken for an interface.
  ASSERT_FALSE(CleanupInterfaceConfigFiles(false, {"eth3"}));
  EXPECT_EQ(Files(), (Strings{"ifcfg-eth0", "ifcfg-eth1", "ifcfg-eth3", "ifcfg-eth4.orig"}));
  Put("eth2", "DEVICE=eth2\n");
  // With backups kept, absent interfaces are renamed to ".orig" instead of removed; eth3 goes this
  // time because nothing is excluded.
  ASSERT_FALSE(CleanupInterfaceConfigFiles(true, {}));
  EXPECT_EQ(Files(),
            (Strings{"ifcfg-eth0", "ifcfg-eth1", "ifcfg-eth2.orig", "ifcfg-eth3.orig", "ifcfg-eth4.orig"}));
  EXPECT_EQ(Get("eth2.orig"), "DEVICE=eth2\n");
  // If the present interfaces cannot be listed the call has to fail, since treating that as "none
  // present" would make every interface file look stale.
  fs::remove_all(dir_.Path("sys"));
  EXPECT_TRUE(CleanupInterfaceConfigFiles(false, {}));
}

// Values the network scripts would run or split are refused on every
// writer path, naming the key, and the file stays as it was.
TEST_F(IfCfgTest, UnsafeValuesAreRefused) {
  // The first value would smuggle in a second line setting IPADDR. The last shows that quoting
  // alone is not enough: a shell still expands "$" inside double quotes.
  const Strings bad = {"9000\nIPADDR=1", "$(reboot)", "`reboot`", "1;reboot", "1|x", "\"open", "a'b", "a b",
                       "\"a\" \"b\"", "a\\b", "1&", "x>y", "\tx", "\"x$HOME\""};
  // The empty string has to pass because it is how an edit asks for deletion.
  const Strings good = {"9000", "\"mode=4 miimon=100 lacp_rate=1\"", "'a b'", "fd00::1/64", "br-int", ""};
  const std::string before = "DEVICE=eth0\nMTU=1500\nBONDING_OPTS=\"mode=1\"\n";
  for (const auto& v : bad) {
    EXPECT_TRUE(CheckIfCfgValue("MTU", v)) << v;
    Put("eth0", before);
    IfCfgParams p = ParseIfCfgFile("eth0").first;
    // The record holds MTU and BONDING_OPTS but not ZONE, so both the update and the add path meet
    // the bad value.
    for (const std::string key : {"MTU", "BONDING_OPTS", "ZONE"}) {
      // The DEVICE change is valid and comes first; the file staying as it was shows that the
      // values are checked before any of them is written.
      auto [changed, err] = UpdateIfCfgEntry(p, {"DEVICE", key}, {"eth1", v});
      EXPECT_NE(err.Message().find(key), std::string::npos) << key << " " << v << ": " << err.Message();
      EXPECT_EQ(Get("eth0"), before) << v;
    }
    IfCfgParams t;
    t.Device = "eth5";
    t.Ip4Addr = v;
    Error e = AddNewIfCfgFile("IfCfgPhysicalWithIpType", t);
    EXPECT_NE(e.Message().find("IPADDR"), std::string::npos) << v;
    EXPECT_FALSE(fs::exists(scripts_ + "/ifcfg-eth5")) << v;
  }
  for (const auto& v : good) EXPECT_FALSE(CheckIfCfgValue("BONDING_OPTS", v)) << v;
  // A line feed or "=" in the key could forge another assignment even with a harmless value, so
  // keys are checked as well.
  EXPECT_TRUE(CheckIfCfgValue("MTU\nX", "1"));
  EXPECT_TRUE(CheckIfCfgValue("A=B", "1"));
  // A file already on the node with such a value is still read.
  Put("eth0", "ETHTOOL_OPTS=\"-K $DEV gro off\"\n");
  EXPECT_EQ(ParseIfCfgFile("eth0").first.EthtoolOpts, "\"-K $DEV gro off\"");
}

TEST_F(IfCfgTest, UnsafeInterfaceNamesAreRefused) {
  Put("eth0", "DEVICE=eth0\n");
  std::ofstream(dir_.Path("ifcfg-x")) << "DEVICE=x\n";
  for (const std::string name : {"../x", "a/b", ".", "..", "eth 0", "eth0\n", "bond0\t"}) {
    EXPECT_TRUE(CheckInterfaceName(name)) << name;
    // The parser returns no error, so a refused name looks like a missing file; the writers below
    // report it properly.
    EXPECT_FALSE(ParseIfCfgFile(name).second) << name;
    IfCfgParams p;
    p.Device = name;
    EXPECT_NE(AddNewIfCfgFile("IfCfgPhysicalType", p).Message().find("Invalid interface name"), std::string::npos);
    EXPECT_TRUE(CreateIfCfg({{name, kIfTypePhysical}})) << name;
    EXPECT_TRUE(ConfigureDhcp(name)) << name;
    EXPECT_TRUE(GetIfCfgFileEntry(name, "DEVICE").second) << name;
  }
  EXPECT_EQ(Files(), Strings{"ifcfg-eth0"});
  EXPECT_EQ(Slurp(dir_.Path("ifcfg-x")), "DEVICE=x\n");
  // Dots and hyphens inside a name are fine, as VLAN and bridge names need them; only a name that
  // is entirely "." or ".." is refused for its dots.
  for (const std::string name : {"eth0", "bond0.100", "br-int", "ens1f0np0"}) EXPECT_FALSE(CheckInterfaceName(name));
}

}  // namespace
}  // namespace util::netutils
