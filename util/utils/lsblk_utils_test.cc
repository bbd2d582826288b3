#include "util/utils/lsblk_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/parted_utils.h"
#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

const char* kCols =
    "TYPE,NAME,PKNAME,FSTYPE,MOUNTPOINT,UUID,LABEL,VENDOR,MODEL,SERIAL,ROTA,SIZE,RM,HCTL,DISC-MAX,MAJ:MIN,TRAN";

std::vector<std::string> LsBlkArgv(const std::string& dev = "") {
  std::vector<std::string> v = {"/usr/bin/lsblk", "-npPb", "-o", kCols};
  if (!dev.empty()) v.push_back(dev);
  return v;
}

std::vector<std::string> Names(const LsBlkOutput& out) {
  std::vector<std::string> n;
  for (const auto& e : out) n.push_back(e.GetValue("NAME"));
  return n;
}

class LsBlkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Paths();
    saved_tools_ = Tools();
    Paths().database_dir = dir_.path();
    // The node file writer hands files to the service user through sudo.
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().sudo = "/bin/true";
    runner_.Allow(Tools().chown);
    goflag::CommandLine().Set("disk_prefixes_to_skip", "fd");
    runner_.AnswerFromFile({"/usr/bin/sg_map", "-a"}, "testdata/hardware/sg_map_a.txt");
    runner_.AnswerFromFile({"/usr/sbin/blkid", "-po", "udev", "/dev/sda2"}, "testdata/hardware/blkid_sda2.txt");
    runner_.AnswerFromFile(LsBlkArgv(), "testdata/hardware/lsblk_node.txt");
  }
  void TearDown() override {
    Paths() = saved_;
    Tools() = saved_tools_;
    goflag::CommandLine().Set("disk_prefixes_to_skip", "fd");
  }
  void WriteWhitelist(const std::string& serial) {
    Paths().database_dir = dir_.path();
    DiskWhitelist wl;
    wl.Serial2WhitelistDiskMap[serial].BlacklistDisk.Serial = serial;
    SaveDiskWhitelistIntoJsonFile(GetDiskWhitelistJsonFilePath(), wl);
  }
  tarvex::testing::ScopedTempDir dir_{"lsblk_test"};
  NodePaths saved_;
  ToolPaths saved_tools_;
  testing::RecordingRunner runner_;
};

TEST_F(LsBlkTest, ListingSkipsIgnoredDevicesAndEnriches) {
  auto [out, raw] = runLsBlk("", true);
  // fd0 by prefix, sdb (iSCSI) with its partition, the TARVEX disk (not its
  // partition), the loop device and the short line are gone.
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{"/dev/sda", "/dev/sda1", "/dev/sda2", "/dev/sdc1", "/dev/nvme0n1",
                                      "/dev/nvme0n1p1"}));
  const auto& sda = out[0];
  EXPECT_EQ(sda.GetValue("VENDOR"), "ATA");
  EXPECT_EQ(sda.GetValue("MODEL"), "SAMSUNG MZ7LH480");
  EXPECT_EQ(sda.GetValue("PKNAME"), "");
  EXPECT_EQ(sda.GetValue("TRAN"), "sata");
  EXPECT_EQ(sda.GetValue("SGDEV"), "/dev/sg0");
  // A 1 MiB partition keeps lsblk's values; others take blkid's.
  EXPECT_EQ(out[1].GetValue("LABEL"), "bios");
  EXPECT_EQ(out[2].GetValue("LABEL"), "tqv-boot");
  EXPECT_EQ(out[2].GetValue("UUID"), "7c1f-22aa");
  EXPECT_EQ(out[2].GetValue("FSTYPE"), "ext4");
  EXPECT_EQ(out[2].GetValue("SGDEV"), "");
  // Values holding commas are read whole.
  EXPECT_EQ(out[4].GetValue("MODEL"), "Micron 7450, 1.92TB");
  EXPECT_EQ(out[5].GetValue("MOUNTPOINT"), "/mnt/a,b");
  EXPECT_EQ(raw.substr(0, 11), "TYPE=\"disk\"");
  auto lines = runner_.CallLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "sudo timeout=120 /usr/bin/sg_map -a");
  EXPECT_EQ(lines[1], std::string("timeout=300 /usr/bin/lsblk -npPb -o ") + kCols);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "sudo timeout=300 /usr/sbin/blkid -po udev /dev/sda2"),
            lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("blkid") != std::string::npos; }),
            1);
}

TEST_F(LsBlkTest, ExternalDiskKeptWhenWhitelistedOrNotSkipped) {
  EXPECT_EQ(Names(runLsBlk("", false).first)[3], "/dev/sdb");
  WriteWhitelist("ISCSI01");
  auto names = Names(runLsBlk("", true).first);
  EXPECT_NE(std::find(names.begin(), names.end(), "/dev/sdb1"), names.end());
  goflag::CommandLine().Set("disk_whitelist", "false");
  names = Names(runLsBlk("", true).first);
  goflag::CommandLine().Set("disk_whitelist", "true");
  EXPECT_EQ(std::find(names.begin(), names.end(), "/dev/sdb"), names.end());
}

TEST_F(LsBlkTest, RecordedBuildMachineListing) {
  runner_.AnswerFromFile(LsBlkArgv(), "testdata/hardware/lsblk_build_machine.txt");
  auto [out, raw] = runLsBlk("", true);
  ASSERT_FALSE(out.empty());
  for (const auto& e : out) {
    EXPECT_EQ(e.size(), 18u);
    EXPECT_NE(e.GetValue("TYPE"), "loop");
  }
}

TEST_F(LsBlkTest, FatalTexts) {
  struct Case {
    std::string name;
    std::function<void()> run;
    std::string prefix;
  } cases[] = {
      {"empty listing",
       [&] {
         runner_.Answer(LsBlkArgv(), "");
         runLsBlk("", true);
       },
       "lsblk did not return any disks. Output: "},
      {"prefix matching every device",
       [&] {
         goflag::CommandLine().Set("disk_prefixes_to_skip", "fd,");
         runLsBlk("", true);
       },
       "lsblk did not return any disks. Output: TYPE="},
      {"missing key", [] { LsBlkDeviceAttrs{}.GetValue("SERIAL"); }, "Attribute SERIAL not found in lsblk output"},
      {"split of a disk path", [] { SplitDevPath("/dev/sdb"); }, "Invalid input: /dev/sdb"},
      {"partitioning that never succeeds",
       [&] {
         // parted has no answers here: every attempt fails.
         SetRetrySleeperForTest([](std::chrono::milliseconds) {});
         runner_.Answer({"/usr/sbin/partprobe", "/dev/sdy"}, "");
         runner_.Answer({"/usr/sbin/sgdisk", "--zap-all", "/dev/sdy"}, "");
         runner_.Answer({"/usr/sbin/sgdisk", "--clear", "/dev/sdy"}, "");
         DiskPartitionScheme scheme;
         scheme.Start = 1;
         scheme.DiskLabel = "gpt";
         PartitionDef data;
         data.Label = "tqv-data";
         data.Size = KPartitionSizeRestAllInMiB;
         scheme.Partitions.push_back(record::Ptr<PartitionDef>(data));
         InitializeAndPartitionDisk("/dev/sdy", "HddDisk", "", &scheme);
       },
       "Failed to partition disk /dev/sdy"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.prefix.size()), c.prefix) << e.what();
    }
    runner_.AnswerFromFile(LsBlkArgv(), "testdata/hardware/lsblk_node.txt");
    goflag::CommandLine().Set("disk_prefixes_to_skip", "fd");
    SetRetrySleeperForTest(nullptr);
  }
}

// What a device or the kernel printed is logged and skipped, never fatal.
TEST_F(LsBlkTest, DeviceTextFaultsAreLogged) {
  const std::string line =
      "TYPE=\"disk\" NAME=\"/dev/sda\" PKNAME=\"\" FSTYPE=\"\" MOUNTPOINT=\"\" UUID=\"\" LABEL=\"\" "
      "VENDOR=\"v\" MODEL=\"m\" SERIAL=\"s\" ROTA=\"0\" SIZE=\"1\" RM=\"2\" HCTL=\"\" "
      "DISC-MAX=\"0\" MAJ:MIN=\"8:0\" TRAN=\"sata\"";
  const std::string good = std::regex_replace(line, std::regex("/dev/sda"), "/dev/sdb");
  const std::string good_rm = std::regex_replace(good, std::regex("RM=\"2\""), "RM=\"0\"");
  const std::string no_vendor = std::regex_replace(line, std::regex("VENDOR="), "VENDORX=");
  const std::string no_name = std::regex_replace(line, std::regex("NAME="), "NAMEX=");
  const std::string odd_part = std::regex_replace(
      std::regex_replace(good_rm, std::regex("TYPE=\"disk\""), "TYPE=\"part\""), std::regex("/dev/sdb"), "/dev/sdq");
  const struct {
    std::string name;
    std::string listing;
    std::vector<std::string> want;
    std::string logged;
  } cases[] = {
      {"bad removable flag", line + "\n" + good_rm, {"/dev/sdb"}, "strconv.ParseBool: parsing \"2\": invalid syntax"},
      {"no vendor", no_vendor + "\n" + good_rm, {"/dev/sdb"}, "Attribute VENDOR not found in lsblk output"},
      {"no name", no_name + "\n" + good_rm, {"/dev/sdb"}, "Attribute NAME not found in lsblk output"},
      {"partition without a number", odd_part + "\n" + good_rm, {"/dev/sdq", "/dev/sdb"}, "Invalid input: /dev/sdq []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.Answer(LsBlkArgv(), c.listing);
    ::testing::internal::CaptureStderr();
    auto [entries, err] = GetFilteredLsBlkEntries(NewLsBlkFilterParams(false, {}, std::nullopt, 0));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err) << err.Message();
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.at("NAME"));
    EXPECT_EQ(names, c.want);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }

  Paths().root_dir = dir_.Path("root");
  std::string flag = dir_.Path("root/sys/block/sdc/queue/rotational");
  std::filesystem::create_directories(std::filesystem::path(flag).parent_path());
  std::ofstream(flag) << "2\n";
  runner_.Answer({"/usr/bin/cat", flag}, "2");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(IsHddByRotational("/dev/sdc"));
  EXPECT_FALSE(IsSsdByRotational("/dev/sdc"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Invalid output 2 found while checking if the device /dev/sdc is an HDD"), std::string::npos)
      << log;
}

TEST_F(LsBlkTest, Filter) {
  struct Case {
    std::string name;
    LsBlkFilterParams params;
    std::vector<std::string> want;
  } cases[] = {
      {"not removable, any type", NewLsBlkFilterParams(false, {}, std::nullopt, 0),
       {"/dev/sda", "/dev/sda1", "/dev/sda2", "/dev/nvme0n1", "/dev/nvme0n1p1"}},
      {"removable only", NewLsBlkFilterParams(true, {}, std::nullopt, 0), {"/dev/sdc1"}},
      {"disks only", NewLsBlkFilterParams(false, {}, KLsBlkTypeDisk, 0), {"/dev/sda", "/dev/nvme0n1"}},
      {"minimum size", NewLsBlkFilterParams(false, {}, std::nullopt, 1000000000000), {"/dev/nvme0n1"}},
      {"label drops the whole disk", NewLsBlkFilterParams(false, {"tqv-boot"}, std::nullopt, 0),
       {"/dev/nvme0n1", "/dev/nvme0n1p1"}},
      {"label of a whole disk drops every disk", NewLsBlkFilterParams(false, {""}, KLsBlkTypeDisk, 0), {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, err] = GetFilteredLsBlkEntries(c.params);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Names(out), c.want);
  }
}

TEST_F(LsBlkTest, Lookups) {
  EXPECT_EQ(FindAllAttachedDiskPaths(), (std::vector<std::string>{"/dev/sda", "/dev/nvme0n1"}));
  runner_.AnswerFromFile(LsBlkArgv("/dev/sda"), "testdata/hardware/lsblk_node.txt");
  EXPECT_EQ(GetDiskSerialNumberFromLsBlk("/dev/sda"), "S45PNA0M");
  EXPECT_EQ(GetDiskHctlFromLsBlk("/dev/sda"), "0:0:0:0");
  EXPECT_EQ(GetDiskTranportTypeFromLsBlk("/dev/sda"), "sata");
  EXPECT_TRUE(PartitionExistOnDiskWithGivenLabel("tqv-boot", "/dev/sda"));
  EXPECT_FALSE(PartitionExistOnDiskWithGivenLabel("tqv-bo", "/dev/sda"));

  runner_.AnswerFromFile({"/usr/bin/udevadm", "info", "--query=property", "--name=/dev/sda"},
                         "testdata/hardware/udevadm_sda.txt");
  auto [serials, entry] = GetAllSerialsForDisk("/dev/sda");
  EXPECT_EQ(serials, (std::vector<std::string>{"S45PNA0M", "S45PNA0MUDEV"}));
  EXPECT_EQ(entry.GetValue("SGDEV"), "/dev/sg0");
  EXPECT_TRUE(GetAllSerialsForDisk("/dev/sdz").first.empty());
}

TEST(LsBlkPrefixes, SkippedDisk) {
  struct Case {
    std::string flag, dev;
    bool skipped;
  } cases[] = {{"fd", "/dev/fd0", true}, {"fd", "/dev/sda", false}, {"fd,sr", "/dev/sr0", true},
               {"fd, sr", "/dev/sr0", false}, {"fd,", "/dev/sda", true}};
  for (const auto& c : cases) {
    goflag::CommandLine().Set("disk_prefixes_to_skip", c.flag);
    EXPECT_EQ(IsSkippedDisk(c.dev), c.skipped) << c.flag << " " << c.dev;
  }
  goflag::CommandLine().Set("disk_prefixes_to_skip", "fd");
  EXPECT_TRUE(shouldSkipPartitions({"/dev/sdb"}, "/dev/sdb1"));
  EXPECT_FALSE(shouldSkipPartitions({"/dev/sdb"}, "/dev/sdbb1"));
}

}  // namespace
}  // namespace util::utils
