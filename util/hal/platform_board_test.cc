#include "util/hal/platform_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/goflag/goflag.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/platform_test_util.h"
#include "util/hal/product_functions.h"
#include "util/utils/yafuflash2_utils.h"
#include "util/utils/yafuflash_utils.h"
#include "util/netutils/testing/node_tree.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/utils/afulnx_utils.h"
#include "util/utils/disk_utils.h"
#include "util/utils/setup.h"
#include "util/utils/node_paths.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using platform_testing::Concat;
using platform_testing::Tool;

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    util::utils::Paths().database_dir = tree_.Root("pellix");
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
  }
  void TearDown() override { SetMockProductModelIdForTest(-1); }
  std::string ImageDir(const std::string& vendor, const std::string& type) {
    std::string d = tree_.Root("home/tarvex/bin/third-party/" + vendor + "/" + type);
    fs::create_directories(d);
    return d;
  }
  // Standard output of f.
  template <class F>
  std::string Printed(F f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<Strings> Raw() {
    std::vector<Strings> out;
    for (const auto& c : tree_.runner().calls())
      if (c.argv.size() > 1 && c.argv[0] == "/usr/bin/ipmitool" && c.argv[1] == "raw")
        out.emplace_back(c.argv.begin() + 2, c.argv.end());
    return out;
  }
  util::netutils::testing::NodeTree tree_;
};

TEST_F(BoardTest, K900G4SlotAndLed) {
  struct Case {
    std::string reply;
    const char* slot;
  } cases[] = {{" 02 ", "3"}, {"05", "1"}, {"00", "1"}};
  for (const auto& c : cases) {
    tree_.runner().Answer(Tool({"raw", "0x3E", "0x11", "0x00"}), c.reply);
    EXPECT_EQ(PlatformK900G4().GetNodeSlot(), c.slot) << c.reply;
  }
  tree_.runner().ClearCalls();
  PlatformK900G4().ControlDiskLocatorLed("7", true);
  EXPECT_TRUE(tree_.runner().calls().empty());
  tree_.runner().Answer({"/usr/sbin/setpci", "-s", "0000:ae:01.0", "A8.B=F8"}, "");
  PlatformK900G4().ControlDiskLocatorLed("3", false);
  ASSERT_EQ(tree_.runner().calls().size(), 1u);
  EXPECT_TRUE(tree_.runner().calls()[0].sudo);
  EXPECT_EQ(tree_.runner().calls()[0].argv, (Strings{"/usr/sbin/setpci", "-s", "0000:ae:01.0", "A8.B=F8"}));
}

TEST_F(BoardTest, FirmwareImagesAndVersions) {
  // GridD52T refuses cpld before listing anything.
  EXPECT_EQ(PlatformGridD52T().UpgradePlatformFirmware("cpld").Message(), "Unknown firmware type cpld");
  // K900G4 lists first: a missing directory is the listing's error.
  EXPECT_TRUE(PlatformK900G4().UpgradePlatformFirmware("nic"));
  // A directory without a matching image: the two lines, no error.
  ImageDir("inventec", "bios");
  std::string out = Printed([] { EXPECT_FALSE(PlatformK900G4().UpgradePlatformFirmware("bios")); });
  EXPECT_NE(out.find("Cannot find firmware image extension [.ima .BIN .jed] under"), std::string::npos) << out;
  EXPECT_NE(out.find("No firmware available for bios upgrade."), std::string::npos) << out;
  // Two images: the first by name; a BIOS version with blanks matches.
  std::ofstream(ImageDir("inventec", "bios") + "/1.23.BIN") << "x";
  std::ofstream(ImageDir("inventec", "bios") + "/9.99.BIN") << "x";
  EXPECT_EQ(FindFirmwareImage("inventec", "bios", {".ima", ".BIN", ".jed"}).first,
            ImageDir("inventec", "bios") + "/1.23.BIN");
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "bios"}, "BIOS Information\n\tVersion: 1.2 3\n");
  out = Printed([] { EXPECT_FALSE(PlatformK900G4().UpgradePlatformFirmware("bios")); });
  EXPECT_EQ(out, "bios version is up-to-date, skip upgrade.\n");
  // The CPLD version is the fourth and fifth fields.
  std::ofstream(ImageDir("inventec", "cpld") + "/0105.jed") << "x";
  tree_.runner().Answer(Tool({"raw", "0x2e", "0x03", "0xa9", "0x19", "0x00", "0x06", "0x01", "0x00"}), "xx yy zz 01 05");
  out = Printed([] { EXPECT_FALSE(PlatformK900G4().UpgradePlatformFirmware("cpld")); });
  EXPECT_EQ(out, "cpld version is up-to-date, skip upgrade.\n");
}

TEST_F(BoardTest, GridD52TNvmeLed) {
  fs::create_directories(tree_.Root("pellix"));
  std::ofstream(util::utils::GetDiskLocationJsonFilePath())
      << R"({"locationMap":{"NvmeSsdDisk":{"slotMap":{"N3":{"Path":"/dev/nvme3n1"}}},)"
         R"("SystemDisk":{"slotMap":{"N5":{"Path":"/dev/nvme5n1"}}}}})";
  const Strings dev = {"0x06", "0x52", "0x03", "0xC2"};
  auto cmd = [&](Strings tail) {
    Strings a = dev;
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  for (const Strings& t : {Strings{"0x00", "0x3C", "0x0F"}, Strings{"0x00", "0x42", "0x0d"}, Strings{"0x00", "0x42", "0x00"},
                           Strings{"0x00", "0x3C", "0x00"}})
    tree_.runner().Answer(Tool(Concat({"raw"}, cmd(t))), "");
  tree_.runner().Answer(Tool(Concat({"raw"}, cmd({"0x01", "0x42"}))), "05");
  PlatformGridD52T().ControlDiskLocatorLed("N3", true);
  std::vector<Strings> raw = Raw();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[2], cmd({"0x00", "0x42", "0x0d"}));
  // Off from 0x08: writes 0x00, reads 00 back and disables the LEDs.
  tree_.runner().ClearCalls();
  tree_.runner().Answer(Tool(Concat({"raw"}, cmd({"0x01", "0x42"}))), "08");
  PlatformGridD52T().ControlDiskLocatorLed("N3", false);
  raw = Raw();
  ASSERT_EQ(raw.size(), 4u);
  EXPECT_EQ(raw[2], cmd({"0x00", "0x42", "0x00"}));
  EXPECT_EQ(raw[3], cmd({"0x01", "0x42"}));
  // The 08 fixture answers the second read too, so no disable here; a
  // system disk's slot is not looked at.
  tree_.runner().ClearCalls();
  PlatformGridD52T().ControlDiskLocatorLed("N5", true);
  EXPECT_TRUE(Raw().empty());
}

// GridD52T BIOS: a version of the same six-character line is flashed as it
// is; another line goes through the boot options and the whole-ROM flash.
// Both end in the power cycle.
TEST_F(BoardTest, GridD52TBiosPaths) {
  auto savedWait = util::ipmiutils::BmcWait();
  util::ipmiutils::BmcWait() = [](std::chrono::seconds) {};
  const std::string afulnx = util::utils::kAfulnxPath;
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "bios"}, "BIOS Information\n\tVersion: 3A10.Q01\n\n");
  tree_.runner().Answer(Tool({"power", "cycle"}), "Chassis Power Control: Cycle");
  struct Case {
    std::string image, reply;
    std::vector<Strings> raw;  // the raw requests, in order
    Strings flash;             // the first flash's options
  } cases[] = {
      {"3A10.Q02", "", {}, {"/P", "/B", "/K", "/N", "/L", "/X"}},
      {"3B20.Q01", "01 05 a0 04 00 00 00",
       {{"0x00", "0x09", "0x05", "0x00", "0x00"}, {"0x00", "0x08", "0x03", "0x08"},
        {"0x00", "0x08", "0x05", "0xa0", "0x4", "0x00", "0x00", "0x00"}},
       {"/X", "/RLC:JE"}},
      {"3B20.Q01", "01 05 20 00 00 00 00",
       {{"0x00", "0x09", "0x05", "0x00", "0x00"}, {"0x00", "0x08", "0x03", "0x08"},
        {"0x00", "0x08", "0x05", "0xa0", "0x0", "0x00", "0x00", "0x00"}},
       {"/X", "/RLC:JE"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(ImageDir("quanta", "bios"));
    const std::string image = ImageDir("quanta", "bios") + "/" + c.image + ".BIN";
    std::ofstream(image) << "x";
    tree_.runner().Answer(Concat({afulnx, image}, c.flash), "flashed");
    tree_.runner().Answer({afulnx, image, "/ME", "/CLRCFG"}, "me cleared");
    for (const auto& r : c.raw) tree_.runner().Answer(Tool(Concat({"raw"}, r)), r.size() == 5 ? c.reply : "");
    tree_.runner().ClearCalls();
    std::string out = Printed([] {
      EXPECT_THROW(PlatformGridD52T().UpgradePlatformFirmware("bios"), util::utils::FatalError);
    });
    EXPECT_EQ(Raw(), c.raw) << c.image << " " << c.reply;
    std::vector<Strings> flashes;
    for (const auto& call : tree_.runner().calls())
      if (call.argv[0] == afulnx) flashes.push_back(call.argv);
    EXPECT_EQ(flashes, (std::vector<Strings>{Concat({afulnx, image}, c.flash), {afulnx, image, "/ME", "/CLRCFG"}}))
        << c.image;
    EXPECT_NE(out.find("bios upgrade started...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Power cycle the node after upgrade bios\nPower cycle the node.\n"), std::string::npos) << out;
    EXPECT_EQ(tree_.runner().CallLines().back(), "sudo timeout=60 /usr/bin/ipmitool power cycle");
  }
  util::ipmiutils::BmcWait() = savedWait;
}

// K900G4: the backplane CPLD is first; its power cycle ends the walk, so
// cpld, bios and bmc wait for the next run.
TEST_F(BoardTest, K900G4UpgradeOfAllStopsAtTheBackplanePowerCycle) {
  SetMockProductModelIdForTest(43);
  ASSERT_EQ(CurrentChassisModel(), "K900G4");
  auto savedWait = util::ipmiutils::BmcWait();
  util::ipmiutils::BmcWait() = [](std::chrono::seconds) {};
  std::vector<std::chrono::milliseconds> waits;
  util::utils::SetRetrySleeperForTest([&](std::chrono::milliseconds d) { waits.push_back(d); });
  const std::string image = ImageDir("inventec", "bpcpld") + "/0200.jed";
  std::ofstream(image) << "x";
  for (const char* t : {"cpld", "bios", "bmc"}) std::ofstream(ImageDir("inventec", t) + "/9999.ima") << "x";
  tree_.runner().Answer(Tool({"raw", "0x2e", "0x03", "0xa9", "0x19", "0x00", "0x06", "0x01", "0x01"}), "xx yy zz 01 05");
  tree_.runner().Answer({"/usr/sbin/modprobe", "-i", "usb-storage"}, "");
  tree_.runner().Answer({"/usr/sbin/modprobe", "-r", "uas"}, "");
  tree_.runner().Answer({"/usr/sbin/modprobe", "-r", "usb-storage"}, "");
  tree_.runner().Answer({util::utils::kYafuflashPath, "-cd", "-pc", "-fb", "-d", "0x80", image}, "flashed");
  tree_.runner().Answer(Tool({"power", "cycle"}), "");
  tree_.runner().ClearCalls();
  std::string out = Printed([] {
    EXPECT_THROW(PlatformK900G4().UpgradeAllPlatformFirmware(), util::utils::FatalError);
  });
  EXPECT_EQ(out,
            "bpcpld firmware is available for upgrade.\n"
            "bpcpld upgrade started...\n"
            "flashed\n"
            "bpcpld upgrade completed.\n"
            "Waiting 10 seconds after bpcpld upgrade...\n"
            "Power cycle the node after upgrading the bpcpld\n");
  EXPECT_EQ(tree_.runner().CallLines().back(), "sudo timeout=60 /usr/bin/ipmitool power cycle");
  EXPECT_EQ(Raw().size(), 1u) << "no version read of another type";
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(10)}));
  util::utils::SetRetrySleeperForTest(nullptr);
  util::ipmiutils::BmcWait() = savedWait;
}

// GridD52T BMC: flashed when the image is newer, then checked again after
// the 120-second reset wait.
TEST_F(BoardTest, GridD52TBmcFlashAndRecheck) {
  const std::string image = ImageDir("quanta", "bmc") + "/bmc_408.ima_enc";
  std::ofstream(image) << "x";
  const std::string tool = util::utils::kYafuflash2Path;
  const Strings info = {tool, "-cd", "-info", image};
  const std::string newer = "Module Name     Existing Version    Image Version\nast2500e 4.07.00000000 4.08.00000000\n";
  const std::string same = "Module Name     Existing Version    Image Version\nast2500e 4.08.00000000 4.08.00000000\n";
  for (const Strings& m : {Strings{"-i", "usb-storage"}, Strings{"-r", "uas"}, Strings{"-r", "usb-storage"}})
    tree_.runner().Answer(Concat({"/usr/sbin/modprobe"}, m), "");
  tree_.runner().Answer(
      {tool, "-vyes", "-cd", "-fb", "-pipmi", "-pauth", "-pnet", "-psnmp", "-pssh", "-pkvm", "-pntp", image}, "flashed");
  struct Case {
    std::string before, after;  // the check's answer before the flash and after the wait
    std::string error;
    std::string printed;
  } cases[] = {
      {same, same, "", "bmc version is up-to-date, skip upgrade.\n"},
      {newer, same, "",
       "bmc firmware is available for upgrade.\nbmc upgrade started...\nflashed\nbmc upgrade completed.\n"
       "waiting 120 seconds for bmc reset...\n"},
      {newer, newer, "bmc firmware not updated",
       "bmc firmware is available for upgrade.\nbmc upgrade started...\nflashed\nbmc upgrade completed.\n"
       "waiting 120 seconds for bmc reset...\nbmc firwmare not updated: \n"},
  };
  for (const auto& c : cases) {
    tree_.runner().Answer(info, c.before);
    std::vector<std::chrono::milliseconds> waits;
    util::utils::SetRetrySleeperForTest([&](std::chrono::milliseconds d) {
      waits.push_back(d);
      tree_.runner().Answer(info, c.after);
    });
    Error err;
    std::string out = Printed([&] { err = PlatformGridD52T().UpgradePlatformFirmware("bmc"); });
    util::utils::SetRetrySleeperForTest(nullptr);
    EXPECT_EQ(err ? err.Message() : "", c.error);
    EXPECT_EQ(out, c.printed);
    bool flashed = c.printed.find("flashed") != std::string::npos;
    EXPECT_EQ(waits, flashed ? std::vector<std::chrono::milliseconds>{std::chrono::seconds(120)}
                             : std::vector<std::chrono::milliseconds>{});
  }
}

}  // namespace
}  // namespace util::hal
