#include "util/utils/disk_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/testing/recording_runner.h"
#include "util/utils/udevadm_utils.h"

namespace util::utils {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string Slurp(const std::string& path) {
  auto [data, err] = ReadFile(path);
  return err ? "<missing>" : data;
}

class DiskUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Paths();
    saved_tools_ = Tools();
    Paths().database_dir = dir_.Path("db");
    Paths().root_dir = dir_.Path("root");
    fs::create_directories(Paths().database_dir);
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().sudo = "/bin/true";  // the node file writer's chown
  }
  void TearDown() override {
    Paths() = saved_;
    Tools() = saved_tools_;
  }
  std::string Root(const std::string& p) { return Paths().root_dir + p; }
  tarvex::testing::ScopedTempDir dir_{"disk_utils_test"};
  NodePaths saved_;
  ToolPaths saved_tools_;
  testing::RecordingRunner runner_;
};

TEST_F(DiskUtilsTest, BlacklistAddsOncePerSerial) {
  AddDiskIntoBlacklist("", "", "S1", "format failed");
  std::string first = Slurp(GetDiskBlacklistJsonFilePath());
  EXPECT_EQ(first,
            "{\n \"Serial2BlacklistDiskMap\": {\n  \"S1\": {\n   \"Vendor\": \"\",\n   \"Model\": \"\",\n"
            "   \"Serial\": \"S1\",\n   \"Cause\": \"format failed\"\n  }\n }\n}");
  AddDiskIntoBlacklist("v", "m", "S1", "another cause");
  EXPECT_EQ(Slurp(GetDiskBlacklistJsonFilePath()), first);
  AddDiskIntoBlacklist("v", "m", "", "no serial");
  EXPECT_EQ(GetDiskBlacklistFromJsonFile(GetDiskBlacklistJsonFilePath()).Serial2BlacklistDiskMap.size(), 1u);
  EXPECT_FALSE(FileExists(GetDiskBlacklistJsonFilePath() + ".tmp"));
}

TEST_F(DiskUtilsTest, Whitelist) {
  std::string path = GetDiskWhitelistJsonFilePath();
  Write(path, "{not json");
  EXPECT_FALSE(IsDiskInWhitelist("W1"));
  AddDiskIntoWhitelist("v", "", "W1", "c");  // needs vendor, model and serial
  EXPECT_EQ(Slurp(path), "{not json");
  AddDiskIntoWhitelist("v", "m", "W1", "c");
  EXPECT_TRUE(IsDiskInWhitelist("W1"));
  EXPECT_EQ(GetDiskWhitelistFromJsonFile(path).Serial2WhitelistDiskMap.size(), 1u);
  EXPECT_NE(Slurp(path).find("\"Vendor\": \"v\""), std::string::npos);

  goflag::CommandLine().Set("disk_whitelist", "false");
  EXPECT_FALSE(IsDiskInWhitelist("W1"));
  goflag::CommandLine().Set("disk_whitelist", "true");

  fs::remove(path);
  RemoveDiskFromWhitelist({"nothing"});  // rewrites the file even so
  EXPECT_TRUE(FileExists(path));
  AddDiskIntoWhitelist("v", "m", "W2", "c");
  RemoveDiskFromWhitelist({"W2", "W3"});
  EXPECT_FALSE(IsDiskInWhitelist("W2"));
}

TEST_F(DiskUtilsTest, RotationalAndRemovableProbes) {
  Write(Root("/sys/block/sda/queue/rotational"), "0\n");
  Write(Root("/sys/block/sdb/queue/rotational"), "1\n");
  Write(Root("/sys/block/sdc/queue/rotational"), "2\n");
  Write(Root("/sys/block/sdb/removable"), "1\n");
  for (const char* d : {"sda", "sdb", "sdc"}) {
    std::string p = Root(std::string("/sys/block/") + d + "/queue/rotational");
    runner_.Answer({"/usr/bin/cat", p}, Slurp(p));
  }
  EXPECT_TRUE(IsSsdByRotational("/dev/sda"));
  EXPECT_FALSE(IsHddByRotational("/dev/sda"));
  EXPECT_TRUE(IsHddByRotational("/dev/sdb"));
  EXPECT_FALSE(IsSsdByRotational("/dev/sda1"));  // no file of its own
  EXPECT_FALSE(IsHddByRotational("/dev/sda1"));
  try {
    IsSsdByRotational("/dev/sdc");
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Invalid output 2 found while checking if the device /dev/sdc is an SSD");
  }
  EXPECT_TRUE(IsDiskRemovable("/dev/sdb"));
  EXPECT_FALSE(IsDiskRemovable("/dev/sda"));

  // A disk behind USB, and its SCSI address from the resolved device link.
  fs::create_directories(Root("/sys/devices/pci0/usb1/1-1/host6/target6:0:0/6:0:0:0"));
  fs::create_directories(Root("/sys/block/sdu"));
  fs::create_symlink(Root("/sys/devices/pci0/usb1/1-1/host6/target6:0:0/6:0:0:0"), Root("/sys/block/sdu/device"));
  EXPECT_TRUE(IsDeviceOnUsbBus("/dev/sdu"));
  EXPECT_TRUE(IsDiskRemovable("/dev/sdu"));
  EXPECT_FALSE(IsDeviceOnUsbBus("/dev/sda"));
  EXPECT_EQ(GetHctl("/dev/sdu"), "6:0:0:0");
}

TEST_F(DiskUtilsTest, ExternalDiskAndUdevProperties) {
  runner_.AnswerFromFile({"/usr/bin/udevadm", "info", "--query=property", "--name=/dev/sda"},
                         "testdata/hardware/udevadm_sda.txt");
  runner_.Answer({"/usr/bin/udevadm", "info", "--query=property", "--name=/dev/sdi"},
                 "DEVLINKS=/dev/disk/by-path/ip-10.0.0.1:3260-iscsi-iqn.2003-01.org:t1-lun-0");
  // The first line holding the name answers, even a longer property's.
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "ID_SCSI_SERIAL").first, "S45PNA0MUDEV");
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "SERIAL").first, "S45PNA0MUDEV");
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "ID_SERIAL").first, "S45PNA0M");
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "NOPE").second.Message(),
            "Unable to find propery NOPE using udevadm info command for disk /dev/sda.");
  EXPECT_EQ(runner_.CallLines().back(), "timeout=30 /usr/bin/udevadm info --query=property --name=/dev/sda");
  struct Case {
    std::string tran, dev;
    bool external;
  } cases[] = {{"fc", "/dev/sda", true}, {"iscsi", "/dev/sda", true}, {"sas", "/dev/sdi", false},
               {"", "/dev/sdi", true},   {"", "/dev/sda", false},      {"", "/dev/sdx", false}};
  for (const auto& c : cases) EXPECT_EQ(IsDiskExternalDisk(c.tran, c.dev), c.external) << c.tran << c.dev;
}

TEST_F(DiskUtilsTest, ScsiTools) {
  runner_.AnswerFromFile({"/usr/bin/sg_readcap", "/dev/sda"}, "testdata/hardware/sg_readcap_sda.txt");
  runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdb"}, "Read Capacity results:");
  runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdc"}, "sg_readcap: failed", 99);
  EXPECT_EQ(FindDiskCapacity("/dev/sda").first, 480103981056u);
  EXPECT_TRUE(FindDiskCapacity("/dev/sdb").second);
  auto [zero, err] = FindDiskCapacity("/dev/sdc");
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(err.Message().substr(0, 43), "Failed to execute /usr/bin/sg_readcap, err=");
  EXPECT_EQ(runner_.CallLines()[0], "sudo timeout=120 /usr/bin/sg_readcap /dev/sda");

  runner_.Answer({"sg_vpd", "-q", "--page=bdc", "/dev/sda"}, "Non-rotating medium (e.g. solid state)\nProduct type");
  runner_.Answer({"sg_vpd", "-q", "--page=bdc", "/dev/sdb"}, "7200 rpm");
  EXPECT_TRUE(IsVirtualSsd("/dev/sda").first);
  EXPECT_FALSE(IsVirtualSsd("/dev/sdb").first);
  EXPECT_EQ(IsVirtualSsd("/dev/sdz").second.Message().substr(0, 39), "Cannot determine disk tier for /dev/sdz");
}

TEST_F(DiskUtilsTest, PartitionPaths) {
  struct Case {
    std::string path, disk;
    int number;
  } cases[] = {{"/dev/sda12", "/dev/sda", 12}, {"/dev/nvme1n1p3", "/dev/nvme1n1", 3}, {"/dev/vdb1", "/dev/vdb", 1}};
  for (const auto& c : cases) EXPECT_EQ(SplitDevPath(c.path), std::make_pair(c.disk, c.number)) << c.path;
  EXPECT_EQ(CreatePartitionDevPath("/dev/nvme0n1", 2), "/dev/nvme0n1p2");
  EXPECT_EQ(CreatePartitionDevPath("/dev/sdc", 1), "/dev/sdc1");

  for (const char* n : {"sda", "sda1", "sda10", "sda2", "sdaa1", "nvme0n1", "nvme0n1p1"}) Write(Root("/dev/") + n, "");
  EXPECT_EQ(GetDevicePartitions("/dev/sda").first,
            (std::vector<std::string>{"/dev/sda1", "/dev/sda10", "/dev/sda2"}));
  EXPECT_EQ(GetDevicePartitions("/dev/nvme0n1").first, (std::vector<std::string>{"/dev/nvme0n1p1"}));
  EXPECT_TRUE(GetDevicePartitions("/dev/sdq").first.empty());

  runner_.Answer({"/usr/sbin/partprobe", "/dev/sda"}, "");
  EXPECT_FALSE(NotifyOsPartitionChange({"/dev/sda"}));
  EXPECT_EQ(runner_.CallLines().back(), "sudo timeout=60 /usr/sbin/partprobe /dev/sda");
  EXPECT_TRUE(NotifyOsPartitionChange({"/dev/sdb"}));
}

}  // namespace
}  // namespace util::utils
