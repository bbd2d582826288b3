// Both Yafuflash tools: versions, upgrade checks and flashing, with the
// usb-storage module handling around every run.
#include "util/utils/yafuflash_utils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/utils/afulnx_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

using Strings = std::vector<std::string>;
const std::string kDir = "testdata/hardware/";
const Strings kLoad = {"/usr/sbin/modprobe", "-i", "usb-storage"};
const std::string kLoadLine = "sudo /usr/sbin/modprobe -i usb-storage";
const Strings kUnloadLines = {"sudo /usr/sbin/modprobe -r uas", "sudo /usr/sbin/modprobe -r usb-storage"};

Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::pair<std::string, std::string>> Entries(const PlatformFirmwareInfo& info) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : info.PlatformFirmwareList) out.emplace_back(f->Name, f->ActiveVersion);
  return out;
}

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRetrySleeperForTest([this](std::chrono::milliseconds d) { waits_.push_back(d); });
    r_.AnswerFromFile({"/usr/sbin/dmidecode", "-t", "bios"}, kDir + "dmidecode_bios.txt");
    r_.Answer(kLoad, "");
    r_.Answer({"/usr/sbin/modprobe", "-r", "uas"}, "");
    r_.Answer({"/usr/sbin/modprobe", "-r", "usb-storage"}, "");
    std::ofstream(image_) << "image";
  }
  void TearDown() override { SetRetrySleeperForTest(nullptr); }
  Strings Calls(const std::string& not_prefix = "sudo /usr/sbin/dmidecode") {
    Strings out;
    for (const auto& c : r_.CallLines())
      if (c.rfind(not_prefix, 0) != 0) out.push_back(c);
    return out;
  }
  tarvex::testing::ScopedTempDir dir_{"firmware_test"};
  std::string image_ = dir_.Path("fw.bin");
  std::vector<std::chrono::milliseconds> waits_;
  testing::RecordingRunner r_;
};

TEST_F(FirmwareTest, Yafuflash2Versions) {
  r_.AnswerFromFile({kYafuflash2Path, "-cd", "-msi"}, kDir + "yafuflash2_msi.txt");
  auto info = GetPlatformFirmwareInfoFromYafuflash2();
  using E = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Entries(*info), (E{{"BIOS", "3.4"}, {"BMC", "4.07.00000000"}, {"BMC", "4.06.00000000"}}));
  EXPECT_EQ(info->PlatformFirmwareList[0]->BackupVersion, " ");
  EXPECT_EQ(info->PlatformFirmwareList[1]->BackupVersion, "");
  EXPECT_EQ(Calls(), Concat({{kLoadLine, "sudo timeout=120 " + std::string(kYafuflash2Path) + " -cd -msi"},
                             kUnloadLines}));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(FirmwareTest, Yafuflash2VersionFailuresGiveAnEmptyList) {
  struct Case {
    std::string name;
    int load_status;
    std::string output;
    int status;
  } cases[] = {
      {"module cannot be loaded", 1, "", 0},
      {"tool fails", 0, "Error: no device", 3},
      {"line with one piece", 0, "ast2500e", 0},
  };
  for (const auto& c : cases) {
    r_.Answer(kLoad, "modprobe: FATAL", c.load_status);
    r_.Answer({kYafuflash2Path, "-cd", "-msi"}, c.output, c.status);
    r_.ClearCalls();
    EXPECT_TRUE(GetPlatformFirmwareInfoFromYafuflash2()->PlatformFirmwareList.empty()) << c.name;
    bool ran = false;
    for (const auto& call : r_.CallLines()) ran = ran || call.find("Yafuflash2") != std::string::npos;
    EXPECT_EQ(ran, c.load_status == 0) << c.name;
  }
}

TEST_F(FirmwareTest, UpgradeChecks) {
  struct Case {
    std::string name, output;
    bool want2, want;  // Yafuflash2, Yafuflash
  } cases[] = {
      {"fixture: root differs", "", true, true},
      {"all equal", "boot 1.1 1.1\nconf 2 2\nast2500e 4.07 4.07\nk900g4_c 1.2 1.2", false, false},
      {"a difference stays when later lines are equal", "root 4.07 4.08\nwww 4 4", true, true},
      {"a single word ends the check", "boot 1 1\nosimage\nroot 4.07 4.08", false, false},
      {"answer so far at a single word", "root 4.07 4.08\nosimage\n", true, true},
      {"tabs split only at white space", "root\t4.07\t4.08", false, true},
      {"uncounted lines are not read", "kernel 1 2", false, false},
      {"board pattern", "ast2500e x 1 2\nk900g4_c 3 4", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool two : {true, false}) {
      const char* tool = two ? kYafuflash2Path : kYafuflashPath;
      if (c.output.empty()) {
        r_.AnswerFromFile({tool, "-cd", "-info", image_}, kDir + "yafuflash2_info.txt");
      } else {
        r_.Answer({tool, "-cd", "-info", image_}, c.output);
      }
      auto [needed, err] = two ? CheckFirmwareForUpgradeViaYafuflash2(image_) : CheckFirmwareForUpgradeViaYafuflash(image_);
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(needed, two ? c.want2 : c.want) << tool;
    }
  }
  // Yafuflash waits after loading the module; Yafuflash2 does not.
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(std::size(cases), std::chrono::seconds(5)));

  r_.Answer({kYafuflash2Path, "-cd", "-info", image_}, "", 1);
  r_.ClearCalls();
  auto [needed, err] = CheckFirmwareForUpgradeViaYafuflash2(image_);
  EXPECT_FALSE(needed);
  EXPECT_NE(err.Message().find("exit status 1"), std::string::npos) << err.Message();
  EXPECT_EQ(Calls(), Concat({{kLoadLine, "sudo timeout=120 " + std::string(kYafuflash2Path) + " -cd -info " + image_},
                             kUnloadLines}));
  r_.Answer(kLoad, "modprobe: FATAL", 1);
  auto [n2, loadErr] = CheckFirmwareForUpgradeViaYafuflash(image_);
  EXPECT_FALSE(n2);
  EXPECT_TRUE(loadErr);
}

TEST_F(FirmwareTest, YafuflashVersionsWithCpld) {
  const Strings raw = {kIpmitoolPath, "raw", "0x2e", "0x03", "0xa9", "0x19", "0x00", "0x06", "0x01"};
  r_.Answer(Concat({raw, {"0x00"}}), "", 1);
  r_.Answer(Concat({raw, {"0x01"}}), " 0a 00 00 01 0c");
  r_.AnswerFromFile({kYafuflashPath, "-cd", "-msi"}, kDir + "yafuflash_msi.txt");
  auto info = GetPlatformFirmwareInfoFromYafuflash();
  using E = std::vector<std::pair<std::string, std::string>>;
  // The first CPLD query fails: the list begins with the backplane CPLD.
  EXPECT_EQ(Entries(*info), (E{{"BP CPLD", "010c"}, {"BIOS", "3.4"}, {"BMC", "1.20.00000000"}}));
  EXPECT_EQ(info->PlatformFirmwareList[0]->BackupVersion, " ");
  EXPECT_EQ(r_.CallLines()[0], "sudo timeout=10 /usr/bin/ipmitool raw 0x2e 0x03 0xa9 0x19 0x00 0x06 0x01 0x00");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});

  // A short answer gives no entry; the module failing gives an empty list.
  r_.Answer(Concat({raw, {"0x00"}}), "0a 00");
  EXPECT_EQ(Entries(*GetPlatformFirmwareInfoFromYafuflash()).front().first, "BP CPLD");
  r_.Answer(kLoad, "", 1);
  EXPECT_TRUE(GetPlatformFirmwareInfoFromYafuflash()->PlatformFirmwareList.empty());
}

TEST_F(FirmwareTest, YafuflashUpgradeArgumentsByType) {
  struct Case {
    std::string type, args;
  } cases[] = {
      {"bios", "-cd -pc -fb -d 0x02 "},
      {"cpld", "-cd -pc -fb -d 0x04 "},
      {"bpcpld", "-cd -pc -fb -d 0x80 "},
      {"bmc", "-cd -pc -fb "},
  };
  for (const auto& c : cases) {
    r_.ClearCalls();
    std::vector<std::string> argv = {kYafuflashPath};
    for (const auto& a : Split(c.args + image_, " ", false, true)) argv.push_back(a);
    r_.Answer(argv, "Flashing done");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(UpgradeFirmwareViaYafuflash(c.type, image_)) << c.type;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Flashing done\n");
    EXPECT_EQ(Calls(), Concat({{kLoadLine, "sudo timeout=1200 " + std::string(kYafuflashPath) + " " + c.args + image_},
                               kUnloadLines}))
        << c.type;
  }
  // The type is compared exactly; the modules stay loaded on this path.
  r_.ClearCalls();
  EXPECT_EQ(UpgradeFirmwareViaYafuflash("BIOS", image_).Message(), "Firmware type BIOS is not supported by Yafuflash.");
  EXPECT_EQ(Calls(), Strings{kLoadLine});
  r_.ClearCalls();
  EXPECT_EQ(UpgradeFirmwareViaYafuflash("bios", dir_.Path("missing")).Message(),
            "File " + dir_.Path("missing") + " not found.");
  EXPECT_TRUE(r_.calls().empty());
}

TEST_F(FirmwareTest, Yafuflash2Upgrade) {
  const Strings argv = {kYafuflash2Path, "-vyes", "-cd", "-fb", "-pipmi", "-pauth", "-pnet", "-psnmp", "-pssh",
                        "-pkvm", "-pntp", image_};
  r_.Answer(argv, "Upgrade failed", 2);
  ::testing::internal::CaptureStdout();
  Error err = UpgradeFirmwareViaYafuflash2(image_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Upgrade failed\n");
  EXPECT_NE(err.Message().find("exit status 2"), std::string::npos) << err.Message();
  Strings calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].substr(0, 18), "sudo timeout=1200 ");
  EXPECT_EQ(Strings(calls.begin() + 2, calls.end()), kUnloadLines);
  r_.ClearCalls();
  EXPECT_EQ(UpgradeFirmwareViaYafuflash2(dir_.Path("none")).Message(), "File " + dir_.Path("none") + " not found.");
  EXPECT_TRUE(r_.calls().empty());
}

TEST_F(FirmwareTest, Afulnx) {
  struct Case {
    std::string name;
    bool rom;
    int first_status;
    Strings want;
    std::string out;
  } cases[] = {
      {"flash and clear", false, 0,
       {"sudo timeout=1200 " + std::string(kAfulnxPath) + " " + image_ + " /P /B /K /N /L /X",
        "sudo timeout=1200 " + std::string(kAfulnxPath) + " " + image_ + " /ME /CLRCFG"},
       "first\nsecond\n"},
      {"ROM variant", true, 0,
       {"sudo timeout=1200 " + std::string(kAfulnxPath) + " " + image_ + " /X /RLC:JE",
        "sudo timeout=1200 " + std::string(kAfulnxPath) + " " + image_ + " /ME /CLRCFG"},
       "first\nsecond\n"},
      {"first run fails", false, 1,
       {"sudo timeout=1200 " + std::string(kAfulnxPath) + " " + image_ + " /P /B /K /N /L /X"}, "first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r_.ClearCalls();
    if (c.rom) {
      r_.Answer({kAfulnxPath, image_, "/X", "/RLC:JE"}, "first", c.first_status);
    } else {
      r_.Answer({kAfulnxPath, image_, "/P", "/B", "/K", "/N", "/L", "/X"}, "first", c.first_status);
    }
    r_.Answer({kAfulnxPath, image_, "/ME", "/CLRCFG"}, "second");
    ::testing::internal::CaptureStdout();
    Error err = c.rom ? UpgradeFirmwareFlashBiosRomViaAfulnx(image_) : UpgradeFirmwareViaAfulnx(image_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(static_cast<bool>(err), c.first_status != 0);
    EXPECT_EQ(r_.CallLines(), c.want);
  }
  r_.ClearCalls();
  EXPECT_EQ(UpgradeFirmwareViaAfulnx(dir_.Path("none")).Message(), "File " + dir_.Path("none") + " not found.");
  EXPECT_TRUE(r_.calls().empty());
}

}  // namespace
}  // namespace util::utils
