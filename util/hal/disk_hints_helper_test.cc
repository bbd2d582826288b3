#include "util/hal/disk_hints_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "util/goflag/goflag.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using util::utils::LsBlkDeviceAttrs;
using util::utils::LsBlkOutput;

// The shift is done on a 64-bit one because sizes such as 2048 * kGiB (2^41 bytes) do not fit in a
// 32-bit int.
constexpr int64_t kGiB = int64_t{1} << 30;

// Builds one parsed lsblk row. SIZE is decimal text in bytes, and SERIAL stays empty, so these
// rows can be told apart by path or HCTL but not by serial.
LsBlkDeviceAttrs Entry(const std::string& type, const std::string& name, const std::string& parent, int64_t size,
                       const std::string& mount = "", const std::string& hctl = "") {
  return LsBlkDeviceAttrs{{"TYPE", type},       {"NAME", name}, {"PKNAME", parent}, {"SIZE", std::to_string(size)},
                          {"MOUNTPOINT", mount}, {"HCTL", hctl}, {"SERIAL", ""}};
}

class DiskTierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    // The trailing newline matters: the boot id is stored and compared with it, as the "boot-1\n"
    // expectations below show.
    tree_.PutRoot("proc/sys/kernel/random/boot_id", "boot-1\n");
    fs::create_directories(fs::path(DiskTierFilePath()).parent_path());
    // A script that just succeeds takes the place of chown, so the tests need no privileges to
    // change file ownership. It must be executable, and its path must be allowed on the runner.
    tree_.PutRoot("bin/chown", "#!/bin/sh\nexit 0\n");
    fs::permissions(tree_.Root("bin/chown"), fs::perms::owner_all);
    util::utils::Tools().chown = tree_.Root("bin/chown");
    tree_.runner().Allow(util::utils::Tools().chown);
  }
  util::netutils::testing::NodeTree tree_;
};

TEST_F(DiskTierTest, LayoutClassification) {
  // Sizes decide the roles: a 100 GiB root disk, two equal 512 GiB disks and one 2048 GiB disk,
  // which is also the one disk with an HCTL.
  LsBlkOutput entries = {
      Entry("disk", "/dev/vda", "", 100 * kGiB),       Entry("part", "/dev/vda1", "/dev/vda", 99 * kGiB, "/"),
      Entry("disk", "/dev/vdb", "", 512 * kGiB),       Entry("disk", "/dev/vdc", "", 512 * kGiB),
      Entry("disk", "/dev/sdd", "", 2048 * kGiB, "", "2:0:0:1"),
  };
  // The mount point "/" sits on the partition /dev/vda1; the result is its parent disk, taken from
  // PKNAME.
  auto reserved = getDevNamesWithMountpoints(entries, {"/"});
  EXPECT_EQ(reserved, std::vector<std::string>{"/dev/vda"});
  // Although /dev/vda is smallest at 100 GiB, it is skipped as reserved, so 512 GiB is the
  // smallest size left and both disks of that size are returned.
  auto metadata = getDevNamesOfSmallestSizeDisks(entries, reserved);
  EXPECT_EQ(metadata, (std::vector<std::string>{"/dev/vdb", "/dev/vdc"}));
  EXPECT_EQ(entries.front().GetValue("NAME"), "/dev/sdd") << "sorted largest first, in place";
  // Metadata disks land in PCIeSSD, reserved ones in RESERVED and the remaining disk in SATA-HDD.
  // The disk with an HCTL is filed in the HCTL map, those without one in the device path map.
  DiskTier t = constructDiskTier(entries, metadata, reserved);
  EXPECT_EQ(t.BootId, "boot-1\n");
  EXPECT_EQ(t.Tier2HctlMap["SATA-HDD"], (record::Slice<std::string>{"2:0:0:1"}));
  EXPECT_EQ(t.Tier2DevicePathMap["PCIeSSD"], (record::Slice<std::string>{"/dev/vdb", "/dev/vdc"}));
  EXPECT_EQ(t.Tier2DevicePathMap["RESERVED"], (record::Slice<std::string>{"/dev/vda"}));

  // Equal data disks: only the first in lsblk order is metadata; without
  // reserved mount points the root disk competes too.
  LsBlkOutput same = {Entry("disk", "/dev/vda", "", 100 * kGiB), Entry("disk", "/dev/vdb", "", 1024 * kGiB),
                      Entry("disk", "/dev/vdc", "", 1024 * kGiB), Entry("disk", "/dev/vdd", "", 1024 * kGiB)};
  EXPECT_EQ(getDevNamesOfSmallestSizeDisks(same, {"/dev/vda"}), std::vector<std::string>{"/dev/vdb"});
  EXPECT_EQ(getDevNamesOfSmallestSizeDisks(same, {}), std::vector<std::string>{"/dev/vda"});
  // A partition row is not a disk, so a listing without disk rows gives an empty result rather
  // than a failure.
  LsBlkOutput none = {Entry("part", "/dev/vda1", "/dev/vda", kGiB)};
  EXPECT_TRUE(getDevNamesOfSmallestSizeDisks(none, {}).empty());
}

TEST_F(DiskTierTest, CacheAndBootId) {
  const std::string path = DiskTierFilePath();
  EXPECT_EQ(getCachedDiskTier("/dev/vdb", "", ""), "INVALID") << "no file";
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // next lookup. The null serial map is accepted like an empty one.
  std::ofstream(path) << R"({"BootId":"boot-1\n","Tier2SerialMap":null,"Tier2HctlMap":{"SATA-HDD":["2:0:0:1"]},)"
                         R"("Tier2DevicePathMap":{"PCIeSSD":["/dev/vdb"]}})";
  EXPECT_EQ(getCachedDiskTier("/dev/vdb", "", ""), "PCIeSSD");
  EXPECT_EQ(getCachedDiskTier("/dev/sdd", "2:0:0:1", ""), "SATA-HDD");
  // Once an HCTL is given, the path map does not serve as a fallback, even though /dev/vdb is
  // listed there.
  EXPECT_EQ(getCachedDiskTier("/dev/vdb", "2:0:0:9", ""), "INVALID") << "a path entry is not found by HCTL";
  // A new boot id simulates a reboot. The lookup itself then retires the stale file, which is why
  // the path is gone afterwards and the .old copy exists.
  tree_.PutRoot("proc/sys/kernel/random/boot_id", "boot-2\n");
  EXPECT_EQ(getCachedDiskTier("/dev/vdb", "", ""), "INVALID");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(path + ".old"));
  // The serial map answers across boots.
  std::ofstream(path) << R"({"BootId":"boot-0\n","Tier2SerialMap":{"SATA-SSD":["S9"]}})";
  // The file says boot-0 while the node is on boot-2, yet the serial still matches.
  EXPECT_EQ(getCachedDiskTier("/dev/x", "", "S9"), "SATA-SSD");
  EXPECT_EQ(getCachedDiskTier("/dev/x", "", "S8"), "INVALID");
  std::ofstream(path) << "not json";
  EXPECT_EQ(getCachedDiskTier("/dev/vdb", "", ""), "INVALID");
  EXPECT_TRUE(fs::exists(path)) << "a broken file stays until the next classification";
}

TEST_F(DiskTierTest, HintLookup) {
  std::optional<DiskHints> table;
  EXPECT_EQ(getDiskHintForDevPathNoLock(table, "/dev/sdc"), (std::vector<std::string>{"HddDisk", "SATA-HDD"}));
  // /dev/sde has a one-entry hint, which is too short to hold both a disk type and a tier, so it
  // gets the default pair.
  table = DiskHints{{"/dev/sdb", {"NvmeSsdDisk", "PCIeSSD"}}, {"/dev/sde", {"HddDisk"}}};
  EXPECT_EQ(getDiskHintForDevPathNoLock(table, "/dev/sdb"), (std::vector<std::string>{"NvmeSsdDisk", "PCIeSSD"}));
  EXPECT_EQ(getDiskHintForDevPathNoLock(table, "/dev/sdc"), (std::vector<std::string>{"HddDisk", "SATA-HDD"}));
  EXPECT_EQ(getDiskHintForDevPathNoLock(table, "/dev/sde"), (std::vector<std::string>{"HddDisk", "SATA-HDD"}));
}

// From the lsblk listing to disk_tiers.json and back: computed once, then
// answered from the file without another listing.
TEST_F(DiskTierTest, VirtualTierFromTheListing) {
  // Renders one line in the KEY="value" form of lsblk -P, so the real parser is part of the test.
  auto line = [](const std::string& type, const std::string& name, const std::string& parent, int64_t size,
                 const std::string& mount, const std::string& hctl) {
    return "TYPE=\"" + type + "\" NAME=\"" + name + "\" PKNAME=\"" + parent + "\" FSTYPE=\"\" MOUNTPOINT=\"" +
           mount + "\" UUID=\"\" LABEL=\"\" VENDOR=\"QEMU\" MODEL=\"M\" SERIAL=\"\" ROTA=\"1\" SIZE=\"" +
           std::to_string(size) + "\" RM=\"0\" HCTL=\"" + hctl + "\" DISC-MAX=\"0\" MAJ:MIN=\"8:0\" TRAN=\"\"\n";
  };
  // The same argument vector keys the canned answer and the call count below, so both refer to
  // exactly this command.
  const std::vector<std::string> listing = {"/usr/bin/lsblk", "-npPb", "-o", util::utils::kLsBlkColumns};
  tree_.runner().Answer({"/usr/bin/sg_map", "-a"}, "");
  tree_.runner().Answer(listing, line("disk", "/dev/vda", "", 100 * kGiB, "", "") +
                                     line("part", "/dev/vda1", "/dev/vda", 99 * kGiB, "/", "") +
                                     line("disk", "/dev/vdb", "", 512 * kGiB, "", "") +
                                     line("disk", "/dev/sdd", "", 2048 * kGiB, "", "2:0:0:1"));
  // Counts how often the listing command has run so far, comparing the whole argument vector.
  auto listings = [&] {
    int n = 0;
    for (const auto& c : tree_.runner().calls()) n += c.argv == listing;
    return n;
  };
  // The first query misses, since no file exists yet, and so triggers the one listing and the
  // write.
  EXPECT_EQ(getDiskTierVirtual("/dev/vdb", "", {"/"}), "PCIeSSD");
  EXPECT_EQ(listings(), 1);
  ASSERT_TRUE(fs::exists(DiskTierFilePath()));
  struct Case {
    const char* path;
    const char* hctl;
    const char* tier;
  } cases[] = {{"/dev/vda", "", "RESERVED"}, {"/dev/sdd", "2:0:0:1", "SATA-HDD"}, {"/dev/vdb", "", "PCIeSSD"}};
  for (const auto& c : cases) EXPECT_EQ(getDiskTierVirtual(c.path, c.hctl, {"/"}), c.tier) << c.path;
  EXPECT_EQ(listings(), 1) << "answered from the file";
  // A reserved mount point that no disk holds is fatal; nothing is written.
  fs::remove(DiskTierFilePath());
  // "/boot" appears in no listing row, so two mount points lead to just one disk. The fatal error
  // surfaces as an exception that can be caught here.
  try {
    getDiskTierVirtual("/dev/vdb", "", {"/", "/boot"});
    ADD_FAILURE() << "no fatal error";
  } catch (const util::utils::FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "Not all reserved disks found. Found disks [/dev/vda] for mountpoints [/ /boot]");
  }
  EXPECT_FALSE(fs::exists(DiskTierFilePath()));
}

}  // namespace
}  // namespace util::hal
