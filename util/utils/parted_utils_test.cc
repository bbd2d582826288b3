/*
 * Checks how a partition scheme becomes parted command lines, and how partitioning, formatting and
 * read-back behave on image files and on made-up devices. The plain tests compare the strings
 * built from a scheme. The fixture tests go through a recording runner, which gives prepared
 * answers or, for allowed programs, runs the real tool, and keeps the calls for comparison. Paths,
 * tool locations and the retry sleeper are process-wide, so the fixture puts them back after each
 * test. Retry waits are collected instead of slept, which lets the failure tests count attempts.
 */
#include "util/utils/parted_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/blkid_utils.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

namespace fs = std::filesystem;

PartitionDef Part(const std::string& label, int size, std::vector<std::string> flags = {}) {
  PartitionDef p;
  p.Label = label;
  p.Size = size;
  p.Type = "primary";
  p.FsType = "ext4";
  p.Flags = record::Slice<std::string>(flags.begin(), flags.end());
  return p;
}

DiskPartitionScheme DataDiskScheme(const std::string& label = "gpt") {
  DiskPartitionScheme s;
  s.Start = 1;
  s.DiskLabel = label;
  s.Partitions.push_back(record::Ptr<PartitionDef>(Part("tqv-scratch", KPartitionSizeScratchInMiB)));
  s.Partitions.push_back(record::Ptr<PartitionDef>(Part("tqv-data", KPartitionSizeRestAllInMiB)));
  return s;
}

TEST(PartedArgs, DataDiskScheme) {
  auto s = DataDiskScheme();
  auto [texts, err] = CreateDiskPartitionCmdArgs("/dev/sdb", "HddDisk", "", &s);
  EXPECT_FALSE(err);
  // Positions are chained from the scheme's Start: 1 + 66560 gives 66561, which ends the scratch
  // partition and starts the data one, and the rest-of-disk size turns into 100%.
  EXPECT_EQ(texts, (std::vector<std::string>{"-s /dev/sdb mklabel gpt",
                                             "-s -a optimal /dev/sdb mkpart tqv-scratch 1MiB 66561MiB",
                                             "-s -a optimal /dev/sdb mkpart tqv-data 66561MiB 100%"}));
  auto msdos = DataDiskScheme("msdos");
  // An msdos table has no partition names, so parted expects the partition type there and the
  // label drops out of the command. Index 1 is the first mkpart, after mklabel.
  EXPECT_EQ(CreateDiskPartitionCmdArgs("/dev/sdb", "HddDisk", "", &msdos).first[1],
            "-s -a optimal /dev/sdb mkpart primary 1MiB 66561MiB");
}

// A system disk uses each partition's own Start and End, so 2 and 402 appear as they are and the
// root partition, with neither set, comes out as 0MiB 0MiB. BootParts and RaidParts hold partition
// numbers counted from 1. The raid entry already on partition 2 keeps RaidParts from adding
// another, and its leading space survives as the double space in the last command.
TEST(PartedArgs, FlagsAndSystemDisk) {
  DiskPartitionScheme s;
  s.Start = 1;
  s.DiskLabel = "gpt";
  s.Flags = {"pmbr_boot"};
  s.BootParts = {1};
  s.RaidParts = {2};
  PartitionDef boot = Part("tqv-boot", KPartitionSizeBootInMiB);
  boot.Start = 2;
  boot.End = 402;
  s.Partitions.push_back(record::Ptr<PartitionDef>(boot));
  s.Partitions.push_back(record::Ptr<PartitionDef>(Part("tqv-root", KPartitionSizeRootInMiB, {" raid"})));
  std::vector<std::string> want = {"-s /dev/sda mklabel gpt",
                                   "-s /dev/sda disk_set pmbr_boot on",
                                   "-s -a optimal /dev/sda mkpart tqv-boot 2MiB 402MiB",
                                   "-s /dev/sda set 1 boot on",
                                   "-s -a optimal /dev/sda mkpart tqv-root 0MiB 0MiB",
                                   "-s /dev/sda set 2  raid on"};
  EXPECT_EQ(CreateDiskPartitionCmdArgs("/dev/sda", "SystemDisk", "", &s).first, want);
  // A second build adds no flag twice.
  EXPECT_EQ(CreateDiskPartitionCmdArgs("/dev/sda", "SystemDisk", "", &s).first, want);
  // Building the commands writes the boot flag from BootParts into the caller's scheme, which is
  // why a repeated build has to notice that it is there.
  EXPECT_EQ(s.Partitions[0]->Flags, record::Slice<std::string>{"boot"});
}

// Real parted, sgdisk, mke2fs, e2label and blkid on sparse image files.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_paths_ = Paths();
    saved_tools_ = Tools();
    Paths().database_dir = dir_.Path("db");
    Paths().root_dir = dir_.Path("root");
    fs::create_directories(Paths().database_dir);
    // The privileged runs go straight to the program.
    std::string sudo = dir_.Path("sudo");
    // The script drops its first argument and runs the rest; exec hands back the tool's own exit
    // status. The stream is a temporary, so the file is closed before it is made executable and
    // run.
    std::ofstream(sudo) << "#!/bin/sh\nshift\nexec \"$@\"\n";
    chmod(sudo.c_str(), 0755);
    Tools().sudo = sudo;
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().chown = "/bin/true";
    SetRetrySleeperForTest([this](std::chrono::milliseconds d) { waits_.push_back(d); });
  }
  void TearDown() override {
    // The sleeper holds a pointer to this fixture and must be gone before the fixture is
    // destroyed.
    SetRetrySleeperForTest(nullptr);
    Paths() = saved_paths_;
    Tools() = saved_tools_;
  }
  std::string Image(const std::string& name, off_t bytes) {
    std::string path = dir_.Path(name);
    std::ofstream(path).close();
    // truncate only sets the length, so a 100 GiB image takes hardly any disk space.
    EXPECT_EQ(truncate(path.c_str(), bytes), 0);
    runner_.Answer({"/usr/sbin/partprobe", path}, "");
    return path;
  }
  // Lets the real tools run; only tests that work on image files call it.
  bool AllowImageTools() {
    for (const char* p : {"/usr/sbin/parted", "/usr/sbin/sgdisk", "/usr/sbin/mke2fs", "/usr/sbin/e2label",
                          "/usr/sbin/blkid"}) {
      if (access(p, X_OK) != 0) return false;
      runner_.Allow(p);
    }
    return true;
  }
  tarvex::testing::ScopedTempDir dir_{"parted_test"};
  NodePaths saved_paths_;
  ToolPaths saved_tools_;
  testing::RecordingRunner runner_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(ImageTest, WriteReadBackAndCopyLayout) {
  if (!AllowImageTools()) GTEST_SKIP() << "parted, sgdisk or mke2fs missing";
  // The cast comes before the shift because 100 << 30 does not fit in a 32-bit int.
  const off_t k100GiB = off_t(100) << 30;
  std::string first = Image("data.img", k100GiB);
  auto scheme = DataDiskScheme();
  scheme.Partitions[1]->Flags = {"raid"};
  EXPECT_FALSE(InitializeAndPartitionDisk(first, "HddDisk", "", &scheme));
  auto lines = runner_.CallLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "sudo timeout=300 /usr/sbin/sgdisk --zap-all " + first);
  EXPECT_EQ(lines[1], "sudo timeout=300 /usr/sbin/sgdisk --clear " + first);
  EXPECT_EQ(lines[3], "sudo /usr/sbin/parted -s " + first + " mklabel gpt");

  // An image has no partition device nodes for lsblk to look at, so the labels are answered under
  // the names the reader builds: disk path plus partition number.
  runner_.Answer({"/usr/bin/lsblk", "-o", "LABEL", first + "1"}, "LABEL\ntqv-scratch");
  runner_.Answer({"/usr/bin/lsblk", "-o", "LABEL", first + "2"}, "LABEL\ntqv-data");
  auto [read, err] = GetPartitionSchemeFromDisk(first);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->DiskLabel, "gpt");
  EXPECT_EQ(read->Start, 1);
  ASSERT_EQ(read->Partitions.size(), 2u);
  const auto& p1 = *read->Partitions[0];
  const auto& p2 = *read->Partitions[1];
  EXPECT_EQ(p1.Number, 1);
  EXPECT_EQ(p1.Start, 1);
  EXPECT_EQ(p1.End, 66561);
  EXPECT_EQ(p1.Size, 66560);
  EXPECT_EQ(p1.Label, "tqv-scratch");
  EXPECT_TRUE(p1.Flags.empty());
  EXPECT_EQ(p2.Start, 66561);
  EXPECT_EQ(p2.End, 102399);  // GPT keeps its backup table in the last MiB
  EXPECT_EQ(p2.Size, 102399 - 66561);
  EXPECT_EQ(p2.Label, "tqv-data");
  EXPECT_EQ(p2.Flags, record::Slice<std::string>{"raid"});
  EXPECT_EQ(read->RaidParts, record::Slice<record::GoInt>{record::GoInt(2)});

  // The read-back layout written as a system disk gives the same table.
  std::string second = Image("copy.img", k100GiB);
  DiskPartitionScheme copy = *read;
  // The system disk path writes the stored Start and End, so the 66561 and 102399 read above go in
  // unchanged instead of being worked out again from sizes.
  EXPECT_FALSE(InitializeAndPartitionDisk(second, "SystemDisk", "", &copy));
  runner_.Answer({"/usr/bin/lsblk", "-o", "LABEL", second + "1"}, "LABEL\ntqv-scratch");
  runner_.Answer({"/usr/bin/lsblk", "-o", "LABEL", second + "2"}, "LABEL\ntqv-data");
  auto [again, err2] = GetPartitionSchemeFromDisk(second);
  ASSERT_FALSE(err2) << err2.Message();
  ASSERT_EQ(again->Partitions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(again->Partitions[i]->Start, read->Partitions[i]->Start);
    EXPECT_EQ(again->Partitions[i]->End, read->Partitions[i]->End);
    EXPECT_EQ(again->Partitions[i]->Size, read->Partitions[i]->Size);
    EXPECT_EQ(again->Partitions[i]->Flags, read->Partitions[i]->Flags);
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(ImageTest, FormatAndLabel) {
  if (!AllowImageTools()) GTEST_SKIP() << "parted, sgdisk or mke2fs missing";
  std::string img = Image("fs.img", 64 << 20);
  PartitionDef p = Part("tqv-home", 100);
  EXPECT_FALSE(PreparePartition(img, "", "HddDisk", p));
  auto [attrs, err] = RunBlkidCmd(img);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(attrs["LABEL"], "tqv-home");
  EXPECT_EQ(attrs["FSTYPE"], "ext4");
  auto lines = runner_.CallLines();
  EXPECT_EQ(lines[0], "sudo /usr/sbin/mke2fs -t ext4 -F -L tqv-home -m 0.1 " + img);
  // With only a device, e2label prints the label, so this call reads back what mke2fs wrote.
  EXPECT_EQ(lines[1], "sudo timeout=300 /usr/sbin/e2label " + img);
}

TEST_F(ImageTest, FormatOptionsAndLabelLengths) {
  // The label must be 1 to 16 bytes: sixteen-bytes-ab passes with exactly 16, seventeen-bytes-a
  // fails with 17, and so does the empty one. Extra options reach mke2fs through -E for ext4; the
  // ext3 row sets them too and its command omits them.
  struct Case {
    std::string label, type, extra;
    std::string want;  // mke2fs command line, or the fatal text
  } cases[] = {
      {"sixteen-bytes-ab", "ext4", "", "sudo /usr/sbin/mke2fs -t ext4 -F -L sixteen-bytes-ab -m 0.1 /dev/sdz1"},
      {"l", "ext4", "lazy_itable_init=0", "sudo /usr/sbin/mke2fs -t ext4 -F -L l -m 0.1 -E lazy_itable_init=0 /dev/sdz1"},
      {"l", "ext3", "lazy_itable_init=0", "sudo /usr/sbin/mke2fs -t ext3 -F -L l -m 0.1 /dev/sdz1"},
      {"seventeen-bytes-a", "ext4", "", "Label length constraint failed. Label: seventeen-bytes-a"},
      {"", "ext4", "", "Label length constraint failed. Label: "},
  };
  runner_.Answer({"/usr/sbin/e2label", "/dev/sdz1"}, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.type);
    // The flag is process-wide, so it is set for each row, also to empty, or the value of the row
    // before would remain.
    goflag::CommandLine().Set("extra_ext4_options", c.extra);
    runner_.Answer({"/usr/sbin/mke2fs", "-t", c.type, "-F", "-L", c.label, "-m", "0.1", "/dev/sdz1"}, "");
    runner_.Answer({"/usr/sbin/mke2fs", "-t", c.type, "-F", "-L", c.label, "-m", "0.1", "-E", c.extra, "/dev/sdz1"}, "");
    runner_.ClearCalls();
    try {
      FormatPartition("/dev/sdz1", c.label, c.type);
      ASSERT_FALSE(runner_.CallLines().empty());
      EXPECT_EQ(runner_.CallLines()[0], c.want);
    } catch (const FatalError& e) {
      EXPECT_EQ(e.what(), c.want);
      // The length is checked before any command runs, so a refused label leaves the partition
      // untouched.
      EXPECT_TRUE(runner_.calls().empty());
    }
  }
  goflag::CommandLine().Set("extra_ext4_options", "");
  // Extended partitions get no file system; "none" is the BIOS boot one.
  PartitionDef ext = Part("x", 1);
  ext.Type = "extended";
  runner_.ClearCalls();
  PreparePartition("/dev/sdz1", "", "", ext);
  EXPECT_TRUE(runner_.calls().empty());
  PartitionDef grub = Part("tqv-grub", 1);
  // FsType none still gets formatted: as ext4, with the label tqv-biosgrub in place of the
  // partition's own tqv-grub.
  grub.FsType = "none";
  runner_.Answer({"/usr/sbin/mke2fs", "-t", "ext4", "-F", "-L", "tqv-biosgrub", "-m", "0.1", "/dev/sdz1"}, "");
  PreparePartition("/dev/sdz1", "", "", grub);
  EXPECT_EQ(runner_.CallLines()[0], "sudo /usr/sbin/mke2fs -t ext4 -F -L tqv-biosgrub -m 0.1 /dev/sdz1");
}

// The format fails on all three tries, and the disk goes to the blacklist while FormatPartition
// returns normally instead of raising.
TEST_F(ImageTest, ThreeFailedFormatsBlacklistTheDisk) {
  std::string dev = "/dev/sdz1";
  fs::create_directories(Paths().root_dir + "/dev");
  std::ofstream(Paths().root_dir + dev).close();
  runner_.Allow(Tools().chown);  // the blacklist writer's chown, /bin/true here
  runner_.Answer({"/usr/sbin/mke2fs", "-t", "ext4", "-F", "-L", "tqv-data", "-m", "0.1", dev}, "mke2fs: bad", 1);
  runner_.Answer({"/usr/sbin/e2label", dev}, "");
  // The vendor, model and serial number expected below come from the inquiry replies, not from
  // lsblk, whose fields for them are empty.
  runner_.AnswerFromFile({"/usr/bin/sg_inq", dev}, "testdata/hardware/sg_inq_sata.txt");
  runner_.AnswerFromFile({"/usr/bin/sg_readcap", dev}, "testdata/hardware/sg_readcap_sda.txt");
  const char* cols =
      "TYPE,NAME,PKNAME,FSTYPE,MOUNTPOINT,UUID,LABEL,VENDOR,MODEL,SERIAL,ROTA,SIZE,RM,HCTL,DISC-MAX,MAJ:MIN,TRAN";
  runner_.Answer({"/usr/bin/lsblk", "-npPb", "-o", cols, dev},
                 "TYPE=\"part\" NAME=\"/dev/sdz1\" PKNAME=\"/dev/sdz\" FSTYPE=\"\" MOUNTPOINT=\"\" UUID=\"\" "
                 "LABEL=\"\" VENDOR=\"\" MODEL=\"\" SERIAL=\"\" ROTA=\"1\" SIZE=\"1048576\" RM=\"0\" "
                 "HCTL=\"1:0:0:0\" DISC-MAX=\"0\" MAJ:MIN=\"8:1\" TRAN=\"sata\"");
  FormatPartition(dev, "tqv-data", "ext4");
  // A wait follows each of the three tries, the last one too: 3 entries of 3 seconds.
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(3)));
  DiskBlacklist bl = GetDiskBlacklistFromJsonFile(GetDiskBlacklistJsonFilePath());
  ASSERT_EQ(bl.Serial2BlacklistDiskMap.count("ZC18JXYZ"), 1u);
  const auto& d = bl.Serial2BlacklistDiskMap["ZC18JXYZ"];
  EXPECT_EQ(d.Vendor, "ATA");
  EXPECT_EQ(d.Model, "ST4000NM0035-1V4");
  EXPECT_EQ(d.Cause.substr(0, 59), "Failed to format partition /dev/sdz1 with label tqv-data on");
  // Tries are numbered from 0, so the third and last is try 2.
  EXPECT_NE(d.Cause.find("on try 2 "), std::string::npos) << d.Cause;
}

TEST_F(ImageTest, AFailedLabelCountsAsAFailedFormat) {
  const std::string dev = "/dev/sdz2";
  runner_.Answer({"/usr/sbin/mke2fs", "-t", "ext4", "-F", "-L", "tqv-data", "-m", "0.1", dev}, "");
  // mke2fs succeeds here, but the failing e2label makes the whole try count as failed, so the
  // format itself is run again each time.
  runner_.Answer({"/usr/sbin/e2label", dev}, "e2label: no", 1);
  FormatPartition(dev, "tqv-data", "ext4");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(3)));
  int formats = 0;
  for (const auto& line : runner_.CallLines()) formats += line.find("/usr/sbin/mke2fs") != std::string::npos;
  EXPECT_EQ(formats, 3);
}

// partprobe and sgdisk succeed while parted has no prepared answer, so the partitioning commands
// are what fails.
TEST_F(ImageTest, PartedFailuresEndInAFatalError) {
  runner_.Answer({"/usr/sbin/partprobe", "/dev/sdy"}, "");
  runner_.Answer({"/usr/sbin/sgdisk", "--zap-all", "/dev/sdy"}, "");
  runner_.Answer({"/usr/sbin/sgdisk", "--clear", "/dev/sdy"}, "");
  auto scheme = DataDiskScheme();
  // Nothing real runs here: the runner answers from fixtures only.
  try {
    InitializeAndPartitionDisk("/dev/sdy", "HddDisk", "", &scheme);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Failed to partition disk /dev/sdy");
  }
  // Five waits come before the error is raised. Their lengths are only bounded, at 119 seconds.
  ASSERT_EQ(waits_.size(), 5u);
  for (auto w : waits_) EXPECT_LE(w, std::chrono::seconds(119));
}

}  // namespace
}  // namespace util::utils
