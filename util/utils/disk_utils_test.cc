/*
 * Runs the disk helpers without real disks: a recording runner answers command lines with prepared
 * output, and the sysfs and device files lie below a temporary root. DiskUtilsTest redirects the
 * global paths and tools for each test and restores them, and DiskInventoryTest adds the disks of
 * kNode. A command without a prepared answer fails, which several tests use as their error case,
 * and a new answer for a command replaces the old one. Command lines, JSON and many messages are
 * compared literally, so a change of wording in the code needs a change here.
 */
#include "util/utils/disk_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/mdadm_utils.h"
#include "util/utils/nvme_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/testing/fake_disks.h"
#include "util/utils/testing/recording_runner.h"
#include "util/utils/udevadm_utils.h"

namespace util::utils {
namespace {

namespace fs = std::filesystem;

// Creates missing parent directories, so a test can name a deep sysfs path directly. The stream is
// a temporary and closes at the end of the statement, so the text can be read back at once.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A read error turns into a marker text, so a comparison fails with a readable difference.
std::string Slurp(const std::string& path) {
  auto [data, err] = ReadFile(path);
  return err ? "<missing>" : data;
}

// Everything a test writes lands in dir_, and each test gets a fixture of its own, so files and
// prepared answers do not carry over from one test to the next.
class DiskUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths() and Tools() are shared by the whole process. The copies must be taken before the
    // first change, or TearDown would restore the test values.
    saved_ = Paths();
    saved_tools_ = Tools();
    Paths().database_dir = dir_.Path("db");
    Paths().root_dir = dir_.Path("root");
    fs::create_directories(Paths().database_dir);
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().sudo = "/bin/true";  // the node file writer's chown
    runner_.Allow(Tools().chown);
  }
  void TearDown() override {
    Paths() = saved_;
    Tools() = saved_tools_;
  }
  // Reads the root at call time, so it follows a test that switches root_dir midway.
  std::string Root(const std::string& p) { return Paths().root_dir + p; }
  tarvex::testing::ScopedTempDir dir_{"disk_utils_test"};
  NodePaths saved_;
  ToolPaths saved_tools_;
  testing::RecordingRunner runner_;
};

// The first entry for a serial stays, and later adds for it change neither the cause nor the file.
// An entry without a serial is dropped because the serial is the key.
TEST_F(DiskUtilsTest, BlacklistAddsOncePerSerial) {
  AddDiskIntoBlacklist("", "", "S1", "format failed");
  std::string first = Slurp(GetDiskBlacklistJsonFilePath());
  // Pins the exact file layout: one space of indent per level and no newline at the end.
  EXPECT_EQ(first,
            "{\n \"Serial2BlacklistDiskMap\": {\n  \"S1\": {\n   \"Vendor\": \"\",\n   \"Model\": \"\",\n"
            "   \"Serial\": \"S1\",\n   \"Cause\": \"format failed\"\n  }\n }\n}");
  AddDiskIntoBlacklist("v", "m", "S1", "another cause");
  EXPECT_EQ(Slurp(GetDiskBlacklistJsonFilePath()), first);
  AddDiskIntoBlacklist("v", "m", "", "no serial");
  EXPECT_EQ(GetDiskBlacklistFromJsonFile(GetDiskBlacklistJsonFilePath()).Serial2BlacklistDiskMap.size(), 1u);
  // The file is written through a temporary one, which must not be left behind.
  EXPECT_FALSE(FileExists(GetDiskBlacklistJsonFilePath() + ".tmp"));
}

// Follows one list file through broken content, adding, the flag that turns the list off, and
// removal.
TEST_F(DiskUtilsTest, Whitelist) {
  std::string path = GetDiskWhitelistJsonFilePath();
  // A file that does not parse reads as an empty list, so no disk counts as whitelisted.
  Write(path, "{not json");
  EXPECT_FALSE(IsDiskInWhitelist("W1"));
  AddDiskIntoWhitelist("v", "", "W1", "c");  // needs vendor, model and serial
  EXPECT_EQ(Slurp(path), "{not json");
  // A complete entry replaces the broken file with a valid list of one disk.
  AddDiskIntoWhitelist("v", "m", "W1", "c");
  EXPECT_TRUE(IsDiskInWhitelist("W1"));
  EXPECT_EQ(GetDiskWhitelistFromJsonFile(path).Serial2WhitelistDiskMap.size(), 1u);
  EXPECT_NE(Slurp(path).find("\"Vendor\": \"v\""), std::string::npos);

  // With the flag off the answer is no, although W1 is still in the file. Flags are global to the
  // process, so it is set back right away.
  goflag::CommandLine().Set("disk_whitelist", "false");
  EXPECT_FALSE(IsDiskInWhitelist("W1"));
  goflag::CommandLine().Set("disk_whitelist", "true");

  fs::remove(path);
  RemoveDiskFromWhitelist({"nothing"});  // rewrites the file even so
  EXPECT_TRUE(FileExists(path));
  AddDiskIntoWhitelist("v", "m", "W2", "c");
  // W3 was never listed; removing it along with W2 does no harm.
  RemoveDiskFromWhitelist({"W2", "W3"});
  EXPECT_FALSE(IsDiskInWhitelist("W2"));
}

// Covers the rotational flag, the removable flag, and the USB and address probes that follow the
// device link.
TEST_F(DiskUtilsTest, RotationalAndRemovableProbes) {
  Write(Root("/sys/block/sda/queue/rotational"), "0\n");
  Write(Root("/sys/block/sdb/queue/rotational"), "1\n");
  Write(Root("/sys/block/sdc/queue/rotational"), "2\n");
  Write(Root("/sys/block/sdb/removable"), "1\n");
  // The probe reads the flag by running cat, so each file also needs a prepared answer; Slurp
  // keeps the two the same.
  for (const char* d : {"sda", "sdb", "sdc"}) {
    std::string p = Root(std::string("/sys/block/") + d + "/queue/rotational");
    runner_.Answer({"/usr/bin/cat", p}, Slurp(p));
  }
  EXPECT_TRUE(IsSsdByRotational("/dev/sda"));
  EXPECT_FALSE(IsHddByRotational("/dev/sda"));
  EXPECT_TRUE(IsHddByRotational("/dev/sdb"));
  EXPECT_FALSE(IsSsdByRotational("/dev/sda1"));  // no file of its own
  EXPECT_FALSE(IsHddByRotational("/dev/sda1"));
  // A flag that is neither 0 nor 1: logged, neither kind.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(IsSsdByRotational("/dev/sdc"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Invalid output 2 found while checking if the device /dev/sdc is an SSD"), std::string::npos)
      << log;
  EXPECT_TRUE(IsDiskRemovable("/dev/sdb"));
  // sda has no removable file, and that reads as not removable.
  EXPECT_FALSE(IsDiskRemovable("/dev/sda"));

  // A disk behind USB, and its SCSI address from the resolved device link.
  fs::create_directories(Root("/sys/devices/pci0/usb1/1-1/host6/target6:0:0/6:0:0:0"));
  fs::create_directories(Root("/sys/block/sdu"));
  // The device entry is a link whose resolved path tells both facts: the "usb1" part marks the
  // bus, and the last part, "6:0:0:0", is the SCSI address.
  fs::create_symlink(Root("/sys/devices/pci0/usb1/1-1/host6/target6:0:0/6:0:0:0"), Root("/sys/block/sdu/device"));
  EXPECT_TRUE(IsDeviceOnUsbBus("/dev/sdu"));
  // sdu has no removable file either; being behind USB is enough.
  EXPECT_TRUE(IsDiskRemovable("/dev/sdu"));
  EXPECT_FALSE(IsDeviceOnUsbBus("/dev/sda"));
  EXPECT_EQ(GetHctl("/dev/sdu"), "6:0:0:0");
}

// sda answers from a recorded property dump, sdi carries an iSCSI link name, and sdx has no answer
// at all.
TEST_F(DiskUtilsTest, ExternalDiskAndUdevProperties) {
  runner_.AnswerFromFile({"/usr/bin/udevadm", "info", "--query=property", "--name=/dev/sda"},
                         "testdata/hardware/udevadm_sda.txt");
  runner_.Answer({"/usr/bin/udevadm", "info", "--query=property", "--name=/dev/sdi"},
                 "DEVLINKS=/dev/disk/by-path/ip-10.0.0.1:3260-iscsi-iqn.2003-01.org:t1-lun-0");
  // The first line holding the name answers, even a longer property's.
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "ID_SCSI_SERIAL").first, "S45PNA0MUDEV");
  // "SERIAL" is also part of the longer ID_SCSI_SERIAL, whose line comes first, so that value is
  // returned. The full name ID_SERIAL finds its own line.
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "SERIAL").first, "S45PNA0MUDEV");
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "ID_SERIAL").first, "S45PNA0M");
  EXPECT_EQ(GetDiskPropertyFromUdevadm("/dev/sda", "NOPE").second.Message(),
            "Unable to find propery NOPE using udevadm info command for disk /dev/sda.");
  EXPECT_EQ(runner_.CallLines().back(), "timeout=30 /usr/bin/udevadm info --query=property --name=/dev/sda");
  // A known transport settles the question: "sas" makes sdi internal despite its iSCSI link. Only
  // an empty transport falls back to udev, where sdi is external; sdx, for which udev fails, is
  // not.
  struct Case {
    std::string tran, dev;
    bool external;
  } cases[] = {{"fc", "/dev/sda", true}, {"iscsi", "/dev/sda", true}, {"sas", "/dev/sdi", false},
               {"", "/dev/sdi", true},   {"", "/dev/sda", false},      {"", "/dev/sdx", false}};
  for (const auto& c : cases) EXPECT_EQ(IsDiskExternalDisk(c.tran, c.dev), c.external) << c.tran << c.dev;
}

// Checks the capacity and the SSD probe of virtual disks, both read from the text output of tools.
TEST_F(DiskUtilsTest, ScsiTools) {
  runner_.AnswerFromFile({"/usr/bin/sg_readcap", "/dev/sda"}, "testdata/hardware/sg_readcap_sda.txt");
  runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdb"}, "Read Capacity results:");
  runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdc"}, "sg_readcap: failed", 99);
  EXPECT_EQ(FindDiskCapacity("/dev/sda").first, 480103981056u);
  // The command succeeds here but prints no size, which must be an error and not a capacity of 0.
  EXPECT_TRUE(FindDiskCapacity("/dev/sdb").second);
  auto [zero, err] = FindDiskCapacity("/dev/sdc");
  EXPECT_EQ(zero, 0u);
  // The first 43 characters are the fixed part of the message; the runner's own error text
  // follows.
  EXPECT_EQ(err.Message().substr(0, 43), "Failed to execute /usr/bin/sg_readcap, err=");
  EXPECT_EQ(runner_.CallLines()[0], "sudo timeout=120 /usr/bin/sg_readcap /dev/sda");

  runner_.Answer({"sg_vpd", "-q", "--page=bdc", "/dev/sda"}, "Non-rotating medium (e.g. solid state)\nProduct type");
  runner_.Answer({"sg_vpd", "-q", "--page=bdc", "/dev/sdb"}, "7200 rpm");
  // The text "Non-rotating medium" means SSD, a speed such as "7200 rpm" means HDD. sdz has no
  // answer and gives an error rather than a guess.
  EXPECT_TRUE(IsVirtualSsd("/dev/sda").first);
  EXPECT_FALSE(IsVirtualSsd("/dev/sdb").first);
  EXPECT_EQ(IsVirtualSsd("/dev/sdz").second.Message().substr(0, 39), "Cannot determine disk tier for /dev/sdz");
}

// Splitting and joining of partition paths, then the glob for partitions, then partprobe.
TEST_F(DiskUtilsTest, PartitionPaths) {
  struct Case {
    std::string path, disk;
    int number;
  } cases[] = {{"/dev/sda12", "/dev/sda", 12}, {"/dev/nvme1n1p3", "/dev/nvme1n1", 3}, {"/dev/vdb1", "/dev/vdb", 1}};
  // For NVMe the "p" belongs to neither half: "/dev/nvme1n1p3" gives "/dev/nvme1n1" and 3, and the
  // digit that ends the disk name stays with the disk.
  for (const auto& c : cases) EXPECT_EQ(SplitDevPath(c.path), std::make_pair(c.disk, c.number)) << c.path;
  try {
    // A path without a partition number is a fatal error, which surfaces as an exception in tests.
    SplitDevPath("/dev/sdb");
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 24), "Invalid input: /dev/sdb ");
  }
  EXPECT_EQ(CreatePartitionDevPath("/dev/nvme0n1", 2), "/dev/nvme0n1p2");
  EXPECT_EQ(CreatePartitionDevPath("/dev/sdc", 1), "/dev/sdc1");

  // sdaa1 shares the prefix "sda" and must not show up among the partitions of sda.
  for (const char* n : {"sda", "sda1", "sda10", "sda2", "sdaa1", "nvme0n1", "nvme0n1p1"}) Write(Root("/dev/") + n, "");
  // Text order, so sda10 comes before sda2. The paths are expected without the temporary root in
  // front.
  EXPECT_EQ(GetDevicePartitions("/dev/sda").first,
            (std::vector<std::string>{"/dev/sda1", "/dev/sda10", "/dev/sda2"}));
  EXPECT_EQ(GetDevicePartitions("/dev/nvme0n1").first, (std::vector<std::string>{"/dev/nvme0n1p1"}));
  EXPECT_TRUE(GetDevicePartitions("/dev/sdq").first.empty());

  runner_.Answer({"/usr/sbin/partprobe", "/dev/sda"}, "");
  EXPECT_FALSE(NotifyOsPartitionChange({"/dev/sda"}));
  EXPECT_EQ(runner_.CallLines().back(), "sudo timeout=60 /usr/sbin/partprobe /dev/sda");
  // Only sda has a prepared answer, so the call for sdb fails and the error must reach the caller.
  EXPECT_TRUE(NotifyOsPartitionChange({"/dev/sdb"}));
}

// A node with a 480 GB system SSD, a SATA SSD, an NVMe SSD and two HDDs (one
// of exactly 800 GB, which is not a system disk).
const std::vector<testing::FakeDisk> kNode = {
    {"/dev/sda", "ATA", "SAMSUNG MZ7LH480", "S45PNA0M", 480103981056, true, "0:0:0:0"},
    {"/dev/sdb", "ATA", "SAMSUNG MZ7LH960", "S45PNA0N", 960197124096, true, "1:0:0:0"},
    {"/dev/sdc", "ATA", "ST4000NM0035", "ZC1A2B3C", 4000787030016, false, "2:0:0:0"},
    {"/dev/sdd", "ATA", "ST800NM0001", "ZC9Y8X7W", 800000000000, false, "3:0:0:0"},
    {"/dev/nvme0n1", "NVMe", "SAMSUNG MZWLJ1T9", "S3EVNX0K1", 1920383410176, true, "0000:5e:00.0", "nvme"},
};

// Besides collecting the paths, checks on every use that the counter of the group equals the
// length of its list.
std::vector<std::string> DevPaths(const AttachedDiskInfo& g) {
  std::vector<std::string> out;
  for (const auto& d : g.DiskList) out.push_back(d->Path);
  EXPECT_EQ(g.NumOfDisk, out.size());
  return out;
}

const std::vector<std::string> kLshw = {"/usr/sbin/lshw", "-class", "storage", "-disable", "network",
                                        "-disable",       "disk",   "-disable", "bus"};

// One storage controller at PCI address 0000:01:00.0.
void AnswerController(testing::RecordingRunner& r, const std::string& description, const std::string& product,
                      const std::string& subsystem) {
  // The PCI address in the bus info line is the one lspci is asked about below, so the two texts
  // must agree.
  r.Answer(kLshw, "*-c0\ndescription: " + description + "\nproduct: " + product +
                      "\nvendor: v\nversion: 1\nbus info: pci@0000:01:00.0\nconfiguration: driver=d latency=0\n");
  r.Answer({"/usr/sbin/lspci", "-v", "-s", "0000:01:00.0"}, "\tSubsystem: " + subsystem);
}

// The base SetUp has to run first, because the fake disks are created below the root directory it
// sets.
class DiskInventoryTest : public DiskUtilsTest {
 protected:
  void SetUp() override {
    DiskUtilsTest::SetUp();
    testing::AddFakeDisks(runner_, kNode);
  }
};

// sda is an SSD too, but the system group takes it first, so sdb is the only SATA SSD.
TEST_F(DiskInventoryTest, GroupsAndIdentity) {
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  EXPECT_EQ(DevPaths(all.SystemDiskInfo), std::vector<std::string>{"/dev/sda"});
  EXPECT_EQ(DevPaths(all.NvmeSsdInfo), std::vector<std::string>{"/dev/nvme0n1"});
  EXPECT_EQ(DevPaths(all.SataSsdInfo), std::vector<std::string>{"/dev/sdb"});
  EXPECT_EQ(DevPaths(all.HddInfo), (std::vector<std::string>{"/dev/sdc", "/dev/sdd"}));
  const DiskInfo* nvme = all.FindDiskInfoBySerial("S3EVNX0K1");
  ASSERT_NE(nvme, nullptr);
  // The address is a PCIe address for NVMe and a SCSI address for the HDD below.
  EXPECT_EQ(nvme->Address, "0000:5e:00.0");
  EXPECT_EQ(nvme->Type, "NvmeDisk");
  // This is the firmware reported by the nvme tool, which replaces the revision read with sg_inq.
  EXPECT_EQ(nvme->Revision, "1.0");
  const DiskInfo* hdd = all.FindDiskInfoBySerial("ZC1A2B3C");
  ASSERT_NE(hdd, nullptr);
  EXPECT_EQ(hdd->Address, "2:0:0:0");
  EXPECT_EQ(hdd->Capacity, 4000787030016u);
  EXPECT_EQ(all.FindDiskInfoBySerial("nope"), nullptr);
}

TEST_F(DiskInventoryTest, SsdHddRatioAndDiskLimits) {
  auto [ratio, err] = GetSsdHddRatio();
  ASSERT_FALSE(err) << err.Message();
  // SSDs sdb and nvme0n1 hold 2880580534272 bytes, HDDs sdc and sdd 4800787030016, and the
  // quotient is about 0.60002. The 480 GB of sda are in neither sum.
  EXPECT_FLOAT_EQ(ratio, 0.6000225f);

  // A limit equal to the actual value passes: two HDDs against 2, and 4000787030016 bytes against
  // the same number. The sizes in the message are bytes divided by 2^30.
  struct Case {
    uint32_t maxDisks;
    uint64_t maxSize;
    std::string want;
  } cases[] = {
      {0, 0, ""},
      {2, 0, ""},
      {1, 0, "Maximum number of Hdd disks allowed: 1. Totalnumber of Hdd disks present: 2"},
      {0, 4000787030016, ""},
      {0, 4000000000000, "Found disk with Size 3726.023277 GB. Maximum capicatyallowed: 3725.290298 GB"},
  };
  for (const auto& c : cases) {
    Error e = CheckDiskConf(c.maxDisks, c.maxSize);
    EXPECT_EQ(e ? e.Message() : "", c.want) << c.maxDisks << " " << c.maxSize;
  }

  // Only system disks and HDDs: no SSD capacity.
  testing::AddFakeDisks(runner_, {kNode[0], kNode[2]});
  // The shorter disk list replaces kNode. sda is a system disk, so its capacity does not count as
  // SSD.
  EXPECT_EQ(GetSsdHddRatio().second.Message(),
            "Failed to get SSD or HDD capacity, ssdTotalCapacity=0, hddTotalCapacity=4000787030016");
}

// Each case pairs a driver with a chassis slot map and names the device path expected for each
// slot. With two system disks, the fixed text HWRAID cannot be given to one of them, so the map
// stays empty.
TEST_F(DiskInventoryTest, LocationMapByDriver) {
  struct Case {
    std::string name, driver;
    std::vector<testing::FakeDisk> disks;
    PhyMap uiSlots;
    std::map<std::string, std::string> want;  // UI slot -> device path
  } cases[] = {
      // The slot whose PHY no disk reports is left out.
      {"nvme", "nvme", kNode, {{"1", "0000:5e:00.0"}, {"2", "0000:99:00.0"}}, {{"1", "/dev/nvme0n1"}}},
      {"unknown driver", "qla2xxx", kNode, {{"1", "0000:5e:00.0"}}, {}},
      {"hardware RAID volume",
       "hardware-raid",
       {{"/dev/sda", "HPE", "LOGICAL VOLUME", "PDNLH0BRH8", 480103981056, true, "0:1:0:0"}, kNode[2]},
       {{"Boot", "HWRAID"}},
       {{"Boot", "/dev/sda"}}},
      {"two system disks",
       "hardware-raid",
       {{"/dev/sda", "HPE", "LOGICAL VOLUME", "PDNLH0BRH8", 480103981056, true, "0:1:0:0"},
        {"/dev/sdb", "ATA", "SAMSUNG MZ7LH480", "S45PNA0M", 480103981056, true, "0:0:0:0"}},
       {{"Boot", "HWRAID"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case, so device files of the previous case cannot be found. TearDown
    // puts the original path back.
    tarvex::testing::ScopedTempDir root{"disk_location_root"};
    Paths().root_dir = root.path();
    testing::AddFakeDisks(runner_, c.disks);
    DiskLocationMap m = ComputeDiskLocationMap(c.driver, c.uiSlots);
    std::map<std::string, std::string> got;
    for (const auto& [slot, id] : m.SlotMap) got[slot] = id.Path;
    EXPECT_EQ(got, c.want);
  }
}

// Three hosts are listed but only two belong to ahci, so sdd on host 2 must stay out of the PHY
// map.
TEST_F(DiskInventoryTest, LocationMapOverAhciPhys) {
  runner_.Answer({"/usr/bin/lsscsi", "-H"}, "[0]    ahci\n[1]    ahci\n[2]    mpt3sas");
  runner_.Answer({"/usr/bin/lsscsi"},
                 "[0:0:0:0]    disk    ATA      SAMSUNG MZ7LH480 404Q  /dev/sda\n"
                 "[1:0:0:0]    disk    ATA      ST4000NM0035     TN03  /dev/sdc\n"
                 "[2:0:3:0]    disk    ATA      ST800NM0001      TN03  /dev/sdd");
  for (const char* hctl : {"0:0:0:0", "1:0:0:0"})
    runner_.Answer({"/usr/bin/lsscsi", "-t", "-L", hctl}, "  transport=sata");
  // The ATA port of each SATA disk is its PHY.
  const std::pair<const char*, const char*> links[] = {{"0:0:0:0", "ata3/host0/target0:0:0/0:0:0:0"},
                                                       {"1:0:0:0", "ata5/host1/target1:0:0/1:0:0:0"}};
  for (const auto& [hctl, dev] : links) {
    // The number after "ata" in the resolved path is the PHY: "ata3/host0/..." gives "3" for
    // address 0:0:0:0.
    std::string target = Root(std::string("/sys/devices/pci0000:00/0000:00:17.0/") + dev);
    fs::create_directories(target);
    fs::create_directories(Root("/sys/bus/scsi/devices"));
    fs::create_symlink(target, Root(std::string("/sys/bus/scsi/devices/") + hctl));
  }
  EXPECT_EQ(GetDevSerialToPhyMap("ahci"), (PhyMap{{"S45PNA0M", "3"}, {"ZC1A2B3C", "5"}}));
  // Slot "3" asks for PHY "7", which no disk has, so two slots remain.
  DiskLocationMap m = ComputeDiskLocationMap("ahci", {{"1", "3"}, {"2", "5"}, {"3", "7"}});
  std::map<std::string, std::string> got;
  for (const auto& [slot, id] : m.SlotMap) got[slot] = id.Path + " " + id.Serial;
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"1", "/dev/sda S45PNA0M"}, {"2", "/dev/sdc ZC1A2B3C"}}));
}

// The controller tool supplies serial and PHY, the inventory the device path; the serial joins the
// two.
TEST_F(DiskInventoryTest, LocationMapFromStorCliJoinsSerials) {
  AnswerController(runner_, "RAID bus controller", "MegaRAID SAS-3 3108", "LSI Logic / Symbios Logic Device 9361");
  runner_.Answer({kStorCliPath, "/call", "/eall", "show", "nolog"}, "Status = Success");
  runner_.AnswerFromFile({kStorCliPath, "/call", "/eall", "/sall", "show", "all", "nolog"},
                         "testdata/hardware/storcli_drives_encl.txt");
  // Slot 5's drive is not in the inventory; no drive sits at PHY 9.
  DiskLocationMap m = ComputeDiskLocationMap("megaraid_sas", {{"A1", "3"}, {"A2", "5"}, {"A3", "9"}});
  ASSERT_EQ(m.SlotMap.size(), 1u);
  const DiskIdentifier& id = m.SlotMap["A1"];
  EXPECT_EQ(id.Path, "/dev/sdc");
  EXPECT_EQ(id.Serial, "ZC1A2B3C");
  // Model and vendor come from the disk's own identification, so they match kNode.
  EXPECT_EQ(id.Model, "ST4000NM0035");
  EXPECT_EQ(id.Vendor, "ATA");
}

// Builds the address map, saves and reloads it, pins the file text, and ends with the slot lookup.
TEST_F(DiskInventoryTest, AddressMapFileAndLookup) {
  AllDiskLocationMap m = GetAddressBasedDiskLocationMap();
  ASSERT_EQ(m.LocationMap.size(), 4u);
  // The slot key is the disk address: a PCIe address for NVMe and a SCSI address for the others.
  EXPECT_EQ(m.LocationMap["NvmeSsdDisk"].SlotMap["0000:5e:00.0"].Serial, "S3EVNX0K1");
  EXPECT_EQ(m.LocationMap["HddDisk"].SlotMap.size(), 2u);
  EXPECT_EQ(m.LocationMap["SystemDisk"].SlotMap["0:0:0:0"].Model, "SAMSUNG MZ7LH480");

  const std::string path = GetDiskLocationJsonFilePath();
  // Nothing has been saved yet, so loading reports the missing file.
  EXPECT_EQ(GetDiskLocationMapFromJsonFile(path).second.Message(), "File " + path + " does not exist!");
  SaveDiskLocationMapIntoJsonFile(path, m);
  auto [back, err] = GetDiskLocationMapFromJsonFile(path);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->LocationMap["HddDisk"].SlotMap["3:0:0:0"].Path, "/dev/sdd");
  // The temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(Paths().database_dir), fs::directory_iterator()), 1);

  // Shows the layout with few entries. The groups are written in key order although SataSsdDisk
  // was added first, and the non-nil empty slot map appears as {}.
  AllDiskLocationMap small;
  small.LocationMap["SataSsdDisk"].SlotMap["B"] = DiskIdentifier{"M", "/dev/sdb", "S", "V"};
  small.LocationMap["HddDisk"].SlotMap.MakeNonNil();
  SaveDiskLocationMapIntoJsonFile(path, small);
  EXPECT_EQ(Slurp(path),
            "{\n \"locationMap\": {\n  \"HddDisk\": {\n   \"slotMap\": {}\n  },\n  \"SataSsdDisk\": {\n"
            "   \"slotMap\": {\n    \"B\": {\n     \"Model\": \"M\",\n     \"Path\": \"/dev/sdb\",\n"
            "     \"Serial\": \"S\",\n     \"Vendor\": \"V\"\n    }\n   }\n  }\n }\n}");
  // Text that breaks off in the middle must give a parse error, not a partly filled map.
  Write(path, "{\"locationMap\": [");
  EXPECT_EQ(GetDiskLocationMapFromJsonFile(path).second.Message().substr(0, 29), "Failed to parse Json with err");

  // The lookup goes by device path only.
  EXPECT_EQ(LookupUiSlot(m, "/dev/sdc", "other-serial", "SataSsdDisk"), std::make_pair(std::string("2:0:0:0"), Error()));
  auto [slot, miss] = LookupUiSlot(m, "/dev/sdx", "S1", "HddDisk");
  // A miss returns "A" along with the error; serial and type appear only in the message.
  EXPECT_EQ(slot, "A");
  EXPECT_EQ(miss.Message(), "UI slot not found for /dev/sdx/S1/HddDisk");
}

// Calls the function with zero, one and two fault files in place. Only the middle call may write.
TEST_F(DiskInventoryTest, SesLedNeedsExactlyOneEnclosureFault) {
  const std::string dev = Root("/sys/block/sdc/device/");
  // The answer covers turning on Slot03, with sudo in front of tee only.
  runner_.AnswerPipe({{"echo", "1"}, {Tools().sudo, "-n", "tee", dev + "enclosure_device:Slot03/fault"}}, "1");
  ControlDiskLocatorLedViaSes("/dev/sdc", true);  // no match
  Write(dev + "enclosure_device:Slot03/fault", "0");
  ControlDiskLocatorLedViaSes("/dev/sdc", true);
  Write(dev + "enclosure_device:Slot04/fault", "0");
  ControlDiskLocatorLedViaSes("/dev/sdc", false);  // two matches
  std::vector<std::string> pipes;
  for (const auto& call : runner_.CallLines())
    if (call.rfind("pipe ", 0) == 0) pipes.push_back(call);
  // Exactly one pipe in the whole run shows that both other calls gave up before writing.
  EXPECT_EQ(pipes, std::vector<std::string>{"pipe echo 1 | " + Tools().sudo + " -n tee " + dev +
                                            "enclosure_device:Slot03/fault"});
}

// For each HBA model one LED command is expected, or none if the serial is not listed or the model
// has no support.
TEST_F(DiskInventoryTest, LedDispatchByHbaModel) {
  Write(Root("/sys/block/sdc/device/enclosure_device:Slot03/fault"), "0");
  // The serial is replaced in each case. The path matters only for the Smart Array case, which
  // goes through the sysfs fault file.
  DiskIdentifier id{"ST4000NM0035", "/dev/sdc", "WBN0ABCD", "ATA"};
  struct Case {
    std::string name, description, product, subsystem, serial;
    std::string want;  // the LED call, empty for none
  } cases[] = {
      {"Smart Array Gen9", "Serial Attached SCSI controller", "Smart Array Gen9 Controllers", "HP", "WBN0ABCD",
       "pipe echo 1 | " + Tools().sudo + " -n tee " + Root("/sys/block/sdc/device/enclosure_device:Slot03/fault")},
      {"Smart Array Gen9, serial not listed", "Serial Attached SCSI controller", "Smart Array Gen9 Controllers",
       "HP", "nope", ""},
      {"MegaRAID", "RAID bus controller", "MegaRAID SAS-3 3108", "LSI", "ZC1A2B3C",
       std::string("sudo ") + kStorCliPath + " /c0/e252/s3 start locate nolog"},
      {"SmartIOC", "Serial Attached SCSI controller", "Smart Storage PQI 12G SAS/PCIe 3", "Adaptec", "ZC1A2B3C",
       std::string("sudo ") + kArcconfPath + " IDENTIFY 1 DEVICE 0 3 TIME 3600"},
      {"AHCI", "SATA controller", "C620 [AHCI mode]", "Intel", "ZC1A2B3C", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All controller tools are answered in every case, so a wrong branch would show up as a
    // different LED command and not merely as a failed query.
    AnswerController(runner_, c.description, c.product, c.subsystem);
    runner_.Answer({kSsaCliPath, "controller", "all", "show", "detail"}, "Smart HBA x in Slot 0");
    runner_.AnswerFromFile({kSsaCliPath, "ctrl", "slot=0", "pd", "all", "show", "detail"},
                           "testdata/hardware/ssacli_pd_slot0.txt");
    runner_.Answer({kStorCliPath, "/call", "/eall", "show", "nolog"}, "");
    runner_.AnswerFromFile({kStorCliPath, "/call", "/eall", "/sall", "show", "all", "nolog"},
                           "testdata/hardware/storcli_drives_encl.txt");
    runner_.Answer({kArcconfPath, "LIST"}, "Controller 1: Optimal, Adaptec SmartIOC 2100");
    runner_.AnswerFromFile({kArcconfPath, "GETCONFIG", "1", "PD"}, "testdata/hardware/arcconf_pd.txt");
    // Drops the calls of the previous case, which would otherwise be counted again.
    runner_.ClearCalls();
    id.Serial = c.serial;
    ControlDiskLocatorLed(id, true);
    std::vector<std::string> leds;
    // Keeps only the commands that switch an LED: the sysfs pipe, the storcli start and the
    // arcconf IDENTIFY. The queries that find the controller and its drives are ignored.
    for (const auto& call : runner_.CallLines())
      if (call.rfind("pipe ", 0) == 0 || call.find(" start ") != std::string::npos ||
          call.find("IDENTIFY") != std::string::npos)
        leds.push_back(call);
    EXPECT_EQ(leds, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
  }
}

// Shows which rule wins. The model overrides the vendor, as with SATADOM on ATA or QEMU on
// LIO-ORG, and the removable flag overrides both. "VMware Disk" lacks the word "Virtual", so there
// the vendor alone makes the type.
TEST_F(DiskUtilsTest, IdentificationTypes) {
  struct Case {
    std::string vendor, model;
    bool removable;
    std::string type;
  } cases[] = {
      {"ATA", "SAMSUNG MZ7LH480", false, "SataDisk"},
      {"ATA", "SuperMicro SATADOM-SL 3ME", false, "SataDomDisk"},
      {"ATA", "SAMSUNG MZ7LH480", true, "SataDomDisk"},
      {"SEAGATE", "ST4000NM0025", false, "SasDisk"},
      {"HPE", "LOGICAL VOLUME", false, "HwRaidDisk"},
      {"VMware", "Virtual disk", false, "VirtualDisk"},
      {"VMware", "VMware Disk", false, "VirtualDisk"},
      {"LIO-ORG", "QEMU HARDDISK", false, "VirtualDisk"},
      {"Google", "PersistentDisk", false, "VirtualDisk"},
      {"NVMe", "SAMSUNG MZWLJ1T9", false, "NvmeDisk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor + " " + c.model);
    testing::AddFakeDisks(runner_, {{"/dev/sda", c.vendor, c.model, "S1", 480103981056, true, "0:0:0:0"}});
    // Written for every case, so the 1 of the removable case does not leak into the next.
    Write(Root("/sys/block/sda/removable"), c.removable ? "1\n" : "0\n");
    auto [d, err] = GetBasicDiskInfo("/dev/sda");
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(d->Type, c.type);
    EXPECT_EQ(d->Vendor, c.vendor);
    EXPECT_EQ(d->Model, c.model);
    // The path is /dev/sda even for the NVMe vendor, so revision and address come from sg_inq and
    // lsblk in each case.
    EXPECT_EQ(d->Revision, "0001");
    EXPECT_EQ(d->Address, "0:0:0:0");
  }
}

// Covers the serial fallback, each reason for refusing a disk, and the whitelist as the way around
// one of them.
TEST_F(DiskUtilsTest, IdentificationSerialsAndErrors) {
  testing::AddFakeDisks(runner_, {{"/dev/sda", "ATA", "SAMSUNG", "LSBLK-SN", 480103981056, true, "0:0:0:0"},
                                  {"/dev/sdb", "LIO-ORG", "disk1", "ISCSI01", 107374182400, false, "2:0:0:0", "iscsi"},
                                  {"/dev/xvda", "Xen", "disk", "X1", 107374182400, false, "3:0:0:0"}});
  // No serial line in the inquiry: the lsblk serial.
  runner_.Answer({"/usr/bin/sg_inq", "/dev/sda"}, "Vendor identification: ATA\nProduct identification: SAMSUNG");
  EXPECT_EQ(GetBasicDiskInfo("/dev/sda").first->Serial, "LSBLK-SN");

  // Each path stops at a different check: no device file, a Xen device name, and an iSCSI disk
  // that is not whitelisted.
  struct Case {
    std::string path, error;
  } cases[] = {
      {"/dev/sdz", "Disk /dev/sdz does not exist."},
      {"/dev/xvda", "Disk /dev/xvda is not a SCSI disk."},
      {"/dev/sdb", "Found external disk disk1."},
  };
  for (const auto& c : cases) {
    auto [d, err] = GetBasicDiskInfo(c.path);
    EXPECT_FALSE(d.has_value()) << c.path;
    EXPECT_EQ(err.Message(), c.error);
  }
  // Replaces the earlier good answer with exit code 99, so identification stops at sg_inq.
  runner_.Answer({"/usr/bin/sg_inq", "/dev/sda"}, "sg_inq: error opening file", 99);
  EXPECT_EQ(GetBasicDiskInfo("/dev/sda").second.Message().substr(0, 40), "Failed to execute /usr/bin/sg_inq, err=F");
  // A whitelisted external disk is identified.
  AddDiskIntoWhitelist("LIO-ORG", "disk1", "ISCSI01", "assimilated");
  // The same disk was refused above; only its serial in the whitelist has changed that.
  auto [ext, err] = GetBasicDiskInfo("/dev/sdb");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(ext->Serial, "ISCSI01");
}

// Pins how virtual disks are grouped. The disk has 1 TiB, well over the 62 GiB needed, so only the
// label decides whether it is the system disk.
TEST_F(DiskUtilsTest, VirtualSsdThatIsNotASystemDiskCountsAsHdd) {
  testing::AddFakeDisks(runner_, {{"/dev/sdb", "VMware", "Virtual disk", "V1", 1099511627776, false, "0:0:1:0"}});
  runner_.Answer({"sg_vpd", "-q", "--page=bdc", "/dev/sdb"}, "Non-rotating medium (e.g. solid state)");
  runner_.Answer({"lsblk", "-p", "/dev/sdb", "-o", "LABEL"}, "LABEL\ntqv-data");
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  ASSERT_EQ(all.HddInfo.DiskList.size(), 1u);
  const DiskInfo& d = *all.HddInfo.DiskList[0];
  // The SSD flag is set, but neither the NVMe nor the SATA flag, and that leaves the HDD group.
  EXPECT_TRUE(d.IsSsd);
  EXPECT_FALSE(d.IsNvmeSsd || d.IsSataSsd || d.IsSystemDisk);
  // With a boot partition on 62 GiB or more it is the system disk.
  runner_.Answer({"lsblk", "-p", "/dev/sdb", "-o", "LABEL"}, "LABEL\ntqv-boot");
  EXPECT_EQ(GetAllAttachedDiskInfo().SystemDiskInfo.NumOfDisk, 1u);
}

// Covers the device list, the identify fields, the retries and the PCIe address link.
TEST_F(DiskUtilsTest, NvmeInventory) {
  std::vector<std::chrono::milliseconds> waits;
  // Records each wait instead of sleeping, which keeps the test fast and makes the retry pattern
  // visible.
  SetRetrySleeperForTest([&](std::chrono::milliseconds d) { waits.push_back(d); });
  runner_.Answer({"/usr/sbin/nvme", "list"},
                 "Node             SN           Model\n---------------- ------------ -----\n"
                 "/dev/nvme0n1     S3EVNX0K1    SAMSUNG MZWLJ1T9\n/dev/nvme1n2     S3EVNX0K2    SAMSUNG\n"
                 "/dev/nvme0n1p1   x            partition");
  // The two header lines and the partition nvme0n1p1 are not disks and must be left out. A list of
  // headers alone gives an empty result.
  EXPECT_EQ(GetAllNvmeSsdDisks(), (std::vector<std::string>{"/dev/nvme0n1", "/dev/nvme1n2"}));
  runner_.Answer({"/usr/sbin/nvme", "list"}, "Node SN Model\n---- -- -----");
  EXPECT_TRUE(GetAllNvmeSsdDisks().empty());

  // The serial has trailing blanks that must be trimmed, and "frmw" starts like "fr" but must not
  // supply the firmware.
  runner_.Answer({"/usr/sbin/nvme", "id-ctrl", "/dev/nvme0n1"},
                 "NVME Identify Controller:\nvid       : 0x144d\nsn        : S3EVNX0K1   \n"
                 "mn        : SAMSUNG MZWLJ1T9HBJR-00007\nfr        : EPK98B5Q\nfrmw      : 0x17\n"
                 "subnqn    : nqn.1994-11.com.samsung:nvme:PM1733\n");
  EXPECT_EQ(FindNvmeSsdSerialNumber("/dev/nvme0n1"), "S3EVNX0K1");
  EXPECT_EQ(FindNvmeSsdModel("/dev/nvme0n1"), "SAMSUNG MZWLJ1T9HBJR-00007");
  EXPECT_EQ(FindNvmeSsdFirmware("/dev/nvme0n1"), "EPK98B5Q");
  // Success on the first try must not wait at all.
  EXPECT_TRUE(waits.empty());

  // Three attempts a second apart, then the abort.
  runner_.Answer({"/usr/sbin/nvme", "id-ctrl", "/dev/nvme1n1"}, "no device", 1);
  try {
    FindNvmeSsdModel("/dev/nvme1n1");
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.substr(0, 34), "Failed to execute /usr/sbin/nvme, ");
    EXPECT_EQ(text.back(), '.');
  }
  // Three tries have two pauses between them; there is no wait after the last one.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(1)));
  const auto calls = runner_.CallLines();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "sudo /usr/sbin/nvme id-ctrl /dev/nvme1n1"), 3);
  // The sleeper is global and refers to the local list of waits, so it has to be removed before
  // the test ends.
  SetRetrySleeperForTest(nullptr);

  // The link target is read one level only.
  fs::create_directories(Root("/sys/block/nvme3n1/device"));
  // The target does not exist, so resolving the link fully could not work. The last part of the
  // link text is the address.
  fs::create_symlink("../../../0000:3b:00.0", Root("/sys/block/nvme3n1/device/device"));
  EXPECT_EQ(GetNvmeSsdPcieDeviceBus("/dev/nvme3n1"), "0000:3b:00.0");
  // Without a link the address is empty, not an error.
  EXPECT_EQ(GetNvmeSsdPcieDeviceBus("/dev/nvme4n1"), "");
}

// Pins the full command sequence: stop the array, clear the superblocks, replace the table, notify
// the kernel.
TEST_F(DiskUtilsTest, WipeStopsRaidsAndClearsSuperblocks) {
  for (const char* n : {"sdb", "sdb1", "sdb2"}) Write(Root("/dev/") + n, "");
  // An entry below holders makes sdb1 a member of md127. The empty holders directory of sdb2 means
  // no array, so there is no second stop.
  fs::create_directories(Root("/sys/class/block/sdb1/holders/md127"));
  fs::create_directories(Root("/sys/class/block/sdb2/holders"));
  runner_.Answer({"/usr/sbin/mdadm", "--stop", "/dev/md127"}, "mdadm: stopped /dev/md127");
  WipeoutDiskPartitionTable("/dev/sdb");
  // Failures of the helpers do not stop the wipe.
  EXPECT_EQ(runner_.CallLines(), (std::vector<std::string>{
                                     "sudo /usr/sbin/mdadm --stop /dev/md127",
                                     "sudo /usr/sbin/mdadm --zero-superblock /dev/sdb1",
                                     "sudo /usr/sbin/mdadm --zero-superblock /dev/sdb2",
                                     "sudo timeout=300 /usr/sbin/sgdisk --zap-all /dev/sdb",
                                     "sudo timeout=300 /usr/sbin/sgdisk --clear /dev/sdb",
                                     "sudo timeout=60 /usr/sbin/partprobe /dev/sdb",
                                 }));
  // An empty holders directory and a missing one both mean that no array uses the partition.
  EXPECT_EQ(GetRaidByMemberName("sdb2"), "");
  EXPECT_EQ(GetRaidByMemberName("sdq1"), "");
  // A second holder makes the array ambiguous, which is fatal rather than a choice between md126
  // and md127.
  fs::create_directories(Root("/sys/class/block/sdb1/holders/md126"));
  try {
    GetRaidByMemberName("sdb1");
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "sdb1 has multiple RAIDs /sys/class/block/sdb1/holders");
  }
}

// Tests both system disk checks one byte either side of their limits.
TEST_F(DiskUtilsTest, SystemDiskSizeWindows) {
  // Each call replaces the size sg_readcap reports for sdb, so the loops can step through sizes.
  auto capacity = [&](uint64_t bytes) {
    runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdb"}, "Device size: " + std::to_string(bytes) + " bytes, 1 GB");
  };
  struct Case {
    uint64_t bytes;
    bool bySize;
  } cases[] = {{64000000000, false}, {64000000001, true}, {799999999999, true}, {800000000000, false}};
  for (const auto& c : cases) {
    capacity(c.bytes);
    EXPECT_EQ(IsSystemDiskBySize("/dev/sdb"), c.bySize) << c.bytes;
  }
  // 66571993088 is 62 times 2^30, the smallest size accepted. The third case shows that
  // "tqv-boot-efi" counts as a boot label, the last that 100 GiB without one is not enough.
  struct VCase {
    std::string labels;
    uint64_t bytes;
    bool want;
  } vcases[] = {
      {"LABEL\ntqv-boot", 66571993087, false},
      {"LABEL\ntqv-boot", 66571993088, true},
      {"LABEL\n\ntqv-boot-efi\ntqv-data", 66571993088, true},
      {"LABEL\ntqv-data", 107374182400, false},
  };
  for (const auto& c : vcases) {
    capacity(c.bytes);
    runner_.Answer({"lsblk", "-p", "/dev/sdb", "-o", "LABEL"}, c.labels);
    EXPECT_EQ(IsVirtualSystemDisk("/dev/sdb"), c.want) << c.labels << " " << c.bytes;
  }
  // Now sg_readcap fails. A size that cannot be read must not make IsSystemDiskBySize claim a
  // system disk.
  runner_.Answer({"/usr/bin/sg_readcap", "/dev/sdb"}, "", 1);
  EXPECT_FALSE(IsSystemDiskBySize("/dev/sdb"));
  EXPECT_FALSE(IsVirtualSystemDisk("/dev/sdb"));
}

}  // namespace
}  // namespace util::utils
