#include "util/utils/lsscsi_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/node_paths.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

namespace fs = std::filesystem;

class LsscsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Paths();
    Paths().root_dir = dir_.path();
    Link("0:0:0:0", "/sys/devices/pci0000:00/0000:00:17.0/ata3/host0/target0:0:0/0:0:0:0");
    Link("1:0:0:0", "/sys/devices/pci0000:00/0000:00:17.0/ata12/host1/target1:0:0/1:0:0:0");
    Link("6:0:0:0", "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0");
  }
  void TearDown() override { Paths() = saved_; }
  void Link(const std::string& hctl, const std::string& target) {
    fs::create_directories(dir_.path() + target);
    fs::create_directories(dir_.Path("sys/bus/scsi/devices"));
    fs::create_symlink(dir_.path() + target, dir_.Path("sys/bus/scsi/devices/" + hctl));
  }
  tarvex::testing::ScopedTempDir dir_{"lsscsi_test"};
  NodePaths saved_;
  testing::RecordingRunner runner_;
};

TEST_F(LsscsiTest, HostDrivers) {
  runner_.Answer({"/usr/bin/lsscsi", "-H"},
                 "[0]    ahci\n[1]    ahci\n[2]    mpt3sas\n[6]    usb-storage\nbad line here");
  auto list = GetHostDriverList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Driver, "ahci");
  EXPECT_EQ(list[0].Hosts, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(GetScsiHosts("mpt3sas"), std::vector<std::string>{"2"});
  EXPECT_TRUE(GetScsiHosts("isci").empty());
  EXPECT_EQ(runner_.CallLines()[0], "sudo timeout=300 /usr/bin/lsscsi -H");
}

TEST_F(LsscsiTest, PhyTexts) {
  runner_.AnswerFromFile({"/usr/bin/lsscsi"}, "testdata/hardware/lsscsi.txt");
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "0:0:0:0"}, "[0:0:0:0] disk sata:  /dev/sda\n  transport=sata");
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "1:0:0:0"}, "  transport=sata");
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "2:0:3:0"},
                 "[2:0:3:0] disk sas:0x5000c500a1b2c3d4 /dev/sdc\n  transport=sas\n  phy_identifier=7");
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "6:0:0:0"}, "  transport=usb");
  EXPECT_EQ(GetDevPathToPhyMap("0"), (std::map<std::string, std::string>{{"/dev/sda", "3"}}));
  EXPECT_EQ(GetDevPathToPhyMap("1"), (std::map<std::string, std::string>{{"/dev/sdb", "12"}}));
  EXPECT_EQ(GetDevPathToPhyMap("2"), (std::map<std::string, std::string>{{"/dev/sdc", "7"}}));
  EXPECT_EQ(GetDevPathToPhyMap("6"), (std::map<std::string, std::string>{{"/dev/sdd", "2"}}));
  // Host 10 is matched by "10" only, never by "1".
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "10:0:0:0"}, "  transport=sas\n  phy_identifier=5");
  EXPECT_EQ(GetDevPathToPhyMap("10"), (std::map<std::string, std::string>{{"/dev/sdf", "5"}}));
  EXPECT_EQ(GetDevPhyFromHbtl("9:0:0:0"), "");
  EXPECT_EQ(GetSataUsbDevPhyFromHbtl("9:0:0:0"), "");
}

void SetFlag(const std::string& name, const std::string& value) {
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set(name, value, &err)) << err;
}

TEST_F(LsscsiTest, PhyMapLogLines) {
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest([] { return true; });
  SetFlag("logtostderr", "true");
  SetFlag("v", "2");
  runner_.AnswerFromFile({"/usr/bin/lsscsi"}, "testdata/hardware/lsscsi.txt");
  runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", "6:0:0:0"}, "  transport=usb");
  ::testing::internal::CaptureStderr();
  const auto map = GetDevPathToPhyMap("6");
  const std::string log = ::testing::internal::GetCapturedStderr();
  SetFlag("v", "0");
  glog::testing::ResetForTest(glog::testing::Identity());
  glog::testing::SetFlagsParsedForTest(nullptr);
  EXPECT_EQ(map.size(), 1u);
  // The disk line with a blank in its vendor text has eight fields.
  EXPECT_NE(log.find("The format of [6:0:1:0]    disk    SanDisk  Ultra USB 3.0 1.00  /dev/sde isn't "
                     "correct. Expected length is 6 or 7. length= 8"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Found block to PHY mapping: map[/dev/sdd:2]"), std::string::npos) << log;
}

}  // namespace
}  // namespace util::utils
