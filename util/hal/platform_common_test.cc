/*
 * Runs the shared platform defaults, and the chassis and disk-tier lookups around them, against a
 * node that exists only in the test. The PlatformCommonTest fixture supplies a private file tree
 * and a command runner with canned replies. A test picks a product model, through the mock id or
 * product_model.json, writes the JSON files the code will read, registers disks and command
 * replies, and only then calls the routine. Results are judged by the returned value, the captured
 * log and the list of commands the runner saw. The mock model id, the retry sleeper and the tool
 * paths are shared state outside the fixture, so a test must leave no override behind that could
 * change the next one.
 */
#include "util/hal/platform_common.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/goflag/goflag.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/disk_hints_helper.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_model.h"
#include "util/hal/product_models.h"
#include "util/netutils/testing/node_tree.h"
#include "util/utils/disk_utils.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/parted_utils.h"
#include "util/utils/string_util.h"
#include "util/utils/setup.h"
#include "util/utils/testing/fake_disks.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using util::utils::testing::FakeDisk;

// Sizes built from this give whole ratios, so the equality case of the ratio check is exact: 21 *
// kGiB against kGiB is 21.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Runs f and returns what it wrote to stderr. The log only gets there because SetUp turns on
// logtostderr. Calls must not be nested, since gtest allows one stderr capture at a time;
// expectations inside f still count for the running test.
template <class F>
std::string Logs(F f) {
  ::testing::internal::CaptureStderr();
  // f must return normally: an exception here would skip the line that ends the capture.
  f();
  return ::testing::internal::GetCapturedStderr();
}

// Gives each test a fresh tree_ with the replies and paths that the tested code needs on nearly
// every route. A test overrides a reply by calling Answer again with the same arguments.
class PlatformCommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    std::string err;
    // Logs() depends on this flag; without it the message checks would search a capture that lacks
    // the log lines.
    goflag::CommandLine().Set("logtostderr", "true", &err);
    // The database directory moves into the tree, so that product_model.json and hardware.json,
    // which tests write below it, are the ones the code reads.
    util::utils::Paths().database_dir = tree_.Root("home/tarvex/data/pellix");
    fs::create_directories(tree_.Root("home/tarvex/data/pellix"));
    // The tier cache files written by the tests carry this same text as their BootId, trailing
    // newline included. Change both together.
    tree_.PutRoot("proc/sys/kernel/random/boot_id", "boot-1\n");
    // A chown that does nothing but succeed, so the code under test can change file owners without
    // root rights.
    tree_.PutRoot("bin/chown", "#!/bin/sh\nexit 0\n");
    fs::permissions(tree_.Root("bin/chown"), fs::perms::owner_all);
    util::utils::Tools().chown = tree_.Root("bin/chown");
    tree_.runner().Allow(util::utils::Tools().chown);
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "11"}, "");
    // Product name X stands for a baseboard that no chassis lists; tests that need a particular
    // chassis answer this command again.
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tProduct Name: X\n");
  }
  // The mock id outlives the fixture object, so it is cleared with -1 here, or the next test would
  // start with this one's product model.
  void TearDown() override { SetMockProductModelIdForTest(-1); }
  // A stand-in for hostnamectl that notes its arguments.
  void StubHostnamectl() {
    // Both paths point into the tree, and the marker names a file that is never created, so the
    // node does not count as one with a customer-managed base OS.
    util::utils::Paths().hostname_file = tree_.Root("etc/hostname");
    util::utils::Paths().customer_managed_baseos_marker = tree_.Root("none");
    fs::create_directories(tree_.Root("etc"));
    // The script writes its arguments, joined by spaces, to hostnamectl.args in the tree, where
    // the test reads them back with the newline that echo adds.
    tree_.PutRoot("bin/hostnamectl", "#!/bin/sh\necho \"$@\" > " + tree_.Root("hostnamectl.args") + "\n");
    fs::permissions(tree_.Root("bin/hostnamectl"), fs::perms::owner_all);
    util::utils::Tools().hostnamectl = tree_.Root("bin/hostnamectl");
    // These three programs are let through the runner to run for real; a canned reply would leave
    // hostnamectl.args unwritten.
    for (const std::string& p : {util::utils::Tools().hostnamectl, util::utils::Tools().echo, util::utils::Tools().tee})
      tree_.runner().Allow(p);
  }
  // Owns the temporary files and the command runner. Paths handed to Paths() and Tools() point
  // inside it.
  util::netutils::testing::NodeTree tree_;
};

// Type and tier are checked on the same five disks. The two NVMe disks share a model and differ in
// size: 480 GB is taken as a system disk, 1600 GB as a data disk. The tier follows transport and
// rotation instead, so both are PCIeSSD.
TEST_F(PlatformCommonTest, DiskTypeAndTierDefaults) {
  util::utils::testing::AddFakeDisks(
      tree_.runner(), {{"/dev/sda", "ATA", "SATADOM-SL 3ME", "B1", 120000000000ULL, true, "0:0:0:0"},
                       {"/dev/nvme0n1", "NVMe", "PM9A3", "N1", 480000000000ULL, true, "0000:5e:00.0", "nvme"},
                       {"/dev/nvme1n1", "NVMe", "PM9A3", "N2", 1600000000000ULL, true, "0000:5f:00.0", "nvme"},
                       {"/dev/sdb", "ATA", "HDD", "H1", 800000000000ULL, false, "1:0:0:0"},
                       {"/dev/sdc", "ATA", "SSD", "S1", 64000000000ULL, true, "1:0:1:0"}});
  // The model is passed in by the caller, while size, rotation and transport have to come from the
  // fake disks registered above.
  struct Case {
    const char* path;
    const char* model;
    const char* type;
    const char* tier;
  } cases[] = {
      {"/dev/sda", "SATADOM-SL 3ME", "BootDisk", "SATA-SSD"},
      {"/dev/nvme0n1", "PM9A3", "SystemDisk", "PCIeSSD"},
      {"/dev/nvme1n1", "PM9A3", "NvmeSsdDisk", "PCIeSSD"},
      {"/dev/sdb", "HDD", "HddDisk", "SATA-HDD"},     // exactly 800 GB: outside the window
      {"/dev/sdc", "SSD", "SataSsdDisk", "SATA-SSD"},  // exactly 64 GB: outside the window
  };
  for (const auto& c : cases) {
    // The address argument is empty here, so the disk must be found by its path alone.
    EXPECT_EQ(getDiskTypeDefault(c.path, "", c.model), c.type) << c.path;
    EXPECT_EQ(getDiskTierDefault(c.path, ""), c.tier) << c.path;
  }
}

// The cache names a tier that the disk does not really have, so the second answer can only come
// from the file.
TEST_F(PlatformCommonTest, ATierFromTheCacheServesAPlatformWithoutDiskHints) {
  util::utils::testing::AddFakeDisks(tree_.runner(),
                                     {{"/dev/sdb", "ATA", "HDD", "H1", 800000000000ULL, false, "1:0:0:0"}});
  EXPECT_EQ(getDiskTier("Haswell", "/dev/sdb", "", ""), "SATA-HDD") << "no cache: the platform answers";
  fs::create_directories(fs::path(DiskTierFilePath()).parent_path());
  // The serial and address maps are null, which leaves the device path map as the one place where
  // the disk can be found.
  std::ofstream(DiskTierFilePath()) << R"({"BootId":"boot-1\n","Tier2SerialMap":null,"Tier2HctlMap":null,)"
                                       R"("Tier2DevicePathMap":{"PCIeSSD":["/dev/sdb"]}})";
  EXPECT_EQ(getDiskTier("Haswell", "/dev/sdb", "", ""), "PCIeSSD");
}

// Interfaces are added step by step: loopback alone, whose address is all zeros, gives None even
// though its file is readable.
TEST_F(PlatformCommonTest, VirtualChassisSerial) {
  tree_.PutRoot("sys/class/net/lo/ifindex", "1\n");
  tree_.PutRoot("sys/class/net/lo/address", "00:00:00:00:00:00\n");
  EXPECT_EQ(getChassisSerialVirtual(), "None");
  tree_.PutRoot("sys/class/net/eth1/ifindex", "3\n");
  tree_.PutRoot("sys/class/net/eth1/address", "52:54:00:00:00:02\n");
  // eth0 is written after eth1 but has the lower ifindex, 2 against 3, so its address must win.
  // That shows that the index decides and not the order of creation.
  tree_.PutRoot("sys/class/net/eth0/ifindex", "2\n");
  tree_.PutRoot("sys/class/net/eth0/address", "52:54:00:AB:CD:EF\n");
  // The file holds AB:CD:EF in capitals; the result is expected in lower case.
  EXPECT_EQ(getChassisSerialVirtual(), "52:54:00:ab:cd:ef");
}

// The known id is taken from the model's own table, so the test survives a change of the sensor
// names. The unknown id zz must come back unchanged.
TEST_F(PlatformCommonTest, SensorSlotsFromTheChassis) {
  SetMockProductModelIdForTest(1);
  const ChassisModelInfoDef* c = getChassisModelDef();
  ASSERT_TRUE(c);
  // begin() below is dereferenced, which an empty map would not allow.
  ASSERT_FALSE(c->PsuSensorIdToSlotMap.empty());
  const auto& [id, slot] = *c->PsuSensorIdToSlotMap.begin();
  EXPECT_EQ(getPsSlotFromIpmiInfoDefault(id), slot);
  std::string logs = Logs([] { EXPECT_EQ(getFanSlotFromIpmiInfoDefault("zz"), "zz"); });
  EXPECT_NE(logs.find("Unknown sensor Id for Fan slot: zz"), std::string::npos) << logs;
  EXPECT_EQ(getDiskSlotFromIpmiInfoDefault("zz"), "zz");
}

TEST_F(PlatformCommonTest, ChassisOfTheNodeAndItsMaps) {
  // Row 12 holds two chassis; the baseboard chooses, an unlisted one gives the first.
  const std::string file = util::utils::Paths().database_dir + "/product_model.json";
  // With no mock set, the node's model comes from this file, and the baseboard reply then picks
  // the chassis within the row.
  std::ofstream(file) << R"({"productModelId": 12})";
  // The row is held by reference so that the returned chassis can be compared by address: the
  // lookup must hand out the table's own entry, not a copy.
  const ProductModelDef& row = *GetProductModelDef(12);
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tProduct Name: S2600WP\n");
  ASSERT_TRUE(getChassisModelDef());
  EXPECT_EQ(getChassisModelDef()->Model, "Ivybridge");
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tProduct Name: X\n");
  EXPECT_EQ(getChassisModelDef(), row.ChassisModelVec.front().get());

  // Mocked: the row's first chassis, whatever the baseboard.
  tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", "baseboard"}, "Base Board Information\n\tProduct Name: S2600WP\n");
  // The baseboard reply is S2600WP again, the one that picked Ivybridge above, so a result equal
  // to the first chassis shows that the mock skips that choice.
  SetMockProductModelIdForTest(12);
  EXPECT_EQ(getChassisModelDef(), row.ChassisModelVec.front().get());
  SetMockProductModelIdForTest(3);
  ASSERT_TRUE(getChassisModelDef());
  EXPECT_EQ(getChassisModelDef()->Model, "Haswell");
  // Driver and usage both have to match exactly. DataDisks and datadisk give an empty map just as
  // a driver without bays does, so a caller sees no bays instead of an error.
  struct Case {
    const char* driver;
    const char* usage;
    size_t bays;
  } cases[] = {
      {"mpt3sas", "DataDisk", 3}, {"hpsa", "DataDisk", 0},    {"ahci", "SystemDisk", 2},
      {"ahci", "DataDisk", 0},    {"mpt3sas", "DataDisks", 0}, {"mpt3sas", "datadisk", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDiskUiSlotToPhyMap(c.driver, c.usage).size(), c.bays) << c.driver << " " << c.usage;
  }
  EXPECT_EQ(GetDiskUiSlotToPhyMap("mpt3sas", "DataDisk").at("2"), "2");
  // An empty map alone does not tell a misspelt usage from a chassis without such bays; the log
  // line does.
  std::string logs = Logs([] { GetDiskUiSlotToPhyMap("x", "Disk"); });
  EXPECT_NE(logs.find("Incorrect disk usage for DiskUISlotToPhy mapping: Disk"), std::string::npos) << logs;
  // The order is part of the contract here, so the whole vector is compared.
  EXPECT_EQ(GetPhysicalNicSlotOrder(), (std::vector<std::string>{"0000:00:03.2", "0000:00:1c.4"}));
}

// The channel is parsed before anything is sent, so a value such as x stops the call while the BMC
// still has its old network settings.
TEST_F(PlatformCommonTest, IpmiNetworkNeedsADecimalChannel) {
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"ipmiLanChannel": "x"})");
  EXPECT_EQ(setIpmiNetworkDefault("10.0.0.9", "255.255.255.0", "10.0.0.1").Message(), "Failed to get IPMI LAN channel.");
  EXPECT_TRUE(tree_.runner().calls().empty()) << "no ipmitool call";
}

// The serial loses its colons, so 52:54:00:ab:cd:ef becomes 525400abcdef between the product and
// the platform name.
TEST_F(PlatformCommonTest, EditionHostnameFromTheChassisSerial) {
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"tarvexChassisSerial": "52:54:00:ab:cd:ef"})");
  StubHostnamectl();
  Error err = SetVirtualEditionDefaultHostname("VE", "Ahv");
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(util::netutils::testing::Slurp(tree_.Root("hostnamectl.args")), "set-hostname VE-525400abcdef-Ahv\n");
}

// The stored entry has another serial and sits under another disk type than the ones asked for;
// only the path agrees, and slot 7 is still returned.
TEST_F(PlatformCommonTest, DiskLocationFromTheFile) {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << R"({"locationMap":{"HddDisk":{"slotMap":{"7":{"Model":"m","Path":"/dev/sdh","Serial":"s","Vendor":"v"}}}}})";
  // Calls made before this point would spoil the check below that a hit runs no command.
  tree_.runner().ClearCalls();
  EXPECT_EQ(getDiskLocationDefault("/dev/sdh", "other", "SystemDisk"), "7") << "the path alone decides";
  EXPECT_TRUE(tree_.runner().calls().empty()) << "a hit needs no rebuild";
}

// The limit itself counts as a violation: 21 GiB of data against 1 GiB of metadata is exactly 21
// and fails, while 20 GiB passes.
TEST_F(PlatformCommonTest, VirtualRatioCheckAtEquality) {
  SetMockProductModelIdForTest(100);  // the virtual cluster: tiers from disk_tiers.json
  // Tiers are keyed by serial. All three fake disks are marked non-rotational, so only this file
  // can tell data from metadata.
  std::ofstream(DiskTierFilePath())
      << R"({"BootId":"boot-1\n","Tier2SerialMap":{"PCIeSSD":["M1"],"SATA-HDD":["D1"],"RESERVED":["R1"]}})";
  struct Case {
    uint64_t data;
    bool violated;
  } cases[] = {{21 * kGiB, true}, {20 * kGiB, false}};
  for (const auto& c : cases) {
    // The 50 GiB RESERVED disk must count on neither side. As data it would make the second case
    // 70 to 1 and fail it; as metadata it would bring both ratios below 1 and pass the first.
    util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/vda", "QEMU", "R", "R1", 50 * kGiB, false, ""},
                                                        {"/dev/vdb", "QEMU", "M", "M1", kGiB, false, ""},
                                                        {"/dev/vdc", "QEMU", "D", "D1", c.data, false, ""}});
    auto [threshold, err] = CheckSsdHddRatioVirtualWithExtraDisks(21, {});
    EXPECT_EQ(threshold, 21.0f);
    EXPECT_EQ(bool(err), c.violated) << c.data << " " << err.Message();
    if (err) { EXPECT_EQ(err.Message(), "Max HDD-2-SSD ratio violated, actual 21 vs threshold 21\n"); }
  }
  // An extra data disk counts as data whatever its tier.
  auto [t, err] = CheckSsdHddRatioVirtualWithExtraDisks(21, {"/dev/vda"});
  // The disks of the loop's last pass are still registered, so vdc holds 20 GiB, which passed on
  // its own. Naming vda as an extra data disk raises the ratio to 70.
  EXPECT_TRUE(err) << "50 + 20 GiB of data against 1 GiB";
}

// A product model with a disk entry that asks for no HDD passes with
// threshold 0 even when disk_config.json demands a minimum.
TEST_F(PlatformCommonTest, PhysicalRatioCheckSkipsAllFlash) {
  // The model is searched for in the table, so the test does not depend on a fixed id. A missing
  // HDD model and one that asks for zero disks both count as all-flash.
  int64_t allFlash = -1;
  for (const auto& row : KProductModelDB().ProductModelVec) {
    if (!row || !row->ProductModelID) continue;
    for (const auto& d : row->DiskModelVec)
      if (d && (!d->HddDiskModel || d->HddDiskModel->NumOfDisk == 0)) allFlash = static_cast<int64_t>(row->ProductModelID->Id);
    // The first matching row is enough; further disk entries of that row would only store the same
    // id again.
    if (allFlash >= 0) break;
  }
  // A search without a result would leave -1, which clears the mock instead of choosing a model.
  ASSERT_GE(allFlash, 0);
  SetMockProductModelIdForTest(allFlash);
  const std::string cfg = util::utils::RootPath(GetDiskConfigJsonFilePath());
  fs::create_directories(fs::path(cfg).parent_path());
  std::ofstream(cfg) << R"({"minSsdRatio": 0.5})";
  // Proves that the minimum of 0.5 is really read, so the threshold of 0 below comes from the
  // model and not from a missing file.
  EXPECT_EQ(getMinSsdRatioFromJsonFile(), 0.5f);
  tree_.runner().ClearCalls();
  auto [threshold, err] = checkSsdHddRatioDefault();
  EXPECT_EQ(threshold, 0.0f);
  EXPECT_FALSE(err);
  // Measuring disks would show up as commands, so an empty list means that the check returned
  // before it looked at any.
  EXPECT_TRUE(tree_.runner().calls().empty()) << "no disk is measured";
}

// Data disks: one scheme is returned as it is; of several, the slot
// chooses (the R740Xd hybrid model's HDD schemes have no windows).
TEST_F(PlatformCommonTest, PartitionSchemeChoice) {
  SetMockProductModelIdForTest(309);
  std::vector<util::utils::testing::FakeDisk> disks;
  // Collects the slotMap entries as JSON text while the loop registers the matching disks, so the
  // slots and the disks cannot drift apart.
  std::string locations;
  const std::pair<const char*, const char*> slots[] = {
      {"/dev/sdb", "1"}, {"/dev/sdc", "5"}, {"/dev/sdd", "24"}, {"/dev/sde", "13"}};
  // Counts up the target digit, giving the disks the distinct addresses 1:0:0:0 to 1:0:3:0.
  char hctl = '0';
  for (const auto& [path, slot] : slots) {
    disks.push_back({path, "ATA", "HDD", std::string("H") + slot, 4000000000000ULL, false,
                     std::string("1:0:") + hctl++ + ":0"});
    // A comma goes before each entry but the first, which keeps the list valid JSON.
    locations += std::string(locations.empty() ? "" : ",") + "\"" + slot + "\":{\"Path\":\"" + path + "\"}";
  }
  util::utils::testing::AddFakeDisks(tree_.runner(), disks);
  std::ofstream(util::utils::GetDiskLocationJsonFilePath()) << R"({"locationMap":{"HddDisk":{"slotMap":{)" << locations
                                                             << "}}}}";
  // One message names the platform by its model name and another by its number, so both forms
  // appear in the table below.
  const std::string model = GetProductModelName(309);
  // The product is an argument of its own and need not be the mocked one: rows for 9 and 58 run
  // while the mock stays at 309. Slots 1, 5 and 24 each find a scheme for 309, and slot 13 finds
  // none.
  struct Case {
    uint32_t product;
    const char* path;
    const char* type;
    std::vector<std::string> labels;  // of the chosen scheme; empty: the error
    std::string error;
  } cases[] = {
      {309, "/dev/sdb", "HddDisk", {"tqv-scratch", "tqv-data"}, ""},
      {309, "/dev/sdc", "HddDisk", {"tqv-data"}, ""},
      {309, "/dev/sdd", "HddDisk", {"tqv-data"}, ""},
      {309, "/dev/sde", "HddDisk", {}, "No parition scheme for HddDisk at slot 13 on platform 309."},
      {309, "/dev/sdb", "SataSsdDisk", {}, "No partition scheme for SataSsdDisk on platform " + model},
      {9, "/dev/sde", "HddDisk", {"tqv-scratch", "tqv-data"}, ""},  // one scheme, whatever the slot
      {58, "/dev/sdb", "HddDisk", {}, "No partition scheme for platform " + GetProductModelName(58)},
  };
  for (const auto& c : cases) {
    auto [scheme, err] = GetDiskPartitionScheme(c.product, c.path, c.type);
    // Messages are compared whole, so their spelling here has to stay equal to that in the code.
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.product << " " << c.path;
    std::vector<std::string> labels;
    for (const auto& p : scheme.Partitions) labels.push_back(p ? p->Label : "");
    // Where an error is expected the label list is empty, so this also checks that no partitions
    // come back with an error.
    EXPECT_EQ(labels, c.labels) << c.product << " " << c.path;
  }
  // Each candidate reads the capacity; a failed read fails the choice.
  tree_.runner().Answer({"/usr/bin/sg_readcap", "/dev/sdc"}, "", 1);
  EXPECT_EQ(GetDiskPartitionScheme(309, "/dev/sdc", "HddDisk").second.Message(),
            "Failed to get capacity for disk /dev/sdc");
  // Partition numbers count from 1.
  auto [scheme, err] = GetDiskPartitionScheme(309, "/dev/sdb", "HddDisk");
  // The scheme for slot 1 has two partitions: number 2 is the last entry, and 0 and 3 lie just
  // outside at either end.
  ASSERT_FALSE(err);
  EXPECT_EQ(getPartitionDef(2, scheme).first.Label, "tqv-data");
  EXPECT_EQ(getPartitionDef(0, scheme).second.Message(), "Part number 0 is out of index.");
  EXPECT_EQ(getPartitionDef(3, scheme).second.Message(), "Part number 3 is out of index.");
}

// Home data on the system disk: the flash schemes lose their home-data
// partition and their RAID list is rewritten.
TEST_F(PlatformCommonTest, HomeDataOnTheSystemDisk) {
  // The mocked model and the requested product are the same here. The 480 GB disk serves as the
  // system disk, the 1600 GB one as the flash data disk whose scheme changes.
  SetMockProductModelIdForTest(56);
  util::utils::testing::AddFakeDisks(
      tree_.runner(), {{"/dev/nvme0n1", "NVMe", "PM9A3", "N0", 480000000000ULL, true, "0000:5e:00.0", "nvme"},
                       {"/dev/nvme1n1", "NVMe", "PM9A3", "N1", 1600000000000ULL, true, "0000:5f:00.0", "nvme"}});
  std::ofstream(util::utils::GetDiskLocationJsonFilePath())
      << R"({"locationMap":{"NvmeSsdDisk":{"slotMap":{"3":{"Path":"/dev/nvme1n1"}}}}})";
  // Reduces a scheme to its labels in order; a null entry shows up as an empty label instead of
  // being dropped.
  auto labels = [](const util::utils::DiskPartitionScheme& s) {
    std::vector<std::string> out;
    for (const auto& p : s.Partitions) out.push_back(p ? p->Label : "");
    return out;
  };
  // Nothing carries the home-data label yet, so the first scheme is the untouched one to compare
  // with.
  EXPECT_FALSE(IsHomedataPartitionOnSystemDisk());
  auto [before, err] = GetDiskPartitionScheme(56, "/dev/nvme1n1", "NvmeSsdDisk");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(labels(before), (std::vector<std::string>{"tqv-homedata", "tqv-data"}));
  // RAID parts hold partition numbers, and 1 is the home-data partition. Once that partition goes,
  // the number would point at tqv-data, which is why the list has to change along with the
  // partitions.
  EXPECT_EQ(std::vector<int64_t>(before.RaidParts.begin(), before.RaidParts.end()), std::vector<int64_t>{1});
  std::vector<std::string> lsblk = {"/usr/bin/lsblk", "-npPb", "-o", util::utils::kLsBlkColumns, "/dev/nvme0n1"};
  // Builds one line of lsblk pair output for the system disk or its partition. The fields follow
  // the listing's column order, and unused ones stay as empty quotes.
  auto line = [](const std::string& type, const std::string& name, const std::string& parent,
                 const std::string& label) {
    return "TYPE=\"" + type + "\" NAME=\"" + name + "\" PKNAME=\"" + parent +
           "\" FSTYPE=\"\" MOUNTPOINT=\"\" UUID=\"\" LABEL=\"" + label +
           "\" VENDOR=\"\" MODEL=\"PM9A3\" SERIAL=\"N0\" ROTA=\"0\" SIZE=\"480000000000\" RM=\"0\" HCTL=\"\" "
           "DISC-MAX=\"0\" MAJ:MIN=\"8:0\" TRAN=\"nvme\"\n";
  };
  // Answering the same command again adds a partition labelled tqv-homedata below the system disk,
  // the only change between the two halves of the test.
  tree_.runner().Answer(lsblk, line("disk", "/dev/nvme0n1", "", "") +
                                   line("part", "/dev/nvme0n1p4", "/dev/nvme0n1", "tqv-homedata"));
  EXPECT_TRUE(IsHomedataPartitionOnSystemDisk());
  // The second pass has to give the same answer as the first: the removal must not add up from
  // call to call.
  for (int pass = 0; pass < 2; ++pass) {
    auto [after, aerr] = GetDiskPartitionScheme(56, "/dev/nvme1n1", "NvmeSsdDisk");
    ASSERT_FALSE(aerr) << aerr.Message();
    EXPECT_EQ(labels(after), std::vector<std::string>{"tqv-data"}) << pass;
    EXPECT_TRUE(after.RaidParts.empty()) << pass;
  }
  // HDD schemes keep theirs.
  EXPECT_EQ(labels(GetDiskPartitionScheme(9, "/dev/nvme1n1", "HddDisk").first),
            (std::vector<std::string>{"tqv-scratch", "tqv-data"}));
}

// A system disk copies its mirror partner's layout: the first other system
// disk; alone it has none to copy.
TEST_F(PlatformCommonTest, SystemDiskTakesItsPartnersLayout) {
  // With a single system disk the search for a partner ends empty, which is an error and not a
  // default layout.
  SetMockProductModelIdForTest(56);
  util::utils::testing::AddFakeDisks(tree_.runner(),
                                     {{"/dev/sda", "ATA", "SYS", "S0", 480000000000ULL, true, "0:0:0:0"}});
  // The error is returned before any partition table is read, since there is no disk to read one
  // from.
  EXPECT_EQ(GetDiskPartitionScheme(56, "/dev/sda", "SystemDisk").second.Message(),
            "No RAID mirrored system disk to get partition scheme from.");
  util::utils::testing::AddFakeDisks(tree_.runner(),
                                     {{"/dev/sda", "ATA", "SYS", "S0", 480000000000ULL, true, "0:0:0:0"},
                                      {"/dev/sdb", "ATA", "SYS", "S1", 480000000000ULL, true, "0:0:1:0"},
                                      {"/dev/sdc", "ATA", "SYS", "S2", 480000000000ULL, true, "0:0:2:0"}});
  // The partner's table cannot be read here: the error names the partner.
  EXPECT_EQ(GetDiskPartitionScheme(56, "/dev/sdb", "SystemDisk").second.Message(),
            "Failed to get partition scheme from system disk /dev/sda for system disk /dev/sdb.");
  // sda is skipped as the disk itself, so the next in order, sdb, is the partner and not sdc.
  // Together with the check above this shows that the order of the disks decides.
  EXPECT_EQ(GetDiskPartitionScheme(56, "/dev/sda", "SystemDisk").second.Message(),
            "Failed to get partition scheme from system disk /dev/sdb for system disk /dev/sda.");
}

// Both folders are always cleared; the first failure is the result.
TEST_F(PlatformCommonTest, IscsiCleanUp) {
  // The commands go through bash because of the asterisk: without a shell, rm would get it as a
  // literal name.
  const std::vector<std::string> targets = {"/bin/bash", "-c", "/bin/rm -r -f /var/lib/iscsi/send_targets/*"};
  const std::vector<std::string> nodes = {"/bin/bash", "-c", "/bin/rm -r -f /var/lib/iscsi/nodes/*"};
  // The last row fails both steps with different statuses, 3 and 4, so the returned error tells
  // which failure was kept.
  struct Case {
    int targetsStatus, nodesStatus;
    int failed;  // 0 none, 1 the targets step, 2 the nodes step
  } cases[] = {{0, 0, 0}, {3, 0, 1}, {0, 4, 2}, {3, 4, 1}};
  for (const auto& c : cases) {
    tree_.runner().Answer(targets, "targets out", c.targetsStatus);
    tree_.runner().Answer(nodes, "nodes out", c.nodesStatus);
    tree_.runner().ClearCalls();
    Error err;
    std::string logs = Logs([&] { err = cleanupIscsiFolders(); });
    // Two calls are expected in every row, including those where the first step fails, because the
    // second folder must still be cleared.
    ASSERT_EQ(tree_.runner().calls().size(), 2u);
    EXPECT_TRUE(tree_.runner().calls()[0].sudo);
    EXPECT_EQ(tree_.runner().calls()[0].argv, targets);
    EXPECT_EQ(tree_.runner().calls()[1].argv, nodes);
    // Indexed by the failed step. Entry 0 is empty and matches every message, so the row without a
    // failure relies on the separate check that no error came back.
    const char* status[] = {"", "exit status 3", "exit status 4"};
    EXPECT_EQ(err ? err.Message().find(status[c.failed]) != std::string::npos : c.failed == 0, true)
        << (err ? err.Message() : "no error");
    EXPECT_EQ(static_cast<bool>(err), c.failed != 0);
    // The log has to carry the command's output, as the returned error is checked only for the
    // status.
    EXPECT_EQ(logs.find("Failed to clean up send_targets folder: targets out, ") != std::string::npos,
              c.targetsStatus != 0)
        << logs;
    EXPECT_EQ(logs.find("Successfully cleaned up nodes folder") != std::string::npos, c.nodesStatus == 0) << logs;
  }
}

// Partitioning by the slot's scheme, then formatting each partition the
// kernel shows; the partition poll waits 2 seconds a try, three tries.
TEST_F(PlatformCommonTest, PrepareDisk) {
  // Model 309 gives slot 5 a scheme with the single partition tqv-data and slot 13 none, which
  // covers the formatting path and the early return below.
  SetMockProductModelIdForTest(309);
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sdc", "ATA", "HDD", "H5", 4000000000000ULL, false, "1:0:2:0"},
                                                      {"/dev/sde", "ATA", "HDD", "H13", 4000000000000ULL, false, "1:0:4:0"}});
  std::ofstream(util::utils::GetDiskLocationJsonFilePath())
      << R"({"locationMap":{"HddDisk":{"slotMap":{"5":{"Path":"/dev/sdc"},"13":{"Path":"/dev/sde"}}}}})";
  auto [scheme, err] = GetDiskPartitionScheme(309, "/dev/sdc", "HddDisk");
  ASSERT_FALSE(err) << err.Message();
  // The expected parted commands come from the same builder that the code uses, so the runner
  // knows them without the test repeating sizes and alignment.
  auto [texts, terr] = util::utils::CreateDiskPartitionCmdArgs("/dev/sdc", "HddDisk", "5", &scheme);
  ASSERT_EQ(texts.size(), 2u) << "mklabel and one mkpart";
  // Each text is the argument part of one command. It is cut into words because the runner matches
  // a command by its argument list.
  for (const auto& t : texts) {
    std::vector<std::string> argv = {"/usr/sbin/parted"};
    for (const auto& w : util::utils::Split(t, " ", false, true)) argv.push_back(w);
    tree_.runner().Answer(argv, "");
  }
  for (const char* w : {"--zap-all", "--clear"}) tree_.runner().Answer({"/usr/sbin/sgdisk", w, "/dev/sdc"}, "");
  tree_.runner().Answer({"/usr/sbin/partprobe", "/dev/sdc"}, "");
  // Kept in a variable because the loop below looks for this exact command to see whether the
  // partition was formatted.
  const std::vector<std::string> mke2fs = {"/usr/sbin/mke2fs", "-t", "ext4", "-F", "-L", "tqv-data", "-m", "0.1",
                                           "/dev/sdc1"};
  tree_.runner().Answer(mke2fs, "");
  tree_.runner().Answer({"/usr/sbin/e2label", "/dev/sdc1"}, "tqv-data");
  // appearAtTry says in which wait the partition nodes turn up. The third row shows one node more
  // than the scheme has partitions, so number 2 has no definition.
  struct Case {
    const char* what;
    int appearAtTry;  // 0: never
    std::vector<std::string> parts;
    std::string error;
    std::vector<std::string> logged;
  } cases[] = {
      {"second try", 2, {"sdc1"}, "",
       {"No partition is found for /dev/sdc on try: 1", "Partitioned /dev/sdc and going to format [/dev/sdc1]"}},
      {"never", 0, {}, "No partition is found for /dev/sdc\n", {"No partition is found for /dev/sdc on try: 3"}},
      {"a partition the scheme lacks", 1, {"sdc1", "sdc2"}, "Part number 2 is out of index.",
       {"Failed to format /dev/sdc2"}},
  };
  for (const auto& c : cases) {
    // Removes the nodes an earlier row created; otherwise the row that never sees a partition
    // would find them at once.
    for (const char* p : {"dev/sdc1", "dev/sdc2"}) fs::remove(tree_.Root(p));
    int tries = 0;
    // Replaces the real wait, counts the tries and creates the nodes during the chosen one. With
    // appearAtTry 2 the first look finds nothing and logs try 1, and the look after the second
    // wait succeeds.
    util::utils::SetRetrySleeperForTest([&](std::chrono::milliseconds d) {
      EXPECT_EQ(d, std::chrono::seconds(2));
      if (++tries == c.appearAtTry)
        for (const auto& p : c.parts) tree_.PutRoot("dev/" + p, "");
    });
    tree_.runner().ClearCalls();
    Error perr;
    std::string logs = Logs([&] { perr = prepareDiskDefault("/dev/sdc", "HddDisk"); });
    EXPECT_EQ(perr ? perr.Message() : "", c.error) << c.what;
    // A row that never sees a partition must use up all three tries; the others must stop at the
    // try that found one.
    EXPECT_EQ(tries, c.appearAtTry ? c.appearAtTry : 3) << c.what;
    for (const auto& l : c.logged) EXPECT_NE(logs.find(l), std::string::npos) << c.what << ": " << l << "\n" << logs;
    auto lines = tree_.runner().CallLines();
    // texts[1] is the mkpart command, so partitioning must have run even in the rows that fail
    // afterwards.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sudo /usr/sbin/parted " + texts[1]), lines.end()) << c.what;
    // In the third row sdc1 is formatted although sdc2 fails, so an error from the routine does
    // not mean the disk was left unformatted.
    bool formatted = false;
    for (const auto& call : tree_.runner().calls()) formatted = formatted || call.argv == mke2fs;
    EXPECT_EQ(formatted, !c.parts.empty()) << c.what;
  }
  // The sleeper holds references to variables of the loop body, which are gone by now, so it must
  // not stay installed.
  util::utils::SetRetrySleeperForTest(nullptr);
  // No scheme for the disk's slot: nothing is partitioned.
  tree_.runner().ClearCalls();
  // Slot 13 has no scheme, and the routine must stop there, before the partition table is touched.
  std::string logs = Logs([&] {
    EXPECT_EQ(prepareDiskDefault("/dev/sde", "HddDisk").Message(),
              "No parition scheme for HddDisk at slot 13 on platform 309.");
  });
  EXPECT_NE(logs.find("Failed to find disk partition scheme for /dev/sde"), std::string::npos) << logs;
  for (const auto& call : tree_.runner().calls()) EXPECT_NE(call.argv[0], "/usr/sbin/parted");
}

// A miss rebuilds disk_location.json once and looks again; the generic
// node keys its slots by disk address.
TEST_F(PlatformCommonTest, DiskLocationRebuiltOncePerMiss) {
  SetMockProductModelIdForTest(326);
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sdb", "ATA", "HDD", "H1", 4000000000000ULL, false, "1:0:3:0"}});
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  // The file is valid but lists only another disk, so the first lookup is a miss and not a read
  // failure.
  std::ofstream(path) << R"({"locationMap":{"HddDisk":{"slotMap":{"9":{"Path":"/dev/sdh"}}}}})";
  const std::vector<std::string> listing = {"/usr/bin/lsblk", "-npPb", "-o", util::utils::kLsBlkColumns};
  // Counts listings of the whole node, which have no device argument. One such listing stands for
  // one rebuild.
  auto rebuilds = [&] {
    int n = 0;
    for (const auto& c : tree_.runner().calls()) n += c.argv == listing;
    return n;
  };
  // The rows depend on each other. The first misses and rebuilds the file, the second finds sdb in
  // the new file without a rebuild, and the third asks for a disk the node lacks, rebuilds once
  // and falls back to A.
  struct Case {
    const char* path;
    std::string slot;
    int rebuilds;
  } cases[] = {{"/dev/sdb", "1:0:3:0", 1}, {"/dev/sdb", "1:0:3:0", 0}, {"/dev/sdq", "A", 1}};
  for (const auto& c : cases) {
    // Cleared on each pass so that the count belongs to a single lookup.
    tree_.runner().ClearCalls();
    std::string slot;
    std::string logs = Logs([&] { slot = getDiskLocationDefault(c.path, "", "HddDisk"); });
    EXPECT_EQ(slot, c.slot) << c.path;
    EXPECT_EQ(rebuilds(), c.rebuilds) << c.path;
    EXPECT_EQ(logs.find("was not found.") != std::string::npos, c.slot == "A") << logs;
  }
  // The rebuild replaced the file: the old entry is gone.
  EXPECT_EQ(util::netutils::testing::Slurp(path).find("/dev/sdh"), std::string::npos);
}

// The locator LED follows the file as it stands: no file, no rebuild.
TEST_F(PlatformCommonTest, LocatorLedFromTheFileOnly) {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  fs::remove(path);
  std::string logs = Logs([] { controlDiskLocatorLedDefault("7", true); });
  EXPECT_NE(logs.find("Failed to read disk location map from file: " + path), std::string::npos) << logs;
  // A lookup of the disk's location would have rebuilt the file at this point; the LED routine
  // must leave it absent.
  EXPECT_FALSE(fs::exists(path));

  fs::create_directories(fs::path(path).parent_path());
  // The slots sit under two disk types, since the routine gets only a slot and has to search them
  // all: 1 is found under SystemDisk, 7 under HddDisk, and 8 nowhere.
  std::ofstream(path) << R"({"locationMap":{"SystemDisk":{"slotMap":{"1":{"Path":"/dev/sda","Serial":"S1"}}},)"
                         R"("HddDisk":{"slotMap":{"7":{"Path":"/dev/sdh","Serial":"S7"}}}}})";
  struct Case {
    const char* slot;
    bool found;
  } cases[] = {{"7", true}, {"1", true}, {"8", false}};
  for (const auto& c : cases) {
    // The routine returns nothing, so the log is the only sign of how far it came.
    logs = Logs([&] { controlDiskLocatorLedDefault(c.slot, false); });
    EXPECT_EQ(logs.find("Can't find disk path and serial for disk at slot " + std::string(c.slot)) ==
                  std::string::npos,
              c.found)
        << c.slot << ": " << logs;
    // A found slot reaches the HBA's LED control, which this node's HBA lacks.
    EXPECT_EQ(logs.find("Disk Locator LED control is not implemented for HBA model:") != std::string::npos, c.found)
        << c.slot << ": " << logs;
  }
}

}  // namespace
}  // namespace util::hal
