/*
 * Tests the interface inventory with recorded lshw, readlink and ethtool answers, so that no real
 * device is touched. The fixture redirects the root directory to a temporary one, where it places
 * address files, and registers a set of physical, USB, bond and VLAN interfaces. Tests then
 * replace single answers to bring about failures or odd lines. The parsing tests at the end need
 * no fixture: they feed ethtool text or a configuration string directly.
 */
#include "util/utils/ethtool_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/node_paths.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The runner finds an answer by the whole argument list, so this must match the scan's arguments
// in order. Sudo and the time limit are not part of the key.
const Strings kLshw = {"/usr/sbin/lshw", "-class", "network", "-disable", "storage", "-disable", "disk",
                       "-disable", "bus"};
const std::string kDir = "testdata/hardware/";

Strings Names(const NicInfo& info) {
  Strings out;
  for (const auto& n : info.NicList) out.push_back(n->Name);
  // Each use also checks that the stored count agrees with the list. A mismatch is reported
  // without ending the test.
  EXPECT_EQ(info.NumOfNic, static_cast<int>(out.size()));
  return out;
}

class NicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths are shared by the whole process, so they are saved before the change and put back
    // in TearDown.
    saved_ = Paths();
    Paths().root_dir = dir_.path();
    r_.AnswerFromFile(kLshw, kDir + "lshw_network_node.txt");
    // The two ens1 ports lie below the same bridge, 0000:3a:00.0, and so test the port count. An
    // empty mac means that no regular permanent address is registered in the loop below.
    struct Iface {
      std::string name, sysfs, mac;
    } ifaces[] = {
        {"ens1f0", "/sys/devices/pci0000:3a/0000:3a:00.0/0000:3b:00.0/net/ens1f0", "3c:fd:fe:a1:b2:c0"},
        {"ens1f1", "/sys/devices/pci0000:3a/0000:3a:00.0/0000:3b:00.1/net/ens1f1", "3c:fd:fe:a1:b2:c1"},
        {"ens2f0", "/sys/devices/pci0000:5d/0000:5d:02.0/0000:5e:00.0/net/ens2f0", ""},
        {"eno1", "/sys/devices/pci0000:00/0000:00:1c.5/0000:04:00.0/net/eno1", "00:00:00:00:00:00"},
        {"usb0", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/net/usb0", "00:00:00:00:00:00"},
        {"bond0", "/sys/devices/virtual/net/bond0", "00:00:00:00:00:00"},
        {"bond0.20", "/sys/devices/virtual/net/bond0.20", ""},
    };
    for (const auto& i : ifaces) {
      r_.Answer({"/bin/readlink", "-f", "/sys/class/net/" + i.name}, i.sysfs);
      // Nothing is registered for bond0.20, as its MAC is asked for under the name bond0. The
      // failing answer for ens2f0 follows after the loop.
      if (!i.mac.empty()) r_.Answer({kEthtoolPath, "-P", i.name}, "Permanent address: " + i.mac);
    }
    r_.Answer({kEthtoolPath, "-P", "ens2f0"}, "Cannot get permanent address: Operation not supported", 1);
    // The interfaces usb0 and bond0.20 get no answer to the plain ethtool call. The runner treats
    // that as a failure, so their speed stays empty.
    for (const char* n : {"ens1f0", "ens2f0", "eno1"})
      r_.AnswerFromFile({kEthtoolPath, n}, kDir + "ethtool_" + n + ".txt");
    r_.Answer({kEthtoolPath, "ens1f1"}, "Supported link modes:   1000baseT/Full 10000baseT/Full");
    r_.Answer({kEthtoolPath, "bond0"}, "Settings for bond0:\n\tSupported link modes:   Not reported");
    // The all-zero permanent addresses fall back to the interface's address file.
    for (const char* n : {"eno1", "bond0"}) {
      fs::create_directories(dir_.Path(std::string("sys/class/net/") + n));
      // The last digit is the first letter of the name, which is a valid hex digit for both: eno1
      // ends in 0e and bond0 in 0b. So a test can tell whose file was read. There is no file for
      // usb0, which therefore ends up with the unknown MAC.
      std::ofstream(dir_.Path(std::string("sys/class/net/") + n + "/address")) << "b0:26:28:00:00:0" << n[0] << "\n";
    }
  }
  void TearDown() override { Paths() = saved_; }
  tarvex::testing::ScopedTempDir dir_{"nic_test"};
  NodePaths saved_;
  testing::RecordingRunner r_;
};

TEST_F(NicTest, InventoryFields) {
  NicInfo info = GetNicInfo();
  // The disabled port has no logical name.
  ASSERT_EQ(Names(info), (Strings{"ens1f0", "ens1f1", "ens2f0", "eno1", "usb0", "bond0", "bond0.20"}));
  EXPECT_EQ(r_.CallLines()[0],
            "sudo timeout=300 /usr/sbin/lshw -class network -disable storage -disable disk -disable bus");
  const Nic& a = *info.NicList[0];
  EXPECT_EQ(a.Description, "Ethernet interface");
  EXPECT_EQ(a.Vendor, "Intel Corporation");
  EXPECT_EQ(a.Model, "Ethernet Controller X710 for 10GbE SFP+");
  EXPECT_EQ(a.BusInfo, "0000:3b:00.0");
  EXPECT_EQ(a.Firmware, "8.30");

  // The rows follow the order of the names asserted above. The bonds have net as their slot
  // because that is the fifth piece of their virtual path, and bond0.20 is the second interface
  // counted there.
  struct Want {
    std::string serial, slot;
    int port;
    std::string speed, type, firmware;
  } want[] = {
      {"3c:fd:fe:a1:b2:c0", "0000:3a:00.0", 1, "10Gbit/s", "10GbE", "8.30"},
      // One line with a 1000base and a 10000base mode counts as 1 Gbit/s.
      {"3c:fd:fe:a1:b2:c1", "0000:3a:00.0", 2, "1Gbit/s", "1GbE", "8.30"},
      {kUnknownMac, "0000:5d:02.0", 1, "25Gbit/s", "25GbE", "14.32.1010"},
      {"b0:26:28:00:00:0e", "0000:00:1c.5", 1, "1Gbit/s", "1GbE", "5719-v1.46,NCSI"},
      {kUnknownMac, "0000:00:14.0", 1, "", "Unknown NIC", "CDC"},
      {"b0:26:28:00:00:0b", "net", 1, "", "Unknown NIC", "2"},
      // A VLAN interface takes its parent's MAC.
      {"b0:26:28:00:00:0b", "net", 2, "", "Unknown NIC", "N/A"},
  };
  // The list has as many entries as the table, since the assertion on the names would have ended
  // the test otherwise.
  for (size_t i = 0; i < info.NicList.size(); ++i) {
    const Nic& n = *info.NicList[i];
    SCOPED_TRACE(n.Name);
    EXPECT_EQ(n.Serial, want[i].serial);
    EXPECT_EQ(n.SlotBusInfo, want[i].slot);
    EXPECT_EQ(n.PortNumber, want[i].port);
    EXPECT_EQ(n.Speed, want[i].speed);
    EXPECT_EQ(n.Type, want[i].type);
    EXPECT_EQ(n.Firmware, want[i].firmware);
  }
  // Bus prefixes other than pci@ are kept, and an entry without a bus info line has an empty
  // value.
  EXPECT_EQ(info.NicList[4]->BusInfo, "usb@1:3");
  EXPECT_EQ(info.NicList[5]->BusInfo, "");
}

TEST_F(NicTest, PhysicalAndUsbLists) {
  // The bonds appear in neither list: their path contains virtual and not usb.
  EXPECT_EQ(Names(GetPhysicalNicInfo()), (Strings{"ens1f0", "ens1f1", "ens2f0", "eno1"}));
  EXPECT_EQ(Names(GetUsbNicInfo()), (Strings{"usb0"}));
  EXPECT_TRUE(IsPhysicalNic("eno1"));
  EXPECT_FALSE(IsPhysicalNic("bond0"));
  EXPECT_TRUE(IsUsbNic("usb0"));
  // readlink fails: neither physical nor USB, and no slot.
  r_.Answer({"/bin/readlink", "-f", "/sys/class/net/ghost"}, "", 1);
  EXPECT_FALSE(IsPhysicalNic("ghost"));
  EXPECT_FALSE(IsUsbNic("ghost"));
  EXPECT_EQ(GetNicSlotBusInfo("ghost"), "");
}

TEST_F(NicTest, ScanTimeoutFlag) {
  // The flag is looked up by name, so this also proves that it is registered without any call from
  // the test.
  const goflag::Flag* f = goflag::CommandLine().Lookup("network_scan_timeout_sec");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->def_value, "300");
  EXPECT_EQ(f->usage, "Timeout (in seconds) for command used to scan network devices.");
  // Registered with the storage scan time-outs.
  EXPECT_NE(goflag::CommandLine().Lookup("hba_scan_timeout_sec"), nullptr);
  goflag::CommandLine().Set("network_scan_timeout_sec", "17");
  GetNicInfo();
  // Flags are shared by the whole process, so the default goes back before the next test reads it.
  goflag::CommandLine().Set("network_scan_timeout_sec", "300");
  // The first 32 characters reach just past the program name and hold the new limit.
  EXPECT_EQ(r_.CallLines()[0].substr(0, 32), "sudo timeout=17 /usr/sbin/lshw -");
}

TEST_F(NicTest, ToolFailuresGiveEmptyLists) {
  // The timeout program exits with 124 when the limit is reached. That gives an empty list and no
  // exception.
  r_.Answer(kLshw, "lshw: timeout", 124);
  NicInfo none = GetNicInfo();
  EXPECT_EQ(none.NumOfNic, 0);
  EXPECT_TRUE(none.NicList.empty());
  // Here lshw succeeds, but its one entry has no logical name. All three lists must then be empty.
  r_.Answer(kLshw, "  *-network DISABLED\n       description: Ethernet interface\n");
  EXPECT_TRUE(GetNicInfo().NicList.empty());
  EXPECT_TRUE(GetPhysicalNicInfo().NicList.empty());
  EXPECT_TRUE(GetUsbNicInfo().NicList.empty());
}

// Keys count at the start of a line only; a line that does not parse is
// logged and skipped.
TEST_F(NicTest, KeysInsideValuesAndBrokenLines) {
  // The first entry hides keys and a *- inside its values, which must neither start a new entry
  // nor overwrite a field. The second has three lines without a colon before a good logical name,
  // so it must still be listed after the broken ones were skipped.
  r_.Answer(kLshw,
            "  *-network\n"
            "       description: USB 10/100 LAN (vendor mode) with a configuration: tab\n"
            "       product: USB 10/100 LAN (vendor mode)\n"
            "       vendor: Realtek *-semiconductor logical name: x\n"
            "       bus info: usb@2:1\n"
            "       logical name: usb0\n"
            "       configuration: driver=r8152 firmware=rtl8153a-4 v2 link=no\n"
            "  *-network:1\n"
            "       logical name\n"
            "       product\n"
            "       vendor - none\n"
            "       logical name: ens1f0\n");
  ::testing::internal::CaptureStderr();
  NicInfo info = GetNicInfo();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(Names(info), (Strings{"usb0", "ens1f0"}));
  const Nic& u = *info.NicList[0];
  EXPECT_EQ(u.Description, "USB 10/100 LAN (vendor mode) with a configuration: tab");
  EXPECT_EQ(u.Model, "USB 10/100 LAN (vendor mode)");
  EXPECT_EQ(u.Vendor, "Realtek *-semiconductor logical name: x");
  EXPECT_EQ(u.BusInfo, "usb@2:1");
  // The configuration is split at spaces, so the version ends before v2.
  EXPECT_EQ(u.Firmware, "rtl8153a-4");
  EXPECT_EQ(info.NicList[1]->Model, "");
  EXPECT_NE(log.find("Failed to parse line logical name with sep :"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to parse line vendor - none with sep :"), std::string::npos) << log;
}

TEST_F(NicTest, RecordedFromTheBuildMachine) {
  r_.AnswerFromFile(kLshw, kDir + "lshw_network_build_machine.txt");
  // The path contains virtio2 but not virtual, so this interface must pass as physical below.
  r_.Answer({"/bin/readlink", "-f", "/sys/class/net/eth0"}, "/sys/devices/pci0000:00/0000:00:03.0/virtio2/net/eth0");
  r_.Answer({kEthtoolPath, "-P", "eth0"}, "Permanent address: 02:fc:00:00:00:01");
  r_.AnswerFromFile({kEthtoolPath, "eth0"}, kDir + "ethtool_eth0_build_machine.txt");
  NicInfo info = GetNicInfo();
  ASSERT_EQ(Names(info), Strings{"eth0"});
  const Nic& n = *info.NicList[0];
  // The interface is its own lshw entry below the PCI device.
  EXPECT_EQ(n.Description, "Ethernet interface");
  EXPECT_EQ(n.Model, "");
  // The bus value belongs to the interface's own entry, and without the pci@ prefix it is kept as
  // printed.
  EXPECT_EQ(n.BusInfo, "virtio@2");
  EXPECT_EQ(n.Serial, "02:fc:00:00:00:01");
  EXPECT_EQ(n.SlotBusInfo, "0000:00:03.0");
  EXPECT_EQ(n.Speed, "");
  EXPECT_EQ(n.Type, "Unknown NIC");
  EXPECT_EQ(Names(GetPhysicalNicInfo()), Strings{"eth0"});
}

TEST(NicParsing, LinkCapacity) {
  // Across several lines the highest speed wins, whatever their order. Within one line the first
  // pattern of the table wins, so 10G and 25G together give 10Gbit/s.
  struct Case {
    std::string name, ethtool, want;
  } cases[] = {
      {"one mode per line", "Supported link modes: 10000baseKR/Full\n25000baseCR/Full\n1000baseKX/Full", "25Gbit/s"},
      {"one line with 10G and 25G", "Supported link modes: 10000baseKR/Full 25000baseCR/Full", "10Gbit/s"},
      {"100G", "Supported link modes: 40000baseCR4/Full\n100000baseCR4/Full", "100Gbit/s"},
      {"40G", "Supported link modes: 40000baseSR4/Full", "40Gbit/s"},
      {"modes after the pause line are not read",
       "Supported link modes: 1000baseT/Full\nSupported pause frame use: No\nAdvertised link modes: 10000baseT/Full",
       "1Gbit/s"},
      {"nothing supported", "Supported link modes:   Not reported", ""},
  };
  for (const auto& c : cases) {
    // A new runner for each case keeps the list of calls down to the single one checked below.
    testing::RecordingRunner r;
    r.Answer({kEthtoolPath, "x"}, c.ethtool);
    std::string got = GetInterfaceLinkCapacity("x");
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(r.CallLines(), Strings{"sudo /usr/sbin/ethtool x"});
  }
  // This runner has no answers at all, which stands for an ethtool that fails.
  testing::RecordingRunner r;
  EXPECT_EQ(GetInterfaceLinkCapacity("x"), "");  // ethtool fails
  EXPECT_EQ(GetInterfaceInfo("x"), "");
  EXPECT_EQ(NicTypeFromSpeed("2.5Gbit/s"), "Unknown NIC");
  EXPECT_EQ(NicTypeFromSpeed("100Gbit/s"), "100GbE");
}

TEST(NicParsing, ConfigField) {
  // The value ends at a space or at a second equals sign, so a=b gives a. A comma at the end pulls
  // in the next piece, if there is one. A field without an equals sign and a missing field both
  // give an empty string.
  struct Case {
    std::string config, want;
  } cases[] = {
      {"driver=i40e driverversion=2.8 firmware=8.30 0x8000a4e8 latency=0", "8.30"},
      {"driver=tg3 firmware=5719-v1.46, NCSI v1.5.18.0 link=no", "5719-v1.46,NCSI"},
      {"driver=cdc_ether firmware=CDC Ethernet Device link=yes", "CDC"},
      {"driver=x firmware=a=b", "a"},
      {"driver=x firmware", ""},
      {"driver=x firmware=1,", "1,"},
      {"driver=x link=yes", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractNicConfigField(c.config, "firmware"), c.want) << c.config;
}

}  // namespace
}  // namespace util::utils
