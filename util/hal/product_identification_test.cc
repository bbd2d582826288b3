/*
 * Checks how a node's product model is worked out from its hardware, with scripted tool output in
 * place of a real machine. The fixture points process-wide paths and tools into its own file tree,
 * and the tree's runner answers the dmidecode, lshw and disk queries with text the test picks.
 * Some tests run the whole identification and read back the JSON files it leaves; others call a
 * single lookup step, matcher or file reader. Answers have to be set before the call under test,
 * and a cached model or database choice must be cleared before new hardware or rows take effect.
 */
#include "util/hal/product_identification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/goflag/goflag.h"
#include "util/hal/hardware_info.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_model.h"
#include "util/hal/product_models.h"
#include "util/netutils/testing/node_tree.h"
#include "util/record/json.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/testing/fake_disks.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using util::utils::testing::FakeDisk;

// Decimal terabyte, 10^12 bytes and not 2^40, so 8 * kTB is exactly the 8000000000000 used as a
// disk capacity further down.
constexpr uint64_t kTB = 1000000000000ULL;

// Lays the fields out as a dmidecode baseboard record: an unindented title, then one tab-indented
// "Key: value" line per field.
std::string Board(const std::string& maker, const std::string& name, const std::string& serial) {
  return "Base Board Information\n\tManufacturer: " + maker + "\n\tProduct Name: " + name +
         "\n\tSerial Number: " + serial + "\n";
}

// Gives each test its own tree and a default machine: an Acme system and chassis, no CPUs and no
// DIMMs. A test adds a baseboard, disks and whatever else it needs on top.
class IdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformLayer();  // as the programs' start-up does
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    // hardware.json, product_model.json and product_model_db.json are all looked for under this
    // directory, so moving it here keeps the tests off the machine's real data.
    util::utils::Paths().database_dir = tree_.Root("home/tarvex/data/pellix");
    SetNetworkConfigJsonFilePathForTest(tree_.Root("network_config.json"));
    fs::create_directories(tree_.Root("sys/class/net"));
    // The stub exits 0 whatever its arguments, so a change of owner succeeds without root. It
    // needs the execute permission set on the next line to be runnable.
    tree_.PutRoot("bin/chown", "#!/bin/sh\nexit 0\n");
    fs::permissions(tree_.Root("bin/chown"), fs::perms::owner_all);
    util::utils::Tools().chown = tree_.Root("bin/chown");
    tree_.runner().Allow(util::utils::Tools().chown);
    tree_.runner().Allow("grep");
    Dmi("system", "System Information\n\tManufacturer: Acme\n\tProduct Name: Acme S1\n\tSerial Number: SYS-9\n");
    Dmi("chassis", "Chassis Information\n\tManufacturer: Acme\n\tSerial Number: CH-1\n");
    // Empty records stand for no processor and no memory. Tests that need them call Dmi again for
    // the same type, and the later answer replaces this one.
    Dmi("processor", "");
    Dmi("memory", "");
    Dmi("11", "");
    tree_.runner().Answer({"/usr/bin/lshw", "-c", "storage", "-json"}, "[]");
  }
  // Undoes two settings that live outside the fixture and would otherwise carry over into the next
  // test in the process.
  void TearDown() override {
    SetNetworkConfigJsonFilePathForTest("");
    ResetNodeModelForTest();
  }
  // The answer is tied to the exact argument list, so type must be spelled as the code under test
  // passes it, whether as a word such as "memory" or as a number such as "11".
  void Dmi(const std::string& type, const std::string& out) {
    tree_.runner().Answer({"/usr/sbin/dmidecode", "-t", type}, out);
  }
  // Describes the data disks by count: NVMe and SATA disks are 2 TB and flagged true, HDDs take
  // hddSize and are flagged false. None uses the address 0:0:0:0, which the tests give to the
  // system disk.
  void Disks(int nvme, int sata, int hdd, uint64_t hddSize = 8 * kTB) {
    std::vector<FakeDisk> d;
    for (int i = 0; i < nvme; ++i)
      d.push_back({"/dev/nvme" + std::to_string(i) + "n1", "NVMe", "PM1733", "N" + std::to_string(i), 2 * kTB, true,
                   "0000:5" + std::to_string(i) + ":00.0", "nvme"});
    for (int i = 0; i < sata; ++i)
      d.push_back({"/dev/sd" + std::string(1, char('a' + i)), "ATA", "SSD1", "S" + std::to_string(i), 2 * kTB, true,
                   "1:0:" + std::to_string(i) + ":0"});
    // HDD letters carry on after the SATA ones so that no device path occurs twice: with 2 SATA
    // disks and 12 HDDs, the SATA disks are sda and sdb and the HDDs sdc to sdn. The two kinds
    // together must stay within 26 letters.
    for (int i = 0; i < hdd; ++i)
      d.push_back({"/dev/sd" + std::string(1, char('a' + sata + i)), "ATA", "HDD1", "H" + std::to_string(i), hddSize,
                   false, "2:0:" + std::to_string(i) + ":0"});
    util::utils::testing::AddFakeDisks(tree_.runner(), d);
  }
  std::string ProductModelFile() { return util::utils::Paths().database_dir + "/product_model.json"; }
  // Parses the hardware.json that identification left behind. A missing file reads as empty text,
  // and a failed parse is recorded as a test failure with the text shown, while the caller still
  // gets a HardwareInfo back.
  HardwareInfo WrittenHardware() {
    std::ifstream in(util::utils::Paths().database_dir + "/hardware.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HardwareInfo h;
    EXPECT_TRUE(record::FromJson(text, &h)) << text;
    return h;
  }
  util::netutils::testing::NodeTree tree_;
};

// A board no catalogue row lists: the generic node types decide by disks.
TEST_F(IdentificationTest, GenericFallbacks) {
  // Two NVMe disks over 12 HDDs give 326, two SATA SSDs over 12 HDDs 327, the same SSDs over just
  // 2 HDDs 329, and four NVMe disks alone 328. Keep the 328 row last, because the cached call
  // after the loop expects that id.
  struct Case {
    int nvme, sata, hdd;
    int64_t id;
  } cases[] = {{2, 0, 12, 326}, {0, 2, 12, 327}, {0, 2, 2, 329}, {4, 0, 0, 328}};
  for (const auto& c : cases) {
    // Without this the second round would get the first round's cached model. Removing a file that
    // does not exist is no error, so the first round passes as well.
    fs::remove(ProductModelFile());
    Dmi("baseboard", Board("Acme", "ACME-MB1", "BB-7"));
    Disks(c.nvme, c.sata, c.hdd);
    auto [id, err] = GetCurrentProductModel();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(static_cast<int64_t>(id.Id), c.id) << c.nvme << "/" << c.sata << "/" << c.hdd;
    HardwareInfo h = WrittenHardware();
    EXPECT_EQ(h.ChassisModel, "GenericChassisModel") << c.id;
    EXPECT_EQ(h.NodeModel, "Acme S1") << "a generic node takes the system record";
    EXPECT_EQ(h.NodeSerial, "SYS-9");
    // The expected name comes from the same table the product uses; for 326 it is "General Storage
    // Node".
    EXPECT_EQ(h.ProductModel, GetProductModelName(static_cast<int32_t>(c.id)));
    EXPECT_EQ(h.MaxSlots, "1");
  }
  // Cached: a second call runs no tool.
  tree_.runner().ClearCalls();
  // The call list was emptied just before, so any entry in it now would come from this second
  // call.
  auto [again, err] = GetCurrentProductModel();
  ASSERT_FALSE(err);
  EXPECT_EQ(static_cast<int64_t>(again.Id), 328);
  EXPECT_TRUE(tree_.runner().calls().empty()) << testing::PrintToString(tree_.runner().CallLines());
  EXPECT_FALSE(UpdateCachedProductModel()) << "a known cached model is kept";
}

// On one of the maker's boards an unknown result stays unknown, and is
// cached; asking again with the same hardware writes nothing.
TEST_F(IdentificationTest, MakerBoardStaysUnknown) {
  Dmi("baseboard", Board("Supermicro", "X10DSC+", "BB-1"));
  // The same disks give 326 on the Acme board in GenericFallbacks, so the different result here is
  // down to the baseboard record.
  Disks(2, 0, 12);
  auto [id, err] = GetCurrentProductModel();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(static_cast<int64_t>(id.Id), 0);
  HardwareInfo h = WrittenHardware();
  // Id 0 has no display name, so it is called "Unknown Platform", and that name has the node type
  // "UnknownNode".
  EXPECT_EQ(h.ProductModelType, "UnknownNode");
  // Taken before the update call, so an unchanged time afterwards shows that the file was not
  // rewritten.
  auto mtime = fs::last_write_time(ProductModelFile());
  EXPECT_FALSE(UpdateCachedProductModel());
  EXPECT_EQ(fs::last_write_time(ProductModelFile()), mtime);
}

// No data disks, one system disk, 32 cores and 128 GB: the compute node.
TEST_F(IdentificationTest, ComputeNodeFallback) {
  Dmi("baseboard", Board("Acme", "ACME-MB2", "BB-8"));
  Dmi("processor",
      "Processor Information\n\tSocket Designation: CPU1\n\tManufacturer: Intel\n\tFamily: Xeon\n\tVersion: Gold\n"
      "\tMax Speed: 4000 MHz\n\tCurrent Speed: 2100 MHz\n\tStatus: Populated, Enabled\n\tCore Count: 32\n"
      "\tCore Enabled: 32\n\tThread Count: 64\n\tCharacteristics:\n");
  // 131072 MB / 1024 = 128 GB, exactly the default minimum for this node type; the 32 cores above
  // sit on their minimum too.
  Dmi("memory",
      "Memory Device\n\tSize: 131072 MB\n\tLocator: D\n\tType: DDR4\n\tType Detail: Registered\n\tSpeed: 2933 MT/s\n"
      "\tManufacturer: Samsung\n\tSerial Number: 1\n\tRank: 2\n\n");
  // 240057409536 bytes equals the default minimum system disk size, so this also shows that the
  // limit itself is accepted.
  util::utils::testing::AddFakeDisks(tree_.runner(), {{"/dev/sda", "ATA", "SYS", "Y1", 240057409536ULL, true, "0:0:0:0"}});
  auto [id, err] = GetCurrentProductModel();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(static_cast<int64_t>(id.Id), 58);
  // GetProductModelIDDef returns null for an id without a row, so this line relies on the database
  // in use having a row for 58.
  EXPECT_EQ(WrittenHardware().ProductModelType, GetProductModelIDDef(58)->Type);
}

// A database file of two rows on one baseboard: the disk step decides
// between them, and when both fit every step the lookup is fatal.
TEST_F(IdentificationTest, LookupStepsOnADatabaseFile) {
  // Builds one product row as JSON. Rows differ in id, name and HDD capacity alone, so no other
  // field can tell them apart. The CPU speed matches the scripted current speed of 2100 MHz, not
  // the maximum of 4000 MHz.
  auto row = [](int id, uint64_t hdd) {
    return R"({"productModelID":{"productModelId":)" + std::to_string(id) +
           R"(,"productModelName":"Row )" + std::to_string(id) +
           R"(","productModelType":"StorageNode"},"baseboardModels":[{"baseboardModel":"BB-X"}],)"
           R"("diskModels":[{"nvmeSsdDiskModel":{"numOfDisk":0},"sataSsdDiskModel":{"numOfDisk":0},)"
           R"("hddDiskModel":{"numOfDisk":2,"diskModels":[{"diskCapacity":)" + std::to_string(hdd) + "}]}}],"
           R"("processorModels":[{"numOfCpu":1,"cpuModels":[{"cpuManufacturer":"Intel(R) Corporation",)"
           R"("cpuVersion":"Gold","cpuSpeed":"2100 MHz","cpuCoreCount":"32"}]}],)"
           R"("memModels":[{"numOfDimm":1,"dimmModels":[{"dimmManufacturer":"Samsung","dimmType":"DDR4",)"
           R"("dimmSpeed":"2933 MT/s","dimmSize":"128 GB"}]}]})";
  };
  auto db = [&](uint64_t second) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before anything reads it.
    std::ofstream(util::utils::Paths().database_dir + "/product_model_db.json")
        << R"({"createTimeInSecs":1,"productModels":[)" << row(1, 8 * kTB) << "," << row(2, second) << "]}";
    // GetProductModelDB keeps its first choice, so without the reset a rewritten file would go
    // unnoticed.
    ResetProductModelDBForTest();
  };
  // An ofstream does not create missing directories, so the database directory has to exist before
  // db() writes to it.
  fs::create_directories(util::utils::Paths().database_dir);
  Dmi("baseboard", Board("Acme", "BB-X", "BB-1"));
  Dmi("processor",
      "Processor Information\n\tSocket Designation: CPU1\n\tManufacturer: Intel\n\tFamily: Xeon\n\tVersion: Gold\n"
      "\tMax Speed: 4000 MHz\n\tCurrent Speed: 2100 MHz\n\tStatus: Populated, Enabled\n\tCore Count: 32\n"
      "\tCore Enabled: 32\n\tThread Count: 64\n\tCharacteristics:\n");
  Dmi("memory",
      "Memory Device\n\tSize: 128 GB\n\tLocator: D\n\tType: DDR4\n\tType Detail: Registered\n\tSpeed: 2933 MT/s\n"
      "\tManufacturer: Samsung\n\tSerial Number: 1\n\tRank: 2\n\n");
  Disks(0, 0, 2);  // two 8 TB HDDs
  // Row 1 asks for 8 TB HDDs and row 2 for 4 TB ones, so the two 8 TB disks leave row 1 alone.
  db(4 * kTB);
  const ProductModelIDDef* id = lookupProductModel();
  ASSERT_TRUE(id);
  EXPECT_EQ(static_cast<int64_t>(id->Id), 1) << "the disk step decides";
  // Both rows now ask for 8 TB and fit equally. The call also discards the database that id may
  // point into, so id is checked before it.
  db(8 * kTB);
  try {
    lookupProductModel();
    ADD_FAILURE() << "no fatal error";
  } catch (const util::utils::FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "Product model lookup failed. Found multiple product models match.");
  }
  // The database choice is process-wide. Both steps are needed: the file must go, and the choice
  // must be dropped, or later tests would go on using these two rows.
  fs::remove(util::utils::Paths().database_dir + "/product_model_db.json");
  ResetProductModelDBForTest();
}

// A disk fits when it is within 3% of the configured capacity, bounds included. For 8 TB that is
// 8000000000000 * 0.97 = 7760000000000 up to 8000000000000 * 1.03 = 8240000000000, and one byte
// beyond either end fails.
TEST_F(IdentificationTest, DiskCapacityWindow) {
  AttachedDiskModelInfoDef cfg;
  // Groups of one or two disks still fit this configuration of four, so the capacity check does
  // not compare the counts.
  cfg.NumOfDisk = 4;
  DiskModelDef m;
  m.Capacity = 8000000000000ULL;
  cfg.DiskModels.push_back(record::MakePtr(m));
  AttachedDiskModelInfoDef none;
  none.NumOfDisk = 0;
  auto group = [](std::vector<uint64_t> sizes) {
    util::utils::AttachedDiskInfo g;
    for (uint64_t s : sizes) {
      auto d = std::make_shared<util::utils::DiskInfo>();
      d->Path = "/dev/sdx";
      d->Capacity = s;
      g.DiskList.push_back(d);
    }
    g.NumOfDisk = static_cast<uint32_t>(sizes.size());
    return g;
  };
  // An empty group fits the configuration of no disks but not the one that wants disks. In the
  // last row a 400 GB disk beside an 8 TB one does not spoil the fit.
  struct Case {
    std::vector<uint64_t> sizes;
    const AttachedDiskModelInfoDef* cfg;
    bool fits;
  } cases[] = {
      {{7760000000000ULL}, &cfg, true},
      {{7759999999999ULL}, &cfg, false},
      {{8240000000000ULL}, &cfg, true},
      {{8240000000001ULL}, &cfg, false},
      {{}, &none, true},
      {{}, &cfg, false},
      {{400000000000ULL}, &none, false},  // only small disks fit nothing
      {{400000000000ULL, 8000000000000ULL}, &cfg, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isDiskCompatibleInCapacity(group(c.sizes), c.cfg), c.fits) << testing::PrintToString(c.sizes);
}

// The configured manufacturer may be longer than the detected one, but not the reverse: a
// configured "Intel(R) Corporation" accepts "Intel" and even an empty name.
TEST_F(IdentificationTest, ProcessorAndMemoryMatchers) {
  ProcessorModelInfoDef pcfg;
  pcfg.NumOfCpu = 1;
  CpuModelDef cm;
  cm.Manufacturer = "Intel(R) Corporation";
  cm.Version = "Gold";
  cm.Speed = "2100 MHz";
  cm.CoreCount = "20";
  pcfg.CpuModels.push_back(record::MakePtr(cm));
  auto cpuInfo = [](const std::string& maker) {
    util::utils::ProcessorInfo p;
    p.NumOfCpu = 1;
    util::utils::Cpu c;
    c.Manufacturer = maker;
    c.Version = "Gold";
    c.Speed = "2100 MHz";
    c.CoreCount = "20";
    p.CpuList.push_back(record::MakePtr(c));
    return p;
  };
  EXPECT_TRUE(processorInfoInProcessorModels(cpuInfo("Intel"), pcfg));
  EXPECT_TRUE(processorInfoInProcessorModels(cpuInfo(""), pcfg));
  // Swaps the two names: the configured "Intel" does not contain "Intel(R) Corporation", so the
  // match fails.
  cm.Manufacturer = "Intel";
  pcfg.CpuModels[0] = record::MakePtr(cm);
  EXPECT_FALSE(processorInfoInProcessorModels(cpuInfo("Intel(R) Corporation"), pcfg));

  MemModelInfoDef mcfg;
  mcfg.NumOfDimm = 2;
  // The models differ in size alone; the other fields are left unset here and on the installed
  // DIMMs.
  DimmModelDef a, b;
  a.Size = "32 GB";
  b.Size = "16 GB";
  mcfg.DimmModels.push_back(record::MakePtr(a));
  mcfg.DimmModels.push_back(record::MakePtr(b));
  util::utils::MemInfo mem;
  mem.NumOfDimm = 2;
  for (const char* s : {"32 GB", "16 GB"}) {
    util::utils::Dimm d;
    d.Size = s;
    mem.DimmList.push_back(record::MakePtr(d));
  }
  EXPECT_FALSE(memInfoInMemModels(mem, mcfg)) << "two models, mixing not allowed";
  mcfg.AllowMixed = true;
  EXPECT_TRUE(memInfoInMemModels(mem, mcfg));
  // Allowing mixed models does not relax the count: two installed DIMMs do not satisfy three.
  mcfg.NumOfDimm = 3;
  EXPECT_FALSE(memInfoInMemModels(mem, mcfg));
}

TEST_F(IdentificationTest, AppNodeMemoryUnits) {
  auto dimms = [](std::vector<std::string> sizes) {
    std::string out;
    for (const auto& s : sizes)
      out += "Memory Device\n\tSize: " + s +
             "\n\tLocator: D\n\tType: DDR4\n\tType Detail: Registered\n\tSpeed: 2933 MT/s\n\tManufacturer: "
             "Samsung\n\tSerial Number: 1\n\tRank: 2\n\n";
    return out;
  };
  // CPU and system disk are held at their minimums, 32 cores and 240057409536 bytes, so the memory
  // sizes alone decide each case.
  Dmi("processor",
      "Processor Information\n\tSocket Designation: CPU1\n\tManufacturer: Intel\n\tFamily: Xeon\n\tVersion: Gold\n"
      "\tMax Speed: 4000 MHz\n\tCurrent Speed: 2100 MHz\n\tStatus: Populated, Enabled\n\tCore Count: 32\n"
      "\tCore Enabled: 32\n\tThread Count: 64\n\tCharacteristics:\n");
  std::vector<FakeDisk> sys = {{"/dev/sda", "ATA", "SYS", "Y1", 240057409536ULL, true, "0:0:0:0"}};
  util::utils::testing::AddFakeDisks(tree_.runner(), sys);
  // In the last row one DIMM would be enough with its 200 GB, yet the check fails: a size that is
  // not a number rejects the node and is not just counted as 0.
  struct Case {
    std::vector<std::string> sizes;
    bool ok;
  } cases[] = {
      {{"16384 MB", "32 GB", "1536 MB", "79 GB"}, true},   // 16 + 32 + 1 + 79 = 128
      {{"16384 MB", "32 GB", "1536 MB", "78 GB"}, false},  // 127
      {{"128 TB"}, false},                                 // other units count 0
      {{"x GB", "200 GB"}, false},
  };
  for (const auto& c : cases) {
    Dmi("memory", dimms(c.sizes));
    EXPECT_EQ(validateAppNodeConfiguration(), c.ok) << testing::PrintToString(c.sizes);
  }
}

// Walks hardware.json through its states: absent, known chassis names, a name in the wrong case,
// and text that is not JSON. Results change with the file and without a reset, so these readers do
// not hold on to an earlier answer.
TEST_F(IdentificationTest, HardwareFileReaders) {
  const std::string path = HardwareJsonReadPath();
  fs::remove(path);
  EXPECT_EQ(FindHardwareModelFromFile(), 0);
  EXPECT_FALSE(IsCloudVariant());
  EXPECT_FALSE(IsCorvathVariant());
  EXPECT_FALSE(IsLanthorOnPremVariant());
  EXPECT_EQ(GetIpmiLanChannel(), "");
  EXPECT_EQ(GetTarvexChassisSerialNumber(), "UNKNOWN-TARVEX-CHASSIS-SERIAL");
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"chassisModel": "TarvexOnAws"})");
  EXPECT_EQ(FindHardwareModelFromFile(), 12);
  EXPECT_TRUE(IsCloudVariant());
  // The file now exists but has no serial, which gives an empty string; the UNKNOWN placeholder
  // above belongs to the missing file.
  EXPECT_EQ(GetTarvexChassisSerialNumber(), "");
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"chassisModel": "VirtualEdition16"})");
  EXPECT_EQ(FindHardwareModelFromFile(), 55);
  // Chassis names are matched with their case, so the lower-case spelling is not recognised and
  // gives 0.
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", R"({"chassisModel": "tarvexonaws"})");
  EXPECT_EQ(FindHardwareModelFromFile(), 0);
  // Broken JSON is treated more strictly than a missing file: GetHardwareInfo returns an error and
  // FindHardwareModelFromFile throws, where an absent file merely gave 0.
  tree_.PutRoot("home/tarvex/data/pellix/hardware.json", "{not json");
  EXPECT_NE(GetHardwareInfo().second.Message().find("Error while unmarshalling hardware JSON contents"),
            std::string::npos);
  EXPECT_THROW(FindHardwareModelFromFile(), util::utils::FatalError);
}

}  // namespace
}  // namespace util::hal
