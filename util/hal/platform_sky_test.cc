/*
 * Tests the SKY platform classes against a scripted BMC, checking both what they return and which
 * commands they run. The fixture points all paths into a temporary directory, replaces the waits
 * with recorders or no-ops, and gives each test a runner that maps an expected command line to an
 * answer. Tests script the answers first, call the platform, then compare the printed text, the
 * log and the recorded commands. Several settings are global to the process, so TearDown has to
 * put them back.
 */
#include "util/hal/platform_sky.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/hardware_info.h"
#include "util/hal/platform_apis.h"
#include "util/hal/product_model.h"
#include "util/hal/product_models.h"
#include "util/hal/product_functions.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/testing/bmc_runner.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using util::ipmiutils::testing::LocalLine;

const std::string kUser = "hpmUser12345678";
// Searched for in the log and in the recorded command lines, so it must be a text that could not
// turn up there by chance.
const std::string kPassword = "S3cr3t!Pa55w0rd";

// Holds the scripted runner, the temporary tree and the saved global settings. Its helpers build
// the exact command lines that the code is expected to run, so a change in command syntax is
// mostly made here.
class SkyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    // Sends the log to standard error, where Run captures it; without the flag, the checks on log
    // text would have nothing to read.
    goflag::CommandLine().Set("logtostderr", "true", &err);
    saved_paths_ = util::utils::Paths();
    util::utils::Paths().root_dir = dir_.Path("root");
    util::utils::Paths().database_dir = dir_.Path("root/home/tarvex/data/pellix");
    fs::create_directories(util::utils::Paths().database_dir);
    fs::create_directories(dir_.Path("files"));
    util::ipmiutils::CommandFileDir() = dir_.Path("files");
    // Retry pauses are recorded instead of slept, which keeps the tests fast and lets them compare
    // the exact waits.
    util::utils::SetRetrySleeperForTest([this](std::chrono::milliseconds d) { waits_.push_back(d); });
    saved_wait_ = util::ipmiutils::BmcWait();
    util::ipmiutils::BmcWait() = [](std::chrono::seconds) {};
  }
  void TearDown() override {
    util::ipmiutils::BmcWait() = saved_wait_;
    // The installed sleeper holds a pointer to this fixture, so it must be removed before the
    // fixture is destroyed.
    util::utils::SetRetrySleeperForTest(nullptr);
    util::ipmiutils::CommandFileDir().clear();
    util::utils::Paths() = saved_paths_;
    // Undoes the mock product that UpgradeOfAllFirmware sets, so that a later test does not run as
    // that product.
    SetMockProductModelIdForTest(-1);
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  // An image file under the board's directory of a firmware type.
  std::string Image(const std::string& board, const std::string& type, const std::string& name) {
    // The path must match what the upgrade searches: the fixture's root, the third-party
    // directory, "advantech" and the board's model directory. For MIC-8320 and bmc it ends in
    // "advantech/MIC-8320/bmc".
    std::string d = dir_.Path("root/home/tarvex/bin/third-party/advantech/" + board + "/" + type);
    fs::create_directories(d);
    std::ofstream(d + "/" + name) << "x";
    return d + "/" + name;
  }
  // The dynamic session on a channel whose BMC has ip.
  void Session(int channel, const std::string& ip, bool reachable) {
    // Scripts a session in the order it is opened: the channel's address, the temporary
    // credential, then a remote power status as reachability check. Passing false for reachable
    // gives that last command exit status 1, which makes the session fail.
    r_.Answer(LocalLine("lan print " + std::to_string(channel)), "IP Address : " + ip + "\n");
    util::ipmiutils::testing::AnswerDynamicCredential(r_, kUser, kPassword);
    r_.Answer(Remote(ip, "power status"), "Chassis Power is on", reachable ? 0 : 1);
  }
  static std::string Remote(const std::string& ip, const std::string& words) {
    // FILE stands in for the name of the password file, so expected lines can be written without
    // knowing it.
    return LocalLine("-I lanplus -H " + ip + " -N 5 -U " + kUser + " -f FILE " + words);
  }
  static std::string Upload(const std::string& ip, const std::string& image) {
    // The upload feeds "yes" to ipmitool, so the expected line begins with the pipe and not with
    // sudo.
    return "pipe echo yes | sudo /usr/bin/ipmitool -I lanplus -H " + ip + " -N 5 -U " + kUser + " -f FILE hpm upgrade " +
           image;
  }
  // Standard output and the log of f.
  template <class F>
  std::pair<std::string, std::string> Run(F f) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // f has to return normally: an exception leaving it would skip the calls below and leave both
    // captures running. A test that expects a throw therefore catches it inside f.
    f();
    std::string log = ::testing::internal::GetCapturedStderr();
    return {::testing::internal::GetCapturedStdout(), log};
  }
  // The printed lines of f.
  template <class F>
  std::string Printed(F f) {
    return Run(f).first;
  }
  // Lists what remains in the command-file directory. An empty result shows that password files
  // are gone after the run, also after a failed one.
  Strings Left() {
    Strings out;
    for (const auto& e : fs::directory_iterator(dir_.Path("files"))) out.push_back(e.path().filename());
    return out;
  }

  ::tarvex::testing::ScopedTempDir dir_{"skytest"};
  util::utils::NodePaths saved_paths_;
  std::function<void(std::chrono::seconds)> saved_wait_;
  // Filled by the sleeper from SetUp, in call order, so a test can check the number of waits as
  // well as their lengths.
  std::vector<std::chrono::milliseconds> waits_;
  util::ipmiutils::testing::BmcRunner r_;
};

// Checks that the factory maps each model name to its own class, and that the identity getters
// read the right record and field.
TEST_F(SkyTest, FactoryAndIdentity) {
  EXPECT_TRUE(dynamic_cast<PlatformSky9232D3*>(getPlatformInterface("Sky9232D3").get()));
  EXPECT_TRUE(dynamic_cast<PlatformSky9240Cra*>(getPlatformInterface("Sky9240Cra").get()));
  r_.Answer(LocalLine("fru print 5"),
            "Chassis Type : Rack Mount Chassis\nChassis Serial : CH-55\nProduct Manufacturer : Advantech\n"
            "Product Serial : TX-CHASSIS-1\n");
  // The chassis serial "wrong" in record 0 would surface if GetChassisSerial read the node's
  // record instead of record 5.
  r_.Answer(LocalLine("fru print 0"), "Product Serial : TX-NODE-3\nChassis Serial : wrong\n");
  for (PlatformSky* p : std::initializer_list<PlatformSky*>{new PlatformSky9232D3, new PlatformSky9240Cra}) {
    // Takes over the raw pointer made in the list, so each object is freed at the end of its turn.
    std::unique_ptr<PlatformSky> own(p);
    EXPECT_EQ(p->GetChassisSerial(), "CH-55");
    EXPECT_EQ(p->GetChassisVendor(), "Advantech");
    EXPECT_EQ(p->GetTarvexChassisSerial(), "TX-CHASSIS-1");
    EXPECT_EQ(p->GetTarvexNodeSerial(), "TX-NODE-3");
  }
}

// Covers the four known addresses, one beyond them, and a reply without an address line. The last
// is reported as 0x00, so it takes the same unknown-address path as 0x8a and gives slot 1.
TEST_F(SkyTest, NodeSlotFromTheIpmb0Address) {
  struct Case {
    std::string output, slot, logged;
  } cases[] = {
      {"IPMB-0 Address : 0x82\n", "1", ""},
      {"IPMB-0 Address : 0x84\n", "2", ""},
      {"IPMB-0 Address : 0x86\n", "3", ""},
      {"IPMB-0 Address : 0x88\n", "4", ""},
      {"IPMB-0 Address : 0x8a\n", "1", "Unknown IPMB-0 address: 0x8a"},
      {"Site Number : 2\n", "1", "Unknown IPMB-0 address: 0x00"},
  };
  for (const auto& c : cases) {
    r_.Answer(LocalLine("picmg addrinfo"), c.output);
    std::string slot;
    std::string log = Run([&] { slot = PlatformSky9240Cra().GetNodeSlot(); }).second;
    EXPECT_EQ(slot, c.slot) << c.output;
    // A known address must also keep the log free of the warning; checking the slot alone would
    // miss that for 0x82, since its slot equals the fallback.
    if (!c.logged.empty()) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Unknown IPMB-0"), std::string::npos) << log;
    }
  }
}

// Three power rows yield two supplies, since the input row of PSU1 is not counted. PSU1 comes
// first although the reply lists PSU2 first, and its "cr" status reads as NOK while its 0 Watts
// are kept.
TEST_F(SkyTest, PowerSuppliesAndFans) {
  r_.Answer(LocalLine("sdr entity 10"),
            "PSU2_OUT-POWER   | 51h | ok  | 10.2 | 310 Watts\n"
            "PSU1_OUT-POWER   | 50h | cr  | 10.1 | 0 Watts\n"
            "PSU1_IN-POWER    | 52h | ok  | 10.1 | 330 Watts\n");
  // One reply serves both boards: FAN4_2 belongs to the first board's slot list and FAN_CD2_1 to
  // the second's. Each board must pick up its own names and ignore the rest.
  r_.Answer(LocalLine("sdr entity 29"),
            "FAN4_2-SPEED     | 60h | ok  | 29.8 | 5400 RPM\n"
            "FAN_CD2_1-SPEED  | 61h | ok  | 29.7 | 6100 RPM\n"
            "FAN1_1-SPEED     | 62h | nc  | 29.1 | 900 RPM\n");
  for (PlatformSky* p : std::initializer_list<PlatformSky*>{new PlatformSky9232D3, new PlatformSky9240Cra}) {
    std::unique_ptr<PlatformSky> own(p);
    auto psu = p->GetPsuInfo();
    ASSERT_TRUE(psu);
    EXPECT_EQ(psu->NumOfPsu, 2u);
    ASSERT_EQ(psu->PsuList.size(), 2u);
    EXPECT_EQ(psu->PsuList[0].Slot, "PSU1");
    EXPECT_EQ(psu->PsuList[0].State, "NOK");
    EXPECT_EQ(psu->PsuList[0].Watts, "0 Watts");
    EXPECT_EQ(psu->PsuList[1].State, "OK");
    EXPECT_EQ(psu->PsuList[1].Watts, "310 Watts");
  }
  struct Case {
    std::unique_ptr<PlatformSky> p;
    Strings slots;
    size_t matched;
    std::string rpm, state;
  };
  // The matched index points into the eight slots: FAN4_2 is at 7 on Sky9232D3, and FAN_CD2_1 is
  // at 6 on Sky9240Cra.
  Case cases[2];
  cases[0] = {std::make_unique<PlatformSky9232D3>(),
              {"FAN1_1", "FAN1_2", "FAN2_1", "FAN2_2", "FAN3_1", "FAN3_2", "FAN4_1", "FAN4_2"}, 7, "5400 RPM", "OK"};
  cases[1] = {std::make_unique<PlatformSky9240Cra>(),
              {"FAN_AB1_1", "FAN_AB1_2", "FAN_AB2_1", "FAN_AB2_2", "FAN_CD1_1", "FAN_CD1_2", "FAN_CD2_1", "FAN_CD2_2"},
              6, "6100 RPM", "OK"};
  for (const auto& c : cases) {
    auto fans = c.p->GetFanInfo();
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->NumOfFan, 8u);
    Strings slots;
    for (const auto& f : fans->FanList) slots.push_back(f.Slot);
    EXPECT_EQ(slots, c.slots);
    ASSERT_EQ(fans->FanList.size(), 8u);
    EXPECT_EQ(fans->FanList[c.matched].Rpm, c.rpm);
    EXPECT_EQ(fans->FanList[c.matched].State, c.state);
    for (size_t i = 0; i < 8; ++i) {
      // FAN1_1 is left out because the reply has a reading for it too; each remaining slot must be
      // listed with an empty speed.
      if (i == c.matched || slots[i] == "FAN1_1") continue;
      EXPECT_EQ(fans->FanList[i].Rpm, "") << slots[i];
    }
  }
  // The first Sky9232D3 fan reads "nc": NOK with its reading.
  auto fans = PlatformSky9232D3().GetFanInfo();
  EXPECT_EQ(fans->FanList[0].State, "NOK");
  EXPECT_EQ(fans->FanList[0].Rpm, "900 RPM");
}

TEST_F(SkyTest, DiskPower) {
  const std::string set = LocalLine("raw 0x2e 0xb3 0x39 0x28 0x00 0x00 ");
  r_.Answer(set + "0x0c 0x01", "");
  // Exit status 1 makes the request for slot 5 fail, so the success message for "off" must not
  // appear in the log.
  r_.Answer(set + "0x05 0x00", "", 1);
  std::string log = Run([&] {
                      PlatformSky9232D3().ControlDiskPower("12", true);
                      PlatformSky9232D3().ControlDiskPower("5", false);
                      PlatformSky9232D3().ControlDiskPower("A1", true);
                    }).second;
  EXPECT_EQ(r_.lines(), (Strings{set + "0x0c 0x01", set + "0x05 0x00"})) << "no request for a slot that is no number";
  EXPECT_NE(log.find("Successfuly power on disk slot 12"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfuly power off"), std::string::npos) << log;

  // Slot "3" is sent as 0x03. The replies below vary just in their word count and last word, which
  // is where the state is read from.
  const std::string get = LocalLine("raw 0x2e 0xb4 0x39 0x28 0x00 0x00 0x03");
  struct Case {
    std::string reply;
    int status;
    std::string answer;
  } cases[] = {
      {" 39 28 00 01\n", 0, "Disk Power is On"},
      {"39 28 00 00", 0, "Disk Power is Off"},
      {"39 28 00 02", 0, "Disk Power is Unknown"},
      {"39 28 00", 0, ""},
      {"39 28 00 01 00", 0, ""},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    r_.Answer(get, c.reply, c.status);
    std::string answer;
    log = Run([&] { answer = PlatformSky9240Cra().GetDiskPowerStatus("3"); }).second;
    EXPECT_EQ(answer, c.answer) << c.reply;
    // An empty answer has two causes: a reply with the wrong number of words, which logs the
    // format message, and a failed command, which must not log it.
    bool badFormat = c.status == 0 && c.answer.empty();
    EXPECT_EQ(log.find("The format of IPMI raw command output is not corret.") != std::string::npos, badFormat) << log;
  }
}

// Channel 2 gets the fixed settings; the host side is the last USB
// interface on usb@1 with the BMC's address plus one.
TEST_F(SkyTest, VirtualIpmiLink) {
  const std::string lshw = "sudo timeout=300 /usr/sbin/lshw -class network -disable storage -disable disk -disable bus";
  struct Case {
    std::string bmc;
    int ifconfigStatus, pingStatus;
    std::string host, error;
  } cases[] = {
      {"192.168.2.1", 0, 0, "192.168.2.2", ""},
      {"10.0.0.255", 0, 0, "10.0.0.0", ""},
      {"192.168.2.1", 1, 0, "192.168.2.2",
       "Failed to assign 192.168.2.2 to the virtual IPMI NIC usb2 and bring up the interface\n"},
      {"192.168.2.1", 0, 1, "192.168.2.2",
       "Unable to ping IPMI channel 2 IP 192.168.2.1 from virtual IPMI NIC usb2 IP 192.168.2.2\n"},
  };
  for (const auto& c : cases) {
    // A runner for each case keeps the recorded lines apart, so the first five lines checked below
    // belong to this case alone.
    util::ipmiutils::testing::BmcRunner r;
    for (const char* set : {"ipsrc static", "ipaddr 192.168.2.1", "netmask 255.255.255.0", "defgw ipaddr 0.0.0.0"})
      r.Answer(LocalLine(std::string("lan set 2 ") + set), "");
    r.Answer(LocalLine("lan print 2"), "IP Address : " + c.bmc + "\nSubnet Mask : 255.255.255.0\n");
    // Three interfaces test the choice: usb0 and usb2 sit on usb@1 and the later one, usb2, must
    // win. usb1 comes last in the listing but sits on usb@2, so it must be passed over.
    r.Answer(lshw,
             "  *-network:0\n       description: Ethernet interface\n       bus info: usb@1:1\n"
             "       logical name: usb0\n"
             "  *-network:1\n       description: Ethernet interface\n       bus info: usb@1:2\n"
             "       logical name: usb2\n"
             "  *-network:2\n       description: Ethernet interface\n       bus info: usb@2:1\n"
             "       logical name: usb1\n");
    for (const char* n : {"usb0", "usb1", "usb2"})
      r.Answer(std::string("/bin/readlink -f /sys/class/net/") + n,
               std::string("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/net/") + n);
    r.Answer("sudo ifconfig usb2 " + c.host + " netmask 255.255.255.0 up", "", c.ifconfigStatus);
    r.Answer("timeout=5 ping -q -c 2 " + c.bmc, "", c.pingStatus);
    Error err;
    Run([&] { err = configueVirtualIpmiNic2(2); });
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.bmc;
    Strings lines = r.lines();
    ASSERT_GE(lines.size(), 5u);
    // Fixes the order: the four settings are written to the BMC before its configuration is read
    // back.
    EXPECT_EQ(Strings(lines.begin(), lines.begin() + 5),
              (Strings{LocalLine("lan set 2 ipsrc static"), LocalLine("lan set 2 ipaddr 192.168.2.1"),
                       LocalLine("lan set 2 netmask 255.255.255.0"), LocalLine("lan set 2 defgw ipaddr 0.0.0.0"),
                       LocalLine("lan print 2")}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sudo ifconfig usb2 " + c.host + " netmask 255.255.255.0 up"),
              lines.end());
    bool pinged = std::find(lines.begin(), lines.end(), "timeout=5 ping -q -c 2 " + c.bmc) != lines.end();
    // The ping may run just when the host address was assigned; after a failed ifconfig it would
    // test nothing.
    EXPECT_EQ(pinged, c.ifconfigStatus == 0) << c.bmc;
  }
}

// Walks the image search from no directory, through a directory without an image, to several
// candidates. The printed line is the same in the first two situations, but the first returns an
// error and the second does not.
TEST_F(SkyTest, ImageChoice) {
  std::string out = Printed([] { EXPECT_TRUE(PlatformSky9232D3().UpgradePlatformFirmware("fpga")); });
  EXPECT_EQ(out, "No firmware available for fpga upgrade.\n");
  Image("MIC-8320", "fpga", "notes.txt");
  out = Printed([] { EXPECT_FALSE(PlatformSky9232D3().UpgradePlatformFirmware("fpga")); });
  EXPECT_EQ(out, "No firmware available for fpga upgrade.\n");
  Image("MIC-8320", "fpga", "zz.img");
  // "b.img.sig" is the expected pick over "c.img" and "zz.img": the first name in order wins, not
  // the first one created, and ".img" need not stand at the end of the name.
  const std::string first = Image("MIC-8320", "fpga", "b.img.sig");
  Image("MIC-8320", "fpga", "c.img");
  // Not newer: reported up to date, nothing else runs.
  r_.Answer(LocalLine("hpm check " + first), "|   2|FPGA | 0.05 | 0.04 | --- |\n");
  out = Printed([] { EXPECT_FALSE(PlatformSky9232D3().UpgradePlatformFirmware("fpga")); });
  EXPECT_EQ(out, "fpga version is up-to-date, skip upgrade.\n");
  // An image that is not newer must lead to a single command, the check itself, with no session
  // opened.
  EXPECT_EQ(r_.lines(), Strings{LocalLine("hpm check " + first)});
  // The other board looks under its own directory.
  out = Printed([] { EXPECT_TRUE(PlatformSky9240Cra().UpgradePlatformFirmware("fpga")); });
  EXPECT_EQ(out, "No firmware available for fpga upgrade.\n");
}

TEST_F(SkyTest, UpgradeRetriesTheCheck) {
  const std::string image = Image("MIC-8312", "bios", "bios_v7.img");
  // The ^ in the first column marks the image as one to install. There is no * beside it, so no
  // power cycle follows.
  r_.Answer(LocalLine("hpm check " + image), "|  ^3|BIOS | 6 | 5 | - |\n");
  Session(1, "10.9.8.7", true);
  r_.Answer(Upload("10.9.8.7", image), "Firmware upgrade procedure successful");
  r_.Answer(LocalLine("hpm activate"), "Activated");
  // Answer sets the first reply and the AnswerNext calls queue the following ones, so the check
  // fails twice and succeeds on the third try.
  r_.Answer(LocalLine("hpm check"), "busy", 1);
  r_.AnswerNext(LocalLine("hpm check"), "busy", 1);
  r_.AnswerNext(LocalLine("hpm check"), "|   3|BIOS | 6 | 5 | - |");
  auto [out, log] = Run([] { EXPECT_FALSE(PlatformSky9240Cra().UpgradePlatformFirmware("bios")); });
  EXPECT_EQ(out,
            "bios firmware is available for upgrade.\n"
            "bios upgrade started...\n"
            "Firmware upgrade procedure successful\n"
            "bios upgrade completed.\n"
            "bios activate started...\n"
            "Activated\n"
            "bios activate completed.\n"
            "|   3|BIOS | 6 | 5 | - |\n");
  // One wait of 2 seconds precedes the first check, and one of 5 seconds follows each of the two
  // failures.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(5),
                                                            std::chrono::seconds(5)}));
  EXPECT_NE(log.find("Firmware version check failed and retry 1"), std::string::npos) << log;
  EXPECT_NE(log.find("Firmware version check failed and retry 2"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  // The password may reach ipmitool through its file but must not stand in a command line; the
  // next loop confirms that the files do hold it.
  for (const auto& l : r_.lines()) EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
  for (const auto& f : r_.password_files()) EXPECT_EQ(f.content, kPassword);
  EXPECT_EQ(r_.password_files().size(), 2u) << "reachability check and upload";
  EXPECT_TRUE(Left().empty());
}

// Uses one image for three failures in turn: no session on either channel, a failed upload, and a
// version check that does not recover. Answers stay in force between the parts unless they are
// replaced, so each part changes just what it needs.
TEST_F(SkyTest, UpgradeFailures) {
  const std::string image = Image("MIC-8312", "bios", "bios_v7.img");
  r_.Answer(LocalLine("hpm check " + image), "|  ^3|BIOS | 6 | 5 | - |\n");
  // Channel 1 does not answer, nor does the virtual link's channel 2.
  Session(1, "10.9.8.7", false);
  // The commands that set up the link get no answers here. The upgrade ignores the link's result,
  // so the second session attempt is what has to fail.
  r_.Answer(LocalLine("lan print 2"), "IP Address : 192.168.2.1\n");
  r_.Answer(Remote("192.168.2.1", "power status"), "", 1);
  Error err;
  auto [out, log] = Run([&] { err = PlatformSky9240Cra().UpgradePlatformFirmware("bios"); });
  EXPECT_EQ(err.Message(), "Unable to use IPMI Channel 2 IP 192.168.2.1 dynamic seesion for firmware upgrade.\n");
  EXPECT_EQ(out,
            "bios firmware is available for upgrade.\n"
            "Unable to use IPMI Channel 1 IP 10.9.8.7 dynamic seesion for firmware upgrade.\n"
            " Use IPMI virtual channel 2 instead.\n"
            "Unable to use IPMI Channel 2 IP 192.168.2.1 dynamic seesion for firmware upgrade.\n"
            " Abort firmware upgrade.\n");
  EXPECT_NE(log.find("Create dynamic remote IPMI channel 1 failed with error:"), std::string::npos) << log;
  // The virtual link was set up between the two attempts.
  auto at = [&](const std::string& l) { return std::find(r_.lines().begin(), r_.lines().end(), l) - r_.lines().begin(); };
  // The helper gives the position of a line's first run, or the list's length if it did not run,
  // so a missing left-hand command fails the comparison.
  EXPECT_LT(at(Remote("10.9.8.7", "power status")), at(LocalLine("lan set 2 ipsrc static")));
  EXPECT_LT(at(LocalLine("lan set 2 ipsrc static")), at(Remote("192.168.2.1", "power status")));
  EXPECT_TRUE(Left().empty());

  // Channel 2 answers; the upload fails.
  r_.Answer(Remote("192.168.2.1", "power status"), "Chassis Power is on");
  // Channel 1 is still unreachable from the first part, so this upload goes to the address of
  // channel 2.
  r_.Answer(Upload("192.168.2.1", image), "Upload aborted", 1);
  std::tie(out, log) = Run([&] { err = PlatformSky9240Cra().UpgradePlatformFirmware("bios"); });
  EXPECT_TRUE(err);
  EXPECT_NE(out.find("bios upgrade started...\nUpload aborted\n"), std::string::npos) << out;
  EXPECT_NE(log.find("Failed to upgrade bios to " + image + " with error:"), std::string::npos) << log;
  EXPECT_EQ(out.find("upgrade completed"), std::string::npos) << out;

  // The check fails three times.
  r_.Answer(Upload("192.168.2.1", image), "ok");
  r_.Answer(LocalLine("hpm activate"), "Activated");
  r_.Answer(LocalLine("hpm check"), "busy", 1);
  // Drops the waits recorded so far, so that the count below covers this run alone.
  waits_.clear();
  std::tie(out, log) = Run([&] { err = PlatformSky9240Cra().UpgradePlatformFirmware("bios"); });
  EXPECT_TRUE(err);
  EXPECT_NE(log.find("Failed to check firmware with error:"), std::string::npos) << log;
  // The 2 second wait plus two of 5 seconds; the third failure returns without waiting again.
  EXPECT_EQ(waits_.size(), 3u);
}

// A failed activation after a BMC image: Sky9232D3 goes on, Sky9240Cra
// stops; any other image stops on both.
TEST_F(SkyTest, ActivationFailure) {
  struct Case {
    bool d3;
    std::string type;
    bool fails;
  } cases[] = {{true, "bmc", false}, {false, "bmc", true}, {true, "bios", true}};
  for (const auto& c : cases) {
    util::ipmiutils::testing::BmcRunner r;
    const std::string board = c.d3 ? "MIC-8320" : "MIC-8312";
    const std::string image = Image(board, c.type, "fw.img");
    // The same row serves all cases: its ^ makes the image an upgrade, while the exception for
    // activation depends on the type name passed in.
    r.Answer(LocalLine("hpm check " + image), "|  ^1|BMC | 2 | 1 | - |\n");
    // Scripted by hand because the Session helper writes to the fixture's runner, not to the one
    // made for this case.
    r.Answer(LocalLine("lan print 1"), "IP Address : 10.9.8.7\n");
    util::ipmiutils::testing::AnswerDynamicCredential(r, kUser, kPassword);
    r.Answer(Remote("10.9.8.7", "power status"), "on");
    r.Answer(Upload("10.9.8.7", image), "uploaded");
    r.Answer(LocalLine("hpm activate"), "activation failed", 1);
    r.Answer(LocalLine("hpm check"), "checked");
    std::unique_ptr<PlatformSky> p;
    if (c.d3) {
      p = std::make_unique<PlatformSky9232D3>();
    } else {
      p = std::make_unique<PlatformSky9240Cra>();
    }
    Error err;
    std::string out = Printed([&] { err = p->UpgradePlatformFirmware(c.type); });
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.type << " " << board;
    EXPECT_EQ(out.find(c.type + " activate completed.\n") != std::string::npos, !c.fails) << out;
    // Reaching the version check is what separates an ignored activation failure from one that
    // stops the upgrade.
    EXPECT_EQ(out.find("checked\n") != std::string::npos, !c.fails) << out;
  }
}

TEST_F(SkyTest, ColdResetEndsInAPowerCycle) {
  const std::string image = Image("MIC-8320", "cpld", "cpld.img");
  // The * in the first column, missing from the other tests' rows, is what asks for the cold
  // reset.
  r_.Answer(LocalLine("hpm check " + image), "|*^ 4|CPLD | 2 | 1 | - |\n");
  Session(1, "10.9.8.7", true);
  r_.Answer(Upload("10.9.8.7", image), "uploaded");
  r_.Answer(LocalLine("hpm activate"), "activated");
  r_.Answer(LocalLine("hpm check"), "checked");
  r_.Answer(LocalLine("power cycle"), "Chassis Power Control: Cycle");
  std::string out = Printed([] {
    // In the test the power cycle ends in a FatalError instead of a return. It is caught inside
    // the lambda, so that the captured output can still be read.
    EXPECT_THROW(PlatformSky9232D3().UpgradePlatformFirmware("cpld"), util::utils::FatalError);
  });
  EXPECT_NE(out.find("checked\nPower cycle the node.\n"), std::string::npos) << out;
  // The power cycle must be the very last command, after the version check.
  EXPECT_EQ(r_.lines().back(), LocalLine("power cycle"));
}

// Every type's image is up to date except the first BMC pass; cpld only
// in slot 1.
TEST_F(SkyTest, UpgradeOfAllFirmware) {
  // The walk calls the util::hal functions, which choose the platform by product model, so the
  // object created below is not enough. The assertion after this line confirms that the mock took
  // effect.
  SetMockProductModelIdForTest(311);  // a Sky9232D3 node
  ASSERT_EQ(CurrentChassisModel(), "Sky9232D3");
  for (const char* t : {"bootloader", "bmc", "fpga", "bios", "cpld"})
    r_.Answer(LocalLine("hpm check " + Image("MIC-8320", t, std::string(t) + ".img")), "|   1|BL | 1 | 1 | - |\n");
  const std::string bmc = LocalLine("hpm check " + dir_.Path("root/home/tarvex/bin/third-party/advantech/MIC-8320/bmc/bmc.img"));
  struct Case {
    std::string address;
    std::string printed;
  } cases[] = {
      {"0x84",
       "bootloader version is up-to-date, skip upgrade.\n"
       "bmc firmware is available for upgrade.\n"
       "bmc upgrade started...\nuploaded\nbmc upgrade completed.\nbmc activate started...\nactivated\n"
       "bmc activate completed.\nchecked\n"
       "bmc version is up-to-date, skip upgrade.\n"
       "fpga version is up-to-date, skip upgrade.\n"
       "bios version is up-to-date, skip upgrade.\n"
       "cpld can only be upgraded through Node A, skip firmware upgrade\n"},
      {"0x82",
       "bootloader version is up-to-date, skip upgrade.\n"
       "bmc firmware is available for upgrade.\n"
       "bmc upgrade started...\nuploaded\nbmc upgrade completed.\nbmc activate started...\nactivated\n"
       "bmc activate completed.\nchecked\n"
       "bmc version is up-to-date, skip upgrade.\n"
       "fpga version is up-to-date, skip upgrade.\n"
       "bios version is up-to-date, skip upgrade.\n"
       "cpld version is up-to-date, skip upgrade.\n"
       "cpld version is up-to-date, skip upgrade.\n"},
  };
  // The two cases differ just in the slot: 0x84 is slot 2 and skips cpld, while 0x82 is slot 1 and
  // checks it twice, once per partition.
  for (const auto& c : cases) {
    r_.Answer(LocalLine("picmg addrinfo"), "IPMB-0 Address : " + c.address + "\n");
    // The first bmc pass sees a newer image and installs it; the queued second reply reports equal
    // versions, so the second pass is skipped.
    r_.Answer(bmc, "|  ^1|BMC | 2 | 1 | - |\n");
    r_.AnswerNext(bmc, "|   1|BMC | 2 | 2 | - |\n");
    Session(1, "10.9.8.7", true);
    r_.Answer(Upload("10.9.8.7", dir_.Path("root/home/tarvex/bin/third-party/advantech/MIC-8320/bmc/bmc.img")),
              "uploaded");
    r_.Answer(LocalLine("hpm activate"), "activated");
    r_.Answer(LocalLine("hpm check"), "checked");
    Error err;
    std::string out = Printed([&] { err = PlatformSky9232D3().UpgradeAllPlatformFirmware(); });
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(out, c.printed) << c.address;
  }
  // A failing type ends the walk.
  r_.Answer(LocalLine("hpm check " + dir_.Path("root/home/tarvex/bin/third-party/advantech/MIC-8320/fpga/fpga.img")),
            "|  ^2|FPGA | 2 | 1 | - |\n");
  // With bmc now up to date, the walk gets as far as fpga. There channel 1 does not respond and
  // channel 2 has no address, which leaves the two spaces in the expected message.
  r_.Answer(bmc, "|   1|BMC | 2 | 2 | - |\n");
  r_.Answer(Remote("10.9.8.7", "power status"), "", 1);
  r_.Answer(LocalLine("lan print 2"), "IP Address : \n");
  Error err;
  std::string log = Run([&] { err = PlatformSky9232D3().UpgradeAllPlatformFirmware(); }).second;
  EXPECT_TRUE(err);
  EXPECT_NE(log.find("Upgrade firmware fpga failed with error: Unable to use IPMI Channel 2 IP  dynamic"),
            std::string::npos)
      << log;
  // bios comes after fpga in the walk, so its check must not be the last command run.
  EXPECT_EQ(r_.lines().back().find("hpm check " + dir_.Path("root/home/tarvex/bin/third-party/advantech/MIC-8320/bios")),
            std::string::npos);
}

TEST_F(SkyTest, LocatorLed) {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  const std::string sgpioOn = "sudo /usr/sbin/sgpio -d sdc -s locate";
  // Slot 3 is a hard disk and slot 4 exists just among the solid-state disks, so a request for
  // slot 4 must be refused as invalid.
  std::ofstream(path) << R"({"locationMap":{"HddDisk":{"slotMap":{"3":{"Path":"/dev/sdc","Serial":"Z1"}}},)"
                         R"("SsdDisk":{"slotMap":{"4":{"Path":"/dev/sdd"}}}}})";
  r_.Answer(sgpioOn, "");
  std::string log = Run([] {
                      PlatformSky9232D3().ControlDiskLocatorLed("3", true);
                      PlatformSky9232D3().ControlDiskLocatorLed("4", true);
                    }).second;
  // One command in total: slot 4 runs nothing, and Sky9232D3 uses SGPIO without first asking lshw
  // for the HBA.
  EXPECT_EQ(r_.lines(), Strings{sgpioOn});
  EXPECT_NE(log.find("Slot number is invalid"), std::string::npos) << log;
  // Sky9240Cra: SGPIO on an AHCI-only node, else the HBA's tool.
  const std::string lshw = "sudo timeout=300 /usr/sbin/lshw -class storage -disable network -disable disk -disable bus";
  r_.Answer(lshw,
            "  *-sata\n       description: SATA controller\n       product: 6-Port SATA AHCI Controller\n"
            "       vendor: Intel Corporation\n       version: 05\n       bus info: ide@0\n"
            "       configuration: driver=ahci latency=0\n");
  // Clears the recorded lines but not the answers, so the commands scripted above still work for
  // the next call.
  r_.Clear();
  PlatformSky9240Cra().ControlDiskLocatorLed("3", true);
  EXPECT_EQ(r_.lines(), (Strings{lshw, sgpioOn}));
  // A failed lshw leaves no AHCI model to find, so Sky9240Cra must not use SGPIO. The check is
  // limited to that and does not fix which other command runs.
  r_.Answer(lshw, "", 1);
  r_.Clear();
  PlatformSky9240Cra().ControlDiskLocatorLed("3", true);
  EXPECT_EQ(std::count(r_.lines().begin(), r_.lines().end(), sgpioOn), 0);
  // A file without the category does nothing and logs nothing about slots.
  std::ofstream(path) << R"({"locationMap":{"SsdDisk":{"slotMap":{"3":{"Path":"/dev/sdc"}}}}})";
  r_.Clear();
  log = Run([] { PlatformSky9232D3().ControlDiskLocatorLed("3", true); }).second;
  EXPECT_TRUE(r_.lines().empty());
  EXPECT_EQ(log.find("Slot number is invalid"), std::string::npos) << log;
}

// hardware.json of a SKY node from its catalogue row: chassis facts from
// the row, serials and slot from the BMC, the channel from the baseboard.
TEST_F(SkyTest, HardwareJsonOfACatalogueRow) {
  // The catalogue state is reset before and after, so that this test reads the product file
  // written below and later tests do not inherit it.
  ResetProductModelDBForTest();
  std::ofstream(util::utils::Paths().database_dir + "/product_model.json") << R"({"productModelId": 311})";
  r_.Answer("sudo /usr/sbin/dmidecode -t 11", "");
  r_.Answer("sudo /usr/sbin/dmidecode -t baseboard",
            "Base Board Information\n\tManufacturer: Advantech\n\tProduct Name: MIC-8320\n"
            "\tSerial Number: BB-0042\n\n");
  // Every serial in the replies is different, so a value copied from the wrong record or from the
  // baseboard shows up in the checks below.
  r_.Answer(LocalLine("fru print 5"), "Chassis Serial : CH-55\nProduct Serial : TX-CHASSIS-1\n");
  r_.Answer(LocalLine("fru print 0"), "Product Serial : TX-NODE-3\n");
  r_.Answer(LocalLine("picmg addrinfo"), "IPMB-0 Address : 0x86\n");
  r_.Answer("sudo chown tarvex.tarvex " + util::utils::Paths().database_dir + "/hardware.json", "");
  CreateHardwareJsonFile();
  auto [h, err] = GetHardwareInfo();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(h.ChassisType, "Advantech");
  EXPECT_EQ(h.ChassisModel, "Sky9232D3");
  EXPECT_EQ(h.ChassisSerial, "CH-55");
  EXPECT_EQ(h.TarvexChassisSerial, "TX-CHASSIS-1");
  EXPECT_EQ(h.TarvexNodeSerial, "TX-NODE-3");
  EXPECT_EQ(h.NodeModel, "MIC-8320");
  // NodeSerial comes from the baseboard, whereas TarvexNodeSerial above comes from record 0 of the
  // BMC.
  EXPECT_EQ(h.NodeSerial, "BB-0042");
  EXPECT_EQ(h.MaxSlots, "4");
  // The scripted address 0x86 maps to slot 3.
  EXPECT_EQ(h.SlotNumber, "3");
  EXPECT_EQ(h.IpmiLanChannel, "1");
  EXPECT_EQ(h.ProductModel, GetProductModelName(311));
  ResetProductModelDBForTest();
}

}  // namespace
}  // namespace util::hal
