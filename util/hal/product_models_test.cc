/*
 * Pins the product-model catalogue to literal expectations: row order, identities, row shapes,
 * lookups, JSON forms and partition schemes. The chosen database is process-wide state, so the
 * fixture points the database directory at a temporary one and forgets the choice both before and
 * after its tests. Tests outside the fixture read the compiled-in tables directly or look rows up
 * by id, and those lookups go through the same choice under the restored paths. Several expected
 * counts depend on one another, so adding or moving a row usually means changing more than one
 * table here.
 */
#include "util/hal/product_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "testing/base/scoped_temp_dir.h"
#include "util/hal/chassis_models.h"
#include "util/hal/product_model.h"
#include "util/record/json.h"
#include "util/utils/node_paths.h"
#include "util/utils/parted_utils.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Dereferences the identity, so it suits the built-in rows but not a row read from a file without
// one.
int32_t IdOf(const ProductModelDef& row) { return static_cast<int32_t>(row.ProductModelID->Id); }

// Both ends of a range are included: {1, 5} gives five ids and {16, 16} gives one.
std::set<int32_t> Ids(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
  std::set<int32_t> out;
  for (auto [a, b] : ranges)
    for (int32_t i = a; i <= b; ++i) out.insert(i);
  return out;
}

// Names of a set's schemes, per group.
std::map<std::string, Texts> SchemeNames(const SchemeSetRow& set) {
  // A group gets its key with its first scheme, so a group that lists no schemes is absent from
  // the result. Schemes keep the order of the set's refs.
  std::map<std::string, Texts> out;
  for (const auto& g : set.Groups)
    for (int ref : g.refs) out[std::string(g.key)].push_back(std::string(kSchemeRows[ref].name));
  return out;
}

// Gives a test an empty database directory of its own and a database choice not yet made.
class ProductModelDBTest : public ::testing::Test {
 protected:
  // The paths are saved before they are changed. The reset is needed because an earlier test may
  // already have made the choice, and the new directory would then never be looked at.
  void SetUp() override {
    saved_ = util::utils::Paths();
    util::utils::Paths().database_dir = dir_.path();
    ResetProductModelDBForTest();
  }
  // The paths go back before the choice is forgotten, so the next lookup in the process chooses
  // from the restored directory and not from this test's.
  void TearDown() override {
    util::utils::Paths() = saved_;
    ResetProductModelDBForTest();
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before a
  // following lookup reads it. Writing does not disturb a choice already made; that takes a reset.
  void WriteDB(const std::string& text) { std::ofstream(dir_.Path("product_model_db.json")) << text; }
  // The test framework builds a new fixture object for each test, so a file written by one test is
  // not seen by the next.
  tarvex::testing::ScopedTempDir dir_{"product_models_test"};
  util::utils::NodePaths saved_;
};

TEST_F(ProductModelDBTest, BuiltInDatabaseInLookupOrder) {
  // The order matters because a lookup returns the first row with a matching id. It is not sorted
  // by id.
  const std::vector<int32_t> order = {
      0,   326, 327, 328, 329, 58,  74,  311, 1,   2,   9,   10,  3,   4,   11,  12,  16,  34,  35,  5,   13,  14,
      63,  54,  29,  30,  31,  86,  307, 94,  95,  96,  97,  98,  36,  37,  38,  44,  65,  45,  46,  47,  43,  48,
      49,  50,  51,  52,  64,  55,  6,   18,  21,  87,  22,  88,  89,  90,  312, 313, 314, 315, 71,  32,  33,  56,
      85,  320, 321, 303, 61,  60,  25,  70,  82,  59,  66,  83,  84,  316, 317, 8,   62,  57,  301, 304, 305, 306,
      302, 69,  72,  75,  318, 319, 308, 19,  20,  93,  99,  300, 322, 323, 324, 325, 80,  23,  24,  26,  92,  39,
      77,  78,  79,  76,  27,  28,  309, 310, 40,  41,  42,  67,  68,  53,  73,  81,  91,  7,   100, 107, 108, 101,
      112, 113, 116, 121, 105, 109, 110, 106, 111, 115, 117, 118, 123, 119, 114, 104, 103, 124, 102, 120, 122};
  const auto& db = GetProductModelDB();
  // With no file in the directory the choice must be the built-in object itself, not an equal
  // copy, hence the comparison of addresses.
  EXPECT_EQ(&db, &KProductModelDB());
  ASSERT_EQ(db.ProductModelVec.size(), 153u);
  std::vector<int32_t> ids;
  for (const auto& r : db.ProductModelVec) ids.push_back(IdOf(*r));
  EXPECT_EQ(ids, order);
  // Taken after the database was fetched, so the creation time cannot be later. The hour of slack
  // covers a database made by an earlier test of the same process.
  int64_t now = std::time(nullptr);
  EXPECT_LE(db.CreateTimeInSecs, now);
  EXPECT_GT(db.CreateTimeInSecs, now - 3600);
}

TEST_F(ProductModelDBTest, Lookups) {
  // Id 0 has a row of its own, so it yields a record holding one chassis and nothing else, unlike
  // an id without a row, which yields null.
  const ProductModelDef* unknown = GetProductModelDef(0);
  ASSERT_NE(unknown, nullptr);
  ASSERT_EQ(unknown->ChassisModelVec.size(), 1u);
  EXPECT_EQ(unknown->ChassisModelVec[0]->Model, "UnknownChassisModel");
  EXPECT_TRUE(unknown->BaseboardModelVec.empty() && unknown->ProcessorModelVec.empty() &&
              unknown->DiskModelVec.empty() && !unknown->PartitionSchemes);
  EXPECT_EQ(GetPartitionSchemesDef(0), nullptr);
  // Row 58 exists but carries no scheme set. The result is the same null as for a missing row, so
  // callers cannot tell the two apart here.
  EXPECT_EQ(GetPartitionSchemesDef(58), nullptr);
  const PartitionSchemesDef* allFlash = GetPartitionSchemesDef(328);
  ASSERT_NE(allFlash, nullptr);
  EXPECT_EQ(allFlash->DiskPartitionSchemeMap.size(), 1u);
  // Counts cannot be negative, so a sum of zero shows that both groups are absent.
  EXPECT_EQ(allFlash->DiskPartitionSchemeMap.count("SataSsdDisk") + allFlash->DiskPartitionSchemeMap.count("HddDisk"),
            0u);
  // 15 and 17 lie among the used ids but have no row; the others lie outside them.
  for (int32_t id : {15, 17, 999, 1000, -1}) EXPECT_EQ(GetProductModelIDDef(id), nullptr) << id;
  const ProductModelIDDef* a = GetProductModelIDDef(58);
  ASSERT_NE(a, nullptr);
  // Repeated lookups return the same record, which is also the one held by the row, so callers may
  // keep and compare the pointers.
  EXPECT_EQ(a, GetProductModelIDDef(58));
  EXPECT_EQ(a, GetProductModelDef(58)->ProductModelID.get());
  EXPECT_EQ(a->Name, "Compute Node");
}

TEST_F(ProductModelDBTest, FileChosenOnceAndOnlyWhenItReads) {
  WriteDB("{not json");
  // Falling back to the built-in database is a choice too. Without the reset that follows, the
  // good file written next would be ignored.
  EXPECT_EQ(GetProductModelDB().ProductModelVec.size(), 153u);
  ResetProductModelDBForTest();
  // The three rows give the id as a number, give it as an enum name, and leave out the identity.
  WriteDB(R"({"createTimeInSecs": 7, "productModels": [
      {"productModelID": {"productModelId": 58, "productModelName": "Compute Node"}},
      {"productModelID": {"productModelId": "kProductModelAllFlashNode"}}, {}]})");
  const auto& db = GetProductModelDB();
  EXPECT_EQ(db.CreateTimeInSecs, 7);
  EXPECT_EQ(db.ProductModelVec.size(), 3u);
  EXPECT_NE(GetProductModelDef(58), nullptr);
  EXPECT_NE(GetProductModelDef(328), nullptr);
  EXPECT_EQ(GetProductModelDef(0), nullptr);  // the row without an identity matches nothing
  EXPECT_EQ(GetProductModelDef(326), nullptr);
  // The choice holds for the process: a later file is not read.
  fs::remove(dir_.Path("product_model_db.json"));
  // The file is gone by now, so the three rows can only come from the choice made earlier. After
  // the reset the missing file leads back to the built-in 153.
  EXPECT_EQ(GetProductModelDB().ProductModelVec.size(), 3u);
  ResetProductModelDBForTest();
  EXPECT_EQ(GetProductModelDB().ProductModelVec.size(), 153u);
  WriteDB(R"({"productModels": []})");
  // The built-in database was chosen just before this file was written, so the empty list is not
  // seen until the next reset.
  EXPECT_EQ(GetProductModelDB().ProductModelVec.size(), 153u);
  // A file that reads is chosen even without rows; then nothing is found.
  ResetProductModelDBForTest();
  EXPECT_TRUE(GetProductModelDB().ProductModelVec.empty());
  EXPECT_EQ(GetProductModelDef(58), nullptr);
  EXPECT_EQ(GetPartitionSchemesDef(328), nullptr);
}

// The built-in database written as product_model_db.json reads back whole,
// the slot maps of the chassis records included.
TEST_F(ProductModelDBTest, BuiltInDatabaseRoundTripsThroughTheFile) {
  std::string built;
  ASSERT_TRUE(record::ToJson(KProductModelDB(), &built));
  // Indenting changes only the white space, so the reader also gets a file laid out over several
  // lines.
  WriteDB(record::IndentJson(built, "", " "));
  const auto& db = GetProductModelDB();
  // Were the file rejected, the fallback would be compared with itself and the test would pass
  // without reading anything.
  ASSERT_NE(&db, &KProductModelDB());
  std::string again;
  ASSERT_TRUE(record::ToJson(db, &again));
  EXPECT_EQ(again, built);
  // A field that the writer left out would be missing from both texts and go unnoticed, so two
  // nested values are also read from the records.
  EXPECT_EQ(GetProductModelDef(3)->ChassisModelVec[0]->SystemDiskUiSlotToPhyMap.at("ahci").at("1"), "9");
  EXPECT_EQ(GetPartitionSchemesDef(328)->DiskPartitionSchemeMap.at("NvmeSsdDisk")[0]->Partitions[0]->Size.v, 66560);
}

// The virtual flag is passed through as given, while name and type follow from the id. Ids 0 and
// 15 share the fallback name, as do the unlisted ids tried after the loop.
TEST(ProductModelIdentity, NamesAndTypes) {
  struct Case {
    int32_t id;
    bool isVirtual;
    std::string name, type;
  } cases[] = {
      {15, false, "Unknown Platform", "UnknownNode"}, {0, false, "Unknown Platform", "UnknownNode"},
      {58, false, "Compute Node", "AppNode"},         {328, false, "All Flash Node", "AllFlashNode"},
      {329, false, "ROBO Node", "RoboNode"},          {326, false, "General Storage Node", "StorageNode"},
      {327, false, "Dense Storage Node", "StorageNode"}, {101, true, "Virtual ROBO", "StorageNode"},
      {103, false, "Tarvex in AWS", "StorageNode"},   {55, false, "Nolvex", "StorageNode"},
  };
  for (const auto& c : cases) {
    ProductModelIDDef d = NewProductModelIDDef(c.id, c.isVirtual);
    EXPECT_EQ(static_cast<int32_t>(d.Id), c.id);
    EXPECT_EQ(d.Name, c.name) << c.id;
    EXPECT_EQ(d.Type, c.type) << c.id;
    EXPECT_EQ(d.IsVirtual, c.isVirtual) << c.id;
  }
  for (int32_t id : {17, 999, 1000, -5}) EXPECT_EQ(GetProductModelName(id), "Unknown Platform") << id;
  // Display names of the rows are unique and of the allowed form.
  std::set<std::string> names;
  for (const auto& r : KProductModelDB().ProductModelVec) {
    const std::string& n = r->ProductModelID->Name;
    // The insert fails on a name already seen. It stands before the skip below, so names exempt
    // from the form check still have to be unique.
    EXPECT_TRUE(names.insert(n).second) << n;
    // Row 0 and ids from 100 up are held to uniqueness only, not to the length and character
    // limits.
    if (IdOf(*r) == 0 || IdOf(*r) >= 100) continue;
    EXPECT_GE(n.size(), 4u) << n;
    EXPECT_LE(n.size(), 26u) << n;
    EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char ch) { return isalnum(ch) || ch == '-' || ch == ' '; })) << n;
  }
}

TEST(ProductModelRows, FamiliesByFirstChassisVendor) {
  struct Family {
    std::string vendor;
    std::set<int32_t> ids;
  } families[] = {
      {"UnknownChassisVendor", {0}},
      {"OEM", {58, 326, 327, 328, 329}},
      {"Tarvex", Ids({{1, 5}, {9, 12}, {16, 16}, {34, 35}})},
      {"Advantech", Ids({{29, 31}, {54, 54}, {63, 63}, {74, 74}, {86, 86}, {94, 98}, {307, 307}, {311, 311}})},
      {"Quanta", Ids({{36, 38}, {44, 47}, {65, 65}})},
      {"Inventec", Ids({{43, 43}, {48, 52}, {64, 64}})},
      {"Aic", {55}},
      {"Supermicro", {7, 13, 14, 81, 91}},
      {"Cisco", Ids({{6, 6},     {18, 18},   {21, 22},   {25, 25},   {32, 33},   {56, 56},  {60, 61},
                     {70, 71},   {82, 82},   {85, 85},   {87, 90},   {303, 303}, {312, 315}, {320, 321}})},
      {"Fujitsu", {59, 66}},
      {"Lenovo", {83, 84, 316, 317}},
      {"HPE", Ids({{8, 8}, {19, 20}, {23, 24}, {26, 26}, {39, 39}, {57, 57}, {62, 62}, {69, 69}, {72, 72},
                   {75, 80}, {92, 93}, {99, 99}, {300, 302}, {304, 306}, {308, 308}, {318, 319}, {322, 325}})},
      {"Dell", Ids({{27, 28}, {40, 42}, {67, 68}, {309, 310}})},
      {"Intel", {53, 73}},
      {"Virtual", Ids({{100, 124}})},
  };
  std::map<std::string, std::set<int32_t>> got;
  // The first chassis decides the family. A row without a chassis makes at() throw, which fails
  // the test.
  for (const auto& r : KProductModelDB().ProductModelVec) got[r->ChassisModelVec.at(0)->Vendor].insert(IdOf(*r));
  size_t total = 0;
  for (const auto& f : families) {
    // A vendor that no row uses yields an empty set here, so it shows up as a mismatch.
    EXPECT_EQ(got[f.vendor], f.ids) << f.vendor;
    total += f.ids.size();
  }
  // This adds up the expected table, not the rows. As the database has 153 rows with distinct ids,
  // matching families that total 153 leave no row for an unlisted vendor.
  EXPECT_EQ(total, 153u);
}

// Checks how many parts of each kind a row may have. Row 0 and the OEM rows stop at the first
// check, virtual rows at the second, and the remaining physical rows go through the limits and the
// tallies.
TEST(ProductModelRows, Shapes) {
  std::map<size_t, int> chassis, baseboards, hbas;
  std::set<int32_t> noSet;
  for (const auto& r : KProductModelDB().ProductModelVec) {
    int32_t id = IdOf(*r);
    bool isVirtual = id >= 100 && id <= 124;
    EXPECT_EQ(r->ProductModelID->IsVirtual, isVirtual) << id;
    if (id == 0 || r->ChassisModelVec[0]->Vendor == "OEM") {
      EXPECT_TRUE(r->BaseboardModelVec.empty() && r->ProcessorModelVec.empty() && r->MemModelVec.empty() &&
                  r->DiskModelVec.empty() && r->NicModelVec.empty() && r->HbaModelVec.empty())
          << id;
      continue;
    }
    // Baseboards stand in the chassis lists, but for the Nolvex and virtual-cluster rows.
    for (const auto& b : r->BaseboardModelVec) {
      bool listed = false;
      for (const auto& c : r->ChassisModelVec)
        listed |= std::count(c->BaseboardModels.begin(), c->BaseboardModels.end(), b->Model) > 0;
      // The expected value is itself a condition. For row 100, VirtualBox and the 440BX board must
      // be in a chassis list while its other boards must not; for row 55 no board may be;
      // elsewhere each must be.
      EXPECT_EQ(listed, id != 55 && !(id == 100 && b->Model != "VirtualBox" &&
                                      b->Model != "440BX Desktop Reference Platform"))
          << id << " " << b->Model;
    }
    if (isVirtual) {
      EXPECT_TRUE(r->ProcessorModelVec.empty() && r->DiskModelVec.empty() && r->HbaModelVec.empty()) << id;
      // The two groups are the NVMe and HDD ones of the virtual-machine set, which all 25 virtual
      // rows share.
      EXPECT_EQ(r->PartitionSchemes->DiskPartitionSchemeMap.size(), 2u) << id;
      for (const auto& b : r->BaseboardModelVec) EXPECT_FALSE(b->BmcInfo) << id;
      continue;
    }
    // The tallies map a number of parts to the number of rows having that many.
    ++chassis[r->ChassisModelVec.size()];
    ++baseboards[r->BaseboardModelVec.size()];
    ++hbas[r->HbaModelVec.size()];
    EXPECT_EQ(r->ProcessorModelVec.size(), 1u) << id;
    EXPECT_EQ(r->MemModelVec.size(), 1u) << id;
    EXPECT_EQ(r->DiskModelVec.size(), 1u) << id;
    EXPECT_EQ(r->NicModelVec.size(), 1u) << id;
    for (const auto& b : r->BaseboardModelVec) ASSERT_TRUE(b->BmcInfo) << id;
    const auto& mem = *r->MemModelVec[0];
    EXPECT_GE(mem.MemSizeInGB, 32u) << id;
    EXPECT_LE(mem.MemSizeInGB, 512u) << id;
    EXPECT_GE(mem.NumOfDimm, 2u) << id;
    EXPECT_LE(mem.NumOfDimm, 24u) << id;
    const auto& disks = *r->DiskModelVec[0];
    // A missing disk group is a null pointer and counts as zero disks, so it passes the upper
    // limits below.
    auto num = [](const record::Ptr<AttachedDiskModelInfoDef>& g) { return g ? g->NumOfDisk : 0u; };
    EXPECT_LE(num(disks.SystemDiskModel), 2u) << id;
    EXPECT_LE(num(disks.NvmeSsdDiskModel), 24u) << id;
    EXPECT_LE(num(disks.SataSsdDiskModel), 8u) << id;
    EXPECT_LE(num(disks.HddDiskModel), 50u) << id;
    // Row 58 has no set either, but it left the loop with the OEM rows and so is not collected
    // here.
    if (!r->PartitionSchemes) noSet.insert(id);
  }
  // Each tally adds up to 122 rows, such as 117 + 5 here: the 153 rows less row 0, five OEM rows
  // and 25 virtual ones.
  EXPECT_EQ(chassis, (std::map<size_t, int>{{1, 117}, {2, 5}}));
  EXPECT_EQ(baseboards, (std::map<size_t, int>{{1, 109}, {2, 11}, {3, 2}}));
  EXPECT_EQ(hbas, (std::map<size_t, int>{{0, 26}, {1, 88}, {2, 8}}));
  EXPECT_EQ(noSet, (std::set<int32_t>{74, 307, 311}));
}

// Lists are compared as vectors, so both order and repeats count: row 100 must hold "None" twice.
TEST(ProductModelRows, VirtualEditionBaseboards) {
  struct Case {
    int32_t id;
    Texts boards;
  } cases[] = {
      {100, {"VirtualBox", "Virtual Machine", "440BX Desktop Reference Platform", "None", "None"}},
      {102, {"Google Compute Engine"}},
      {103, {"None"}},
      {104, {"Virtual Machine"}},
      {106, {"VirtualBox"}},
      {107, {"VirtualBox", "440BX Desktop Reference Platform"}},
      {118, {"VirtualBox", "Virtual Machine"}},
      {121, {"VirtualBox", "None"}},
  };
  for (const auto& c : cases) {
    const ProductModelDef* r = GetProductModelDef(c.id);
    ASSERT_NE(r, nullptr);
    Texts got;
    for (const auto& b : r->BaseboardModelVec) got.push_back(b->Model);
    EXPECT_EQ(got, c.boards) << c.id;
  }
  EXPECT_EQ(GetProductModelDef(103)->ChassisModelVec[0]->Model, GetProductModelDef(124)->ChassisModelVec[0]->Model);
  EXPECT_EQ(GetProductModelDef(111)->ChassisModelVec[0]->Model, "VirtualEditionTrevan");
}

// Follows one physical row through its nested records, to catch a wrong reference between the
// constant tables that the shape limits would let through.
TEST(ProductModelRows, HpeDl380Gen10PlusRow) {
  const ProductModelDef* r = GetProductModelDef(76);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->BaseboardModelVec.size(), 1u);
  EXPECT_EQ(r->BaseboardModelVec[0]->Model, "ProLiant DL380 Gen10 Plus");
  EXPECT_EQ(r->BaseboardModelVec[0]->BmcInfo->IpmiLanChannel, 1u);
  const auto& p = *r->ProcessorModelVec[0];
  EXPECT_EQ(p.NumOfCpu, 2u);
  ASSERT_EQ(p.CpuModels.size(), 1u);
  EXPECT_EQ(p.CpuModels[0]->Version, "Intel(R) Xeon(R) Gold 6346 CPU @ 3.10GHz");
  EXPECT_EQ(p.CpuModels[0]->Manufacturer, "Intel(R) Corporation");
  EXPECT_EQ(p.CpuModels[0]->Speed, "3100 MHz");
  EXPECT_EQ(p.CpuModels[0]->CoreCount, "16");
  const auto& m = *r->MemModelVec[0];
  EXPECT_EQ(m.NumOfDimm, 8u);
  // Agrees with the DIMM figures: 8 modules of 16384 MB make 131072 MB, which is 128 GB.
  EXPECT_EQ(m.MemSizeInGB, 128u);
  ASSERT_EQ(m.DimmModels.size(), 1u);
  EXPECT_EQ(m.DimmModels[0]->Manufacturer, "Hynix");
  EXPECT_EQ(m.DimmModels[0]->Type, "DDR4");
  EXPECT_EQ(m.DimmModels[0]->Speed, "3200 MHz");
  EXPECT_EQ(m.DimmModels[0]->Size, "16384 MB");
  const auto& d = *r->DiskModelVec[0];
  EXPECT_EQ(d.SystemDiskModel->NumOfDisk, 1u);
  EXPECT_EQ(d.SystemDiskModel->DiskModels[0]->Vendor, "HP");
  EXPECT_EQ(d.SystemDiskModel->DiskModels[0]->Model, "HPE NS204i-p");
  EXPECT_EQ(d.SystemDiskModel->DiskModels[0]->Capacity, 480036519936u);
  EXPECT_EQ(d.SystemDiskModel->DiskModels[0]->Type, "SSD");
  EXPECT_EQ(d.NvmeSsdDiskModel->NumOfDisk, 2u);
  std::vector<uint64_t> caps;
  for (const auto& x : d.NvmeSsdDiskModel->DiskModels) caps.push_back(x->Capacity);
  // Two NVMe disks stand beside three models: the model list is not one entry per disk, and its
  // order is compared as well.
  EXPECT_EQ(caps, (std::vector<uint64_t>{1600321314816, 3200631791616, 6401252745216}));
  // A kind of disk the row does not have is a null group, not a group with zero disks.
  EXPECT_FALSE(d.SataSsdDiskModel);
  EXPECT_EQ(d.HddDiskModel->NumOfDisk, 12u);
  ASSERT_EQ(d.HddDiskModel->DiskModels.size(), 1u);
  EXPECT_EQ(d.HddDiskModel->DiskModels[0]->Capacity, 4000787030016u);
  EXPECT_EQ(d.HddDiskModel->DiskModels[0]->Type, "NONSED HDD");
  const auto& n = *r->NicModelVec[0];
  EXPECT_EQ(n.NumOfNic, 3u);
  ASSERT_EQ(n.NicModels.size(), 3u);
  std::set<std::string> types;
  for (const auto& x : n.NicModels) {
    EXPECT_EQ(x->PortsPerNic, 2u);
    types.insert(x->Type);
  }
  // Three NIC models give two types, so one type occurs twice and the set folds it.
  EXPECT_EQ(types, (std::set<std::string>{"10GbE", "25GbE"}));
  ASSERT_EQ(r->HbaModelVec.size(), 1u);
  EXPECT_EQ(r->HbaModelVec[0]->Vendor, "LSI Logic / Symbios Logic");
  EXPECT_EQ(r->HbaModelVec[0]->Model, "MegaRAID 12GSAS/PCIe Secure SAS39xx");
  EXPECT_EQ(r->HbaModelVec[0]->Driver, "megaraid_sas");
  EXPECT_EQ(r->PartitionSchemes->DiskPartitionSchemeMap.count("HddDisk"), 1u);
}

TEST(ProductModelRows, LookupsInsideARow) {
  const ProductModelDef& haswell = *GetProductModelDef(3);
  ASSERT_EQ(haswell.ChassisModelVec[0]->Model, "Haswell");
  const ProductModelDef& twoChassis = *GetProductModelDef(12);
  ASSERT_EQ(twoChassis.ChassisModelVec.size(), 2u);
  // The fallback is the first chassis, Haswell, so getting Ivybridge proves a real match in the
  // second one.
  EXPECT_EQ(GetChassisModelDef(twoChassis, "S2600WP")->Model, "Ivybridge");
  EXPECT_EQ(GetChassisModelDef(twoChassis, "  S2600WP\t")->Model, "Ivybridge");
  EXPECT_EQ(GetChassisModelDef(twoChassis, "no such board")->Model, "Haswell");
  EXPECT_EQ(GetChassisModelDef(ProductModelDef(), "S2600WP"), nullptr);
  ASSERT_NE(GetBaseboardModelDef(twoChassis, "S2600WP"), nullptr);
  // The baseboard lookup compares the name exactly, unlike the chassis lookup, so callers have to
  // trim it themselves.
  EXPECT_EQ(GetBaseboardModelDef(twoChassis, "  S2600WP"), nullptr);
  EXPECT_EQ(GetChassisModelDef(*GetProductModelDef(55), "NOLVEX")->Model, "Nolvex");
  const ProductModelDef& hpe = *GetProductModelDef(76);
  EXPECT_EQ(GetProcessorModelDef(hpe, "Intel(R) Xeon(R) Gold 6346 CPU @ 3.10GHz"), hpe.ProcessorModelVec[0].get());
  // One trailing blank is enough to miss, as the CPU version is not trimmed.
  EXPECT_EQ(GetProcessorModelDef(hpe, "Intel(R) Xeon(R) Gold 6346 CPU @ 3.10GHz "), nullptr);
}

// Fixes the key spelling, the key order and which unset fields are written. Empty strings and
// zeros appear in the text, whereas the null groups of an empty DiskModelInfoDef are left out.
TEST(ProductModelRecords, JsonForms) {
  struct Case {
    std::string got, want;
  };
  std::string a, b, c, d;
  NicModelDef nic;
  nic.PortsPerNic = 2;
  ASSERT_TRUE(record::ToJson(nic, &a));
  DiskModelDef disk;
  ASSERT_TRUE(record::ToJson(disk, &b));
  DiskModelInfoDef group;
  ASSERT_TRUE(record::ToJson(group, &c));
  ASSERT_TRUE(record::ToJson(NewProductModelIDDef(58, false), &d));
  Case cases[] = {
      {a, R"({"PortsPerNic":2,"nicVendor":"","nicModel":"","nicType":""})"},
      {b, R"({"diskVendor":"","diskModel":"","diskCapacity":0,"diskType":""})"},
      {c, "{}"},
      {d, R"({"productModelId":58,"productModelName":"Compute Node","productIsVirtual":false,"productModelType":"AppNode"})"},
  };
  for (const auto& x : cases) EXPECT_EQ(x.got, x.want);
  ProductModelIDDef byName, byNumber;
  std::string err;
  // The enum name and the number must lead to the same id, since database files may use either.
  ASSERT_TRUE(record::FromJson(R"({"productModelId":"kProductModelComputeNode"})", &byName, &err)) << err;
  ASSERT_TRUE(record::FromJson(R"({"productModelId":58})", &byNumber, &err)) << err;
  EXPECT_EQ(byName.Id, byNumber.Id);
  EXPECT_FALSE(record::FromJson(R"({"productModelId":"kNoSuchModel"})", &byName, &err));
  // The exact text is compared, so the message must name both the enum and the rejected value.
  EXPECT_EQ(err, R"(unrecognized enum ClusterConfigProto_ProductModel value "kNoSuchModel")");
}

TEST(PartitionSchemes, SchemesAndPartitions) {
  std::map<std::string, int> users;
  for (int i = 0; i < static_cast<int>(kSchemeRows.size()); ++i) {
    // The index of a scheme row is also the argument of the accessor, which lets the record and
    // the constant row be checked side by side.
    const auto& s = PartitionSchemeDef(i);
    EXPECT_EQ(s.DiskLabel, "gpt");
    EXPECT_EQ(s.Start.v, 1);
    ASSERT_GE(s.Partitions.size(), 1u);
    ASSERT_LE(s.Partitions.size(), 2u);
    EXPECT_EQ(s.Partitions.back()->Label, "tqv-data");
    // Each scheme ends with the data partition, whose size is -1 and not a fixed number of MiB.
    EXPECT_EQ(s.Partitions.back()->Size.v, -1);
    for (const auto& p : s.Partitions) {
      EXPECT_EQ(p->Type, "primary");
      EXPECT_EQ(p->FsType, "ext4");
      // Positions stay zero in the catalogue; starts and ends are filled in when a scheme is laid
      // out, as in the copy test below.
      EXPECT_EQ(p->Start.v + p->End.v + p->Number.v, 0);
    }
    for (int ref : kSchemeRows[i].Partitions) ++users[std::string(kPartitionRows[ref].name)];
  }
  // A partition row can be shared by many schemes, so changing one changes each scheme counted
  // here. The 50 uses of the data partition match the 50 schemes walked at the end of this test.
  EXPECT_EQ(users, (std::map<std::string, int>{{"kDefaultDataPartitionDef", 50},
                                                {"kDefaultScratchPartitionDef", 15},
                                                {"kDefaultVirtualScratchPartitionDef", 1},
                                                {"kDefaultHomedataPartitionDef", 1},
                                                {"kHomedataType4PartitionDef", 12},
                                                {"kHomedataType2PartitionDef", 1},
                                                {"kHomedataType3PartitionDef", 4}}));
  const auto& hdd8 = PartitionSchemeDef(kDefaultHddType8DiskPartitionScheme);
  ASSERT_EQ(hdd8.Slots.size(), 50u);
  EXPECT_EQ(hdd8.Slots.front(), "4");
  // Index 38 holds 4 + 38 = 42, but the next entry is 46, so slot names cannot be computed from
  // the index.
  EXPECT_EQ(hdd8.Slots[38], "42");
  EXPECT_EQ(hdd8.Slots[39], "46");
  const auto& nvme27 = PartitionSchemeDef(kDefaultType27NvmeDiskPartitionScheme);
  EXPECT_EQ(Texts(nvme27.Slots.begin(), nvme27.Slots.end()),
            (Texts{"Box1-Bay4", "Box1-Bay5", "Box1-Bay6", "Box1-Bay7", "Box1-Bay8"}));
  const auto& ssd5 = PartitionSchemeDef(kDefaultType5SsdDiskPartitionScheme);
  EXPECT_EQ(ssd5.MinCapacity, 900000000000u);
  // The largest value stands for no upper limit, just as a minimum of 0 sets no lower one.
  EXPECT_EQ(ssd5.MaxCapacity, UINT64_MAX);
  EXPECT_EQ(ssd5.RaidParts.size(), 2u);
  EXPECT_EQ(ssd5.Partitions[0]->Size.v, 51200);
  const auto& ssd1 = PartitionSchemeDef(kDefaultType1SsdDiskPartitionScheme);
  EXPECT_EQ(ssd1.MinCapacity, 0u);
  EXPECT_EQ(ssd1.MaxCapacity, 3000000000000u);
  int raidless = 0;
  // Counts the two-partition schemes that start with homedata yet name no RAID parts.
  for (int i = 0; i < 50; ++i) {
    const auto& s = PartitionSchemeDef(i);
    if (s.Partitions.size() == 2 && s.Partitions[0]->Label == "tqv-homedata" && s.RaidParts.empty()) ++raidless;
  }
  EXPECT_EQ(raidless, 3);
}

// Groups the physical scheme sets by the schemes they list, then checks how many sets share a
// shape and how many rows use them. Sets may differ in name and still have the same shape.
TEST(PartitionSchemes, SetsByShape) {
  const auto& hybrid = SchemeNames(kSchemeSetRows[kPartitionSchemesGenericHybrid]);
  EXPECT_EQ(hybrid, (std::map<std::string, Texts>{{"NvmeSsdDisk", {"kGenericDataDiskPartitionScheme"}},
                                                   {"SataSsdDisk", {"kGenericDataDiskPartitionScheme"}},
                                                   {"HddDisk", {"kGenericDataAndScratchDiskPartitionScheme"}}}));
  EXPECT_EQ(SchemeNames(kSchemeSetRows[kPartitionSchemesVirtualMachine]),
            (std::map<std::string, Texts>{{"NvmeSsdDisk", {"kDefaultHddType2DiskPartitionScheme"}},
                                          {"HddDisk", {"kDefaultHddType3DiskPartitionScheme"}}}));
  // The physical sets: shape (NVMe, SATA SSD, HDD schemes) -> sets, rows.
  struct Shape {
    std::string nvme, sata, hdd;
    int sets, rows;
  } shapes[] = {
      {"", "", "Hdd1", 2, 11},           {"Nvme1", "Ssd7", "", 1, 1},        {"Nvme2", "", "Hdd4 Hdd2", 3, 13},
      {"", "Ssd2", "Hdd4 Hdd2", 1, 1},   {"", "Ssd1", "Hdd6 Hdd7", 1, 1},    {"Nvme1", "", "", 1, 1},
      {"Nvme1", "", "Hdd10", 2, 7},      {"Nvme23", "", "Hdd10", 1, 5},      {"Nvme3", "", "Hdd10 Hdd11", 5, 17},
      {"Nvme10 Nvme11 Nvme12", "", "", 1, 7}, {"Nvme1", "", "Hdd4", 3, 7},   {"Nvme3", "", "Hdd4 Hdd2", 2, 8},
      {"Nvme1", "", "Hdd5", 1, 3},       {"", "Ssd5", "Hdd6", 3, 8},         {"Nvme7 Nvme8 Nvme9", "", "", 1, 2},
      {"Nvme17 Nvme29 Nvme30", "", "", 1, 2}, {"Nvme17 Nvme24 Nvme25", "", "", 1, 1},
      {"", "Ssd3", "Hdd8 Hdd12", 1, 3},  {"Nvme3", "", "Hdd4", 1, 2},        {"Nvme13 Nvme14 Nvme15", "", "", 1, 3},
      {"Nvme26 Nvme27 Nvme28", "", "", 1, 3}, {"Nvme20 Nvme21 Nvme22", "", "", 1, 1},
      {"", "Ssd4", "Hdd4 Hdd9", 1, 3},   {"Nvme19", "", "Hdd4 Hdd9", 1, 4},  {"Nvme4 Nvme5 Nvme6", "", "", 3, 3},
      {"Nvme16 Nvme17 Nvme18", "", "", 1, 1}, {"", "", "Hdd3", 1, 1},
  };
  // Shortens a name to its disk kind and digits: kDefaultType27NvmeDiskPartitionScheme becomes
  // Nvme27. A name with neither Hdd nor Nvme in it counts as Ssd.
  auto shortName = [](const std::string& n) {
    std::string num;
    for (char ch : n) if (isdigit(ch)) num += ch;
    if (n.find("Hdd") != std::string::npos) return "Hdd" + num;
    if (n.find("Nvme") != std::string::npos) return "Nvme" + num;
    return "Ssd" + num;
  };
  auto join = [&](const Texts& t) {
    std::string out;
    for (const auto& n : t) out += (out.empty() ? "" : " ") + shortName(n);
    return out;
  };
  std::map<std::string, int> rowsOfSet;
  for (const auto& r : kProductRows)
    if (r.Schemes >= 0) ++rowsOfSet[std::string(kSchemeSetRows[r.Schemes].name)];
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<int, int>> got;
  // Starts at 3 because the first three sets are the two generic ones and the virtual-machine one,
  // checked by name at the end.
  for (int i = 3; i < static_cast<int>(kSchemeSetRows.size()); ++i) {
    auto names = SchemeNames(kSchemeSetRows[i]);
    // Asking for an absent group adds an empty list, which joins to the empty string used in the
    // table above.
    auto& cell = got[{join(names["NvmeSsdDisk"]), join(names["SataSsdDisk"]), join(names["HddDisk"])}];
    ++cell.first;
    cell.second += rowsOfSet[std::string(kSchemeSetRows[i].name)];
  }
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<int, int>> want;
  for (const auto& s : shapes) want[{s.nvme, s.sata, s.hdd}] = {s.sets, s.rows};
  // The rows in the table add up to 119, the 122 physical rows less the three without a set. With
  // the 25, 3 and 1 below that makes 148 of the 153 rows; the other five have no set.
  EXPECT_EQ(got, want);
  EXPECT_EQ(rowsOfSet["kPartitionSchemesVirtualMachine"], 25);
  EXPECT_EQ(rowsOfSet["kPartitionSchemesGenericHybrid"], 3);
  EXPECT_EQ(rowsOfSet["kPartitionSchemesGenericAllFlash"], 1);
}

// Laying a catalogue scheme out fills a copy; the catalogue's records stay
// as they are (no starts, ends or flags carried over to the next disk).
TEST(PartitionSchemes, LayoutOfASetsSchemeOnACopy) {
  struct Case {
    int set;
    std::string group;
    std::vector<std::tuple<std::string, int64_t, int64_t>> parts;  // label, start, end (MiB)
    std::vector<std::vector<std::string>> flags;
  } cases[] = {
      {kPartitionSchemesGenericHybrid, "HddDisk", {{"tqv-scratch", 1, 66561}, {"tqv-data", 66561, 66560}}, {{}, {}}},
      {kPartitionSchemesGenericHybrid, "SataSsdDisk", {{"tqv-data", 1, 0}}, {{}}},
      {kPartitionSchemesVirtualMachine, "HddDisk", {{"tqv-scratch", 1, 10241}, {"tqv-data", 10241, 10240}}, {{}, {}}},
      {kPartitionSchemesCiscoRobo, "SataSsdDisk", {{"tqv-homedata", 1, 51201}, {"tqv-data", 51201, 51200}},
       {{"raid"}, {"raid"}}},
  };
  for (const auto& c : cases) {
    const auto& listed = *PartitionSchemesSetDef(c.set).DiskPartitionSchemeMap.at(c.group).at(0);
    // The copy has to own its partitions. If it shared them with the catalogue, the layout would
    // write into the listed records and the last two checks of the loop would fail.
    util::utils::DiskPartitionScheme copy = listed;
    auto [args, err] = util::utils::CreateDiskPartitionCmdArgs("/dev/sdz", c.group, "9", &copy);
    ASSERT_FALSE(err) << err.Message();
    // Stops the test on a wrong count, since the loop below indexes by the expected parts.
    ASSERT_EQ(copy.Partitions.size(), c.parts.size()) << c.group;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(copy.Partitions[i]->Label, std::get<0>(c.parts[i]));
      EXPECT_EQ(copy.Partitions[i]->Start.v, std::get<1>(c.parts[i])) << c.group << " " << i;
      // An end is the start plus the size, and the next partition starts there: scratch runs from
      // 1 to 1 + 66560 = 66561, then data with size -1 gets 66561 - 1 = 66560. A lone data
      // partition gets 1 - 1 = 0.
      EXPECT_EQ(copy.Partitions[i]->End.v, std::get<2>(c.parts[i])) << c.group << " " << i;
      EXPECT_EQ(Texts(copy.Partitions[i]->Flags.begin(), copy.Partitions[i]->Flags.end()), c.flags[i]);
      EXPECT_EQ(listed.Partitions[i]->Start.v + listed.Partitions[i]->End.v, 0);
      EXPECT_TRUE(listed.Partitions[i]->Flags.empty());
    }
  }
}

TEST(ProductModelFlags, Defaults) {
  // These are the flags' default values, so the test holds only while nothing in the process has
  // set them otherwise.
  EXPECT_EQ(DefaultAppNodeMinimumSystemDiskSizeInByte(), 240057409536u);
  EXPECT_EQ(DefaultAppNodeMinimumCpuCoreCount(), 32);
  EXPECT_EQ(DefaultAppNodeMinimumMemorySizeInGB(), 128);
  EXPECT_TRUE(KCorvathExclusiveServiceNamesMap().empty());
}

}  // namespace
}  // namespace util::hal
