/*
 * Builds the product-model database from compile-time row tables and answers lookups on it. Rows
 * refer to each other by index, and the accessors turn them into linked records, from a product
 * down to its CPUs, DIMMs, disks and partition schemes. GetProductModelDB uses a JSON file in the
 * database directory if it can be read and the built-in rows otherwise, and keeps that choice for
 * the process. Lookups by id scan the chosen database, so the pointers they return belong to it.
 * The last functions read the minimum sizes for an AppNode from flags.
 */
#include "util/hal/product_models.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/hal/chassis_models.h"
#include "util/utils/json_file_util.h"
#include "util/utils/node_paths.h"
#include "util/hal/product_model.h"
#include "util/utils/string_util.h"

namespace util::hal {

static_assert(kProductRows.size() == 153, "the built-in database has 153 rows");
static_assert(kSchemeRows.size() == 50 && kSchemeSetRows.size() == 45, "50 schemes in 45 sets");

namespace {

// Set during static initialisation and used as the creation time of the built-in database. A
// static initialiser in another source file could still see 0, so KProductModelDB should first be
// called after that stage.
const int64_t kProcessStartTime = static_cast<int64_t>(std::time(nullptr));

// Defaults are given as text. The type in each row has to agree with the type its getter at the
// end of the file passes to MustVar.
constexpr goflag::FlagDef kAppNodeFlags[] = {
    {"default_app_node_minimum_system_disk_size_in_byte", goflag::FlagType::kUint64, "240057409536",
     "Default minimum system disk size required for AppNode."},
    {"default_app_node_minimum_cpu_core_count", goflag::FlagType::kInt, "32",
     "Default minimum total CPU core count required for AppNode."},
    {"default_app_node_minimum_memory_size_in_gb", goflag::FlagType::kInt, "128",
     "Default minimum total memory size required for AppNode."},
};

// Converts a whole row table on first use and returns the same vector from then on. There is one
// vector per combination of template arguments, and each lambda has a type of its own, so the
// callers do not mix. Two callers passing plain functions with the same signature, record and row
// type would share the first one's vector.
template <class Rec, class Rows, class Make>
const std::vector<Rec>& Built(const Rows& rows, Make make) {
  // rows and make are used on the first call alone. make may build other tables, but a table that
  // refers back to itself, directly or through others, would re-enter this initialisation.
  static const auto* built = [&] {
    auto* v = new std::vector<Rec>();
    v->reserve(rows.size());
    for (const auto& r : rows) v->push_back(make(r));
    return v;
  }();
  return *built;
}

// Resolves row indices into pointers, keeping order and repeats: refs {2, 0} give row 2, then row
// 0. Every index must be valid for the table behind get.
template <class Rec>
record::Slice<record::Ptr<Rec>> Ptrs(std::span<const int> refs, const Rec& (*get)(int)) {
  record::Slice<record::Ptr<Rec>> out;
  for (int i : refs) out.push_back(record::Ptr<Rec>(get(i)));
  return out;
}

// Like the accessors below, this indexes without a range check. A negative "none" index has to be
// caught by the caller, as Baseboard does.
const BmcModelInfoDef& Bmc(int i) {
  return Built<BmcModelInfoDef>(std::span(kBmcRows), [](const BmcRow& r) {
           BmcModelInfoDef b;
           b.IpmiLanChannel = static_cast<uint32_t>(r.IpmiLanChannel);
           return b;
         })[i];
}

const BaseboardModelInfoDef& Baseboard(int i) {
  return Built<BaseboardModelInfoDef>(std::span(kBaseboardRows), [](const BaseboardRow& r) {
           BaseboardModelInfoDef b;
           b.Model = r.Model;
           // A negative index means the board lists no BMC, and BmcInfo stays unset.
           if (r.Bmc >= 0) b.BmcInfo = record::Ptr<BmcModelInfoDef>(Bmc(r.Bmc));
           return b;
         })[i];
}

const CpuModelDef& Cpu(int i) {
  return Built<CpuModelDef>(std::span(kCpuRows), [](const CpuRow& r) {
           CpuModelDef c;
           c.Manufacturer = r.Manufacturer;
           c.Version = r.Version;
           c.Speed = r.Speed;
           c.CoreCount = r.CoreCount;
           return c;
         })[i];
}

const ProcessorModelInfoDef& Processor(int i) {
  return Built<ProcessorModelInfoDef>(std::span(kProcessorRows), [](const ProcessorRow& r) {
           ProcessorModelInfoDef p;
           p.NumOfCpu = static_cast<uint32_t>(r.NumOfCpu);
           p.CpuModels = Ptrs<CpuModelDef>(r.Cpus, &Cpu);
           return p;
         })[i];
}

const DimmModelDef& Dimm(int i) {
  return Built<DimmModelDef>(std::span(kDimmRows), [](const DimmRow& r) {
           DimmModelDef d;
           d.Manufacturer = r.Manufacturer;
           d.Type = r.Type;
           d.Speed = r.Speed;
           d.Size = r.Size;
           return d;
         })[i];
}

const MemModelInfoDef& Memory(int i) {
  return Built<MemModelInfoDef>(std::span(kMemoryRows), [](const MemoryRow& r) {
           MemModelInfoDef m;
           m.NumOfDimm = static_cast<uint32_t>(r.NumOfDimm);
           m.DimmModels = Ptrs<DimmModelDef>(r.Dimms, &Dimm);
           m.MemSizeInGB = static_cast<uint32_t>(r.MemSizeInGB);
           return m;
         })[i];
}

const DiskModelDef& Disk(int i) {
  return Built<DiskModelDef>(std::span(kDiskModelRows), [](const DiskModelRow& r) {
           DiskModelDef d;
           d.Vendor = r.Vendor;
           d.Model = r.Model;
           d.Capacity = r.Capacity;
           d.Type = r.Type;
           return d;
         })[i];
}

const AttachedDiskModelInfoDef& DiskGroup(int i) {
  return Built<AttachedDiskModelInfoDef>(std::span(kDiskGroupRows), [](const DiskGroupRow& r) {
           AttachedDiskModelInfoDef g;
           g.NumOfDisk = static_cast<uint32_t>(r.NumOfDisk);
           g.DiskModels = Ptrs<DiskModelDef>(r.Disks, &Disk);
           return g;
         })[i];
}

const DiskModelInfoDef& DiskConfig(int i) {
  return Built<DiskModelInfoDef>(std::span(kDiskConfigRows), [](const DiskConfigRow& r) {
           DiskModelInfoDef d;
           // A negative index gives a null group, which is different from a group whose NumOfDisk
           // is 0.
           auto group = [](int g) {
             return g < 0 ? record::Ptr<AttachedDiskModelInfoDef>() : record::Ptr<AttachedDiskModelInfoDef>(DiskGroup(g));
           };
           d.BootDiskModel = group(r.Boot);
           d.SystemDiskModel = group(r.System);
           d.NvmeSsdDiskModel = group(r.Nvme);
           d.SataSsdDiskModel = group(r.Sata);
           d.HddDiskModel = group(r.Hdd);
           return d;
         })[i];
}

const NicModelDef& Nic(int i) {
  return Built<NicModelDef>(std::span(kNicRows), [](const NicRow& r) {
           NicModelDef n;
           n.PortsPerNic = static_cast<uint32_t>(r.PortsPerNic);
           n.Vendor = r.Vendor;
           n.Model = r.Model;
           n.Type = r.Type;
           return n;
         })[i];
}

const NicModelInfoDef& NicConfig(int i) {
  return Built<NicModelInfoDef>(std::span(kNicConfigRows), [](const NicConfigRow& r) {
           NicModelInfoDef n;
           n.NumOfNic = static_cast<uint32_t>(r.NumOfNic);
           n.NicModels = Ptrs<NicModelDef>(r.Nics, &Nic);
           return n;
         })[i];
}

const HbaModelInfoDef& Hba(int i) {
  return Built<HbaModelInfoDef>(std::span(kHbaRows), [](const HbaRow& r) {
           HbaModelInfoDef h;
           h.Vendor = r.Vendor;
           h.Model = r.Model;
           h.Driver = r.Driver;
           return h;
         })[i];
}

// Rows supply label and size alone; partition type and file system are the same for all built-in
// partitions.
util::utils::PartitionDef MakePartition(const PartitionRow& r) {
  util::utils::PartitionDef p;
  p.Label = r.Label;
  p.Size = record::GoInt{r.Size};
  p.Type = "primary";
  p.FsType = "ext4";
  return p;
}

const util::utils::PartitionDef& Partition(int i) {
  return Built<util::utils::PartitionDef>(std::span(kPartitionRows), MakePartition)[i];
}

util::utils::DiskPartitionScheme MakeScheme(const SchemeRow& r) {
  util::utils::DiskPartitionScheme s;
  s.Start = record::GoInt{1};
  s.DiskLabel = "gpt";
  for (auto slot : r.Slots) s.Slots.push_back(std::string(slot));
  s.MinCapacity = r.MinCapacity;
  s.MaxCapacity = r.MaxCapacity;
  for (int64_t n : r.RaidParts) s.RaidParts.push_back(record::GoInt{n});
  s.Partitions = Ptrs<util::utils::PartitionDef>(r.Partitions, &Partition);
  return s;
}

PartitionSchemesDef MakeSchemeSet(const SchemeSetRow& r) {
  PartitionSchemesDef set;
  for (const auto& g : r.Groups) {
    // Assignment by key means that a repeated key within one set would replace the earlier list,
    // not extend it.
    set.DiskPartitionSchemeMap[std::string(g.key)] = Ptrs<util::utils::DiskPartitionScheme>(g.refs, &PartitionSchemeDef);
  }
  return set;
}

ProductModelDef MakeProduct(const ProductRow& r) {
  ProductModelDef p;
  // Name and node type are derived from the id, so changing them means changing the tables of
  // GetProductModelName and NodeTypeOfProductModelName, not the product row.
  p.ProductModelID = record::Ptr<ProductModelIDDef>(NewProductModelIDDef(static_cast<int32_t>(r.Id), r.Virtual));
  p.ChassisModelVec = Ptrs<ChassisModelInfoDef>(r.Chassis, &ChassisDef);
  p.BaseboardModelVec = Ptrs<BaseboardModelInfoDef>(r.Baseboards, &Baseboard);
  p.ProcessorModelVec = Ptrs<ProcessorModelInfoDef>(r.Processors, &Processor);
  p.MemModelVec = Ptrs<MemModelInfoDef>(r.Memories, &Memory);
  p.DiskModelVec = Ptrs<DiskModelInfoDef>(r.Disks, &DiskConfig);
  p.NicModelVec = Ptrs<NicModelInfoDef>(r.Nics, &NicConfig);
  p.HbaModelVec = Ptrs<HbaModelInfoDef>(r.Hbas, &Hba);
  // Without a scheme set the field stays unset, and GetPartitionSchemesDef returns null for the
  // product.
  if (r.Schemes >= 0) p.PartitionSchemes = record::Ptr<PartitionSchemesDef>(PartitionSchemesSetDef(r.Schemes));
  return p;
}

// A null chosen means that no choice has been made yet. Otherwise it points to the built-in
// database or to from_file in this same object. mu guards both while the choice is made or reset.
struct DBChoice {
  std::mutex mu;
  const ProductModelDB* chosen = nullptr;
  ProductModelDB from_file;
};

DBChoice& Choice() {
  static auto* c = new DBChoice;
  return *c;
}

// ok tells a row without an id from a row whose id is 0, as both return 0.
int32_t IdOf(const ProductModelDef& row, bool* ok) {
  *ok = static_cast<bool>(row.ProductModelID);
  return *ok ? static_cast<int32_t>(row.ProductModelID->Id) : 0;
}

// Returns the first row with the id, so on duplicates the earlier row wins. Null rows and rows
// without an id, which a JSON file could contain, are passed over.
const ProductModelDef* FindRow(int32_t id) {
  for (const auto& row : GetProductModelDB().ProductModelVec) {
    bool ok;
    // The order of the operands matters: IdOf has to set ok before it is read. Without the check
    // on ok, a search for 0 would match a row that has no id.
    if (row && IdOf(*row, &ok) == id && ok) return row.get();
  }
  return nullptr;
}

}  // namespace

// Name must be set before Type, which is derived from it: 58 gives "Compute Node" and then
// "AppNode".
ProductModelIDDef NewProductModelIDDef(int32_t id, bool isVirtual) {
  ProductModelIDDef d;
  d.Id = static_cast<ClusterConfigProto_ProductModel>(id);
  d.Name = GetProductModelName(id);
  d.IsVirtual = isVirtual;
  d.Type = NodeTypeOfProductModelName(d.Name);
  return d;
}

// A baseboard that no chassis lists still yields the row's first chassis, with no more than a
// verbose log line to show it. Null means the row has no chassis at all, and that check also
// guards the call to front().
const ChassisModelInfoDef* GetChassisModelDef(const ProductModelDef& row, const std::string& baseboard) {
  for (const auto& c : row.ChassisModelVec) {
    std::vector<std::string> names(c->BaseboardModels.begin(), c->BaseboardModels.end());
    if (util::utils::IsStringInSlice(names, baseboard)) return c.get();
  }
  if (row.ChassisModelVec.empty()) return nullptr;
  glog::V(1).Infoln("Cannot find chassis for baseboard", baseboard, "product",
                  row.ProductModelID ? row.ProductModelID->Name : std::string());
  return row.ChassisModelVec.front().get();
}

// Needs an exact match and has no fallback, unlike the chassis lookup.
const BaseboardModelInfoDef* GetBaseboardModelDef(const ProductModelDef& row, const std::string& baseboard) {
  for (const auto& b : row.BaseboardModelVec) {
    if (b->Model == baseboard) return b.get();
  }
  return nullptr;
}

// Compares the CPU version alone, so if several processor configurations list it, the first is
// returned whatever its CPU count.
const ProcessorModelInfoDef* GetProcessorModelDef(const ProductModelDef& row, const std::string& cpuVersion) {
  for (const auto& p : row.ProcessorModelVec) {
    for (const auto& c : p->CpuModels) {
      if (c->Version == cpuVersion) return p.get();
    }
  }
  return nullptr;
}

const util::utils::DiskPartitionScheme& PartitionSchemeDef(int row) {
  return Built<util::utils::DiskPartitionScheme>(std::span(kSchemeRows), MakeScheme)[row];
}

const PartitionSchemesDef& PartitionSchemesSetDef(int row) {
  return Built<PartitionSchemesDef>(std::span(kSchemeSetRows), MakeSchemeSet)[row];
}

const ProductModelDB& KProductModelDB() {
  static const auto* db = [] {
    auto* d = new ProductModelDB;
    d->CreateTimeInSecs = kProcessStartTime;
    for (const auto& r : kProductRows) d->ProductModelVec.push_back(record::Ptr<ProductModelDef>(MakeProduct(r)));
    return d;
  }();
  return *db;
}

// Any failure to read the file, a missing one included, comes back as an error with a null
// database. The path is worked out on each call, so a changed database_dir is respected.
util::errors::Result<std::unique_ptr<ProductModelDB>> GetProductModelDBFromJsonFile() {
  auto db = std::make_unique<ProductModelDB>();
  const std::string path =
      (std::filesystem::path(util::utils::Paths().database_dir) / "product_model_db.json").string();
  util::errors::Error err = util::utils::ReadDataFromJsonFile(path, db.get());
  if (err) return {nullptr, err};
  return {std::move(db), util::errors::Error()};
}

// The first call decides and later changes to the file go unnoticed. A readable file replaces the
// built-in rows completely; the two are not merged.
const ProductModelDB& GetProductModelDB() {
  auto& c = Choice();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.chosen != nullptr) return *c.chosen;
  // Runs with the lock held, so concurrent first callers wait for one read. The mutex is not
  // recursive, so nothing called from here may call GetProductModelDB.
  auto [db, err] = GetProductModelDBFromJsonFile();
  if (err) {
    glog::V(3).Info("Using Product Model Database from memory.");
    c.chosen = &KProductModelDB();
  } else {
    glog::V(3).Info("Using Product Model Database from JSON file.");
    c.from_file = std::move(*db);
    c.chosen = &c.from_file;
  }
  return *c.chosen;
}

// Drops the choice so that the next lookup tries the file again. References and pointers into a
// database loaded from the file must not be used afterwards.
void ResetProductModelDBForTest() {
  auto& c = Choice();
  std::lock_guard<std::mutex> lock(c.mu);
  c.chosen = nullptr;
  c.from_file = ProductModelDB();
}

const ProductModelDef* GetProductModelDef(int32_t id) { return FindRow(id); }

// FindRow accepts rows with an id alone, so a row found here has a ProductModelID to return.
const ProductModelIDDef* GetProductModelIDDef(int32_t id) {
  const ProductModelDef* row = FindRow(id);
  return row ? row->ProductModelID.get() : nullptr;
}

// Null has two meanings here: no such product, or a product without partition schemes.
const PartitionSchemesDef* GetPartitionSchemesDef(int32_t id) {
  const ProductModelDef* row = FindRow(id);
  return row ? row->PartitionSchemes.get() : nullptr;
}

const std::set<int32_t>& KCorvathExclusiveServiceNamesMap() {
  static const std::set<int32_t> empty;
  return empty;
}

void RegisterProductModelFlags() {
  // The static initialiser makes the registration run once, even with several threads calling; the
  // comma expression merely gives done a value.
  static const bool done = (goflag::RegisterFlagTable(kAppNodeFlags), true);
  (void)done;
}
// Each getter registers the flags first, so it works whether or not start-up code has done so. The
// name must be spelled as in kAppNodeFlags.
uint64_t DefaultAppNodeMinimumSystemDiskSizeInByte() {
  RegisterProductModelFlags();
  return goflag::MustVar<uint64_t>("default_app_node_minimum_system_disk_size_in_byte");
}
int64_t DefaultAppNodeMinimumCpuCoreCount() {
  RegisterProductModelFlags();
  // A kInt flag is read as int64_t, whereas the kUint64 disk size above is read as uint64_t.
  return goflag::MustVar<int64_t>("default_app_node_minimum_cpu_core_count");
}
int64_t DefaultAppNodeMinimumMemorySizeInGB() {
  RegisterProductModelFlags();
  return goflag::MustVar<int64_t>("default_app_node_minimum_memory_size_in_gb");
}

}  // namespace util::hal
