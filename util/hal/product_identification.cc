#include "util/hal/product_identification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <set>

#include "glog/glog.h"
#include "util/hal/hardware_info.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_models.h"
#include "util/record/text.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::hal {

uint32_t GetCurrentProductModelID() {
  auto [model, err] = GetCurrentProductModel();
  if (err) util::utils::RaiseFatal(err.Message());
  return static_cast<uint32_t>(model.Id);
}

bool IsVirtualPlatform() {
  auto [model, err] = GetCurrentProductModel();
  if (err) util::utils::RaiseFatal(err.Message());
  return model.IsVirtual;
}

bool IsGenericPhysicalModel(uint32_t id) { return id == 58 || (id >= 326 && id <= 329); }

bool IsGenericPhysicalPlatform() { return IsGenericPhysicalModel(GetCurrentProductModelID()); }

bool IsTarvexBaseboard() {
  static const std::array<const char*, 10> kBoards = {"K900G4",  "S5T-MB",   "S5T-MB (LBG-4)", "X10SLE",
                                                      "S2600TP", "S2600TPR", "X10DSC+",        "X11SSE-F",
                                                      "MIC-8312", "MIC-8320"};
  std::string name = util::utils::GetBaseboardInfo().ProductName;
  return std::any_of(kBoards.begin(), kBoards.end(), [&](const char* b) { return name == b; });
}

namespace {

using util::utils::AllAttachedDiskInfo;
using util::utils::AttachedDiskInfo;

constexpr uint64_t kMinDecisionDiskSize = 536870912000ULL;  // 500 GiB

int64_t IdOf(const ProductModelIDDef* id) { return id ? static_cast<int64_t>(id->Id) : 0; }
int64_t IdOf(const ProductModelDef& row) { return IdOf(row.ProductModelID.get()); }

std::string IdentityText(const ProductModelIDDef* id) { return id ? "&" + record::FormatV(*id) : "<nil>"; }

const ProductModelIDDef* UnknownIdentity() {
  static const ProductModelIDDef fallback = NewProductModelIDDef(0, false);
  const ProductModelIDDef* id = GetProductModelIDDef(0);
  return id ? id : &fallback;
}

const ProductModelIDDef* AppNodeIdentity() {
  static const ProductModelIDDef fallback = NewProductModelIDDef(58, false);
  const ProductModelIDDef* id = GetProductModelIDDef(58);
  return id ? id : &fallback;
}

bool SkippedOnBaseboard(int64_t id) { return id == 101 || (id >= 105 && id <= 116) || (id >= 118 && id <= 120); }

void MaybePrint(const char* header, const ProductModelCandidates& c) {
  if (DebugMode()) PrintProductModels(header, c);
}

// The data-disk counts (NVMe, SATA, HDD).
struct DataDiskCounts {
  uint32_t nvme, sata, hdd;
};
DataDiskCounts CountDataDisks() {
  AllAttachedDiskInfo all = util::utils::GetAllAttachedDiskInfo();
  return {all.NvmeSsdInfo.NumOfDisk, all.SataSsdInfo.NumOfDisk, all.HddInfo.NumOfDisk};
}

bool DiskCountCheck(const char* name, const char* failText, bool (*pass)(const DataDiskCounts&)) {
  DataDiskCounts c = CountDataDisks();
  if (pass(c)) {
    glog::Infoln(std::string("Data disk numbers meet ") + name + " requirement.");
    return true;
  }
  glog::Infoln(failText, c.nvme, "NVMe SSD,", c.sata, "SATA SSD,", c.hdd, "HDD.");
  return false;
}

std::optional<int64_t> ParseWhole(const std::string& s) {
  auto [v, err] = util::utils::ParseToInt64(s);
  if (err) return std::nullopt;
  return v;
}

}  // namespace

Result<ProductModelIDDef> GetCurrentProductModel() {
  auto [id, err] = GetProductModelIdDefFromJsonFile();
  if (!err) {
    glog::V(2).Infoln("Using cached file to retrieve product model.");
    return {id, Error()};
  }
  glog::Infoln("Updating cached product model.");
  UpdateCachedProductModel();
  auto [again, aerr] = GetProductModelIdDefFromJsonFile();
  if (aerr) {
    glog::Warningln(aerr);
    return {ProductModelIDDef(), aerr};
  }
  return {again, Error()};
}

bool UpdateCachedProductModel() {
  auto [cached, err] = GetProductModelIdDefFromJsonFile();
  bool haveCached = !err;
  if (err) glog::Warningln(err);
  if (haveCached && static_cast<int64_t>(cached.Id) != 0) return false;
  if (haveCached) glog::Infoln("Product model json has Unknown product model.");

  glog::Infoln("Lookup product model based on the actual hardware configuration of this node.");
  const ProductModelIDDef* found = lookupProductModel();
  int64_t id = IdOf(found);
  std::string newName = found ? found->Name : "";
  if (GenericProductModelTestMode() || (id == 0 && !IsTarvexBaseboard())) {
    struct Check {
      bool (*fn)();
      int32_t id;
    } checks[] = {{validateAppNodeConfiguration, 58},
                  {validateRoboNodeConfiguration, 329},
                  {validateAllFlashNodeConfiguration, 328},
                  {validateDenseStorageNodeConfiguration, 327},
                  {validateGeneralStorageNodeConfiguration, 326}};
    for (const auto& c : checks) {
      if (c.fn()) {
        ProductModelIDDef generic = NewProductModelIDDef(c.id, false);
        id = c.id;
        newName = generic.Name;
        break;
      }
    }
  }
  if (haveCached) {
    if (id == 0) return false;
    CreateProductModelIDFile(static_cast<uint32_t>(id), true);
    glog::Infoln("Updated cached product model from", cached.Name, "to", newName,
                 "based on hardware configuration of the node.");
    CreateHardwareJsonFile();
    return true;
  }
  CreateProductModelIDFile(static_cast<uint32_t>(id), true);
  glog::Infoln("Created cached product model", newName, "based on the hardware configuration of the node.");
  CreateHardwareJsonFile();
  return true;
}

const ProductModelIDDef* lookupProductModel() {
  const ProductModelDB& db = GetProductModelDB();
  ProductModelCandidates b = lookupProductModelFromBaseboardInfo(db);
  MaybePrint("Product models after looking up baseboard:", b);
  ProductModelCandidates d = lookupProductModelFromDiskInfo(db, b);
  MaybePrint("Product models after looking up disks:", d);
  if (d.size() == 1) return d.front();
  ProductModelCandidates p = lookupProductModelFromProcessorInfo(db, d);
  MaybePrint("Product models after looking up cpu:", p);
  if (p.size() == 1) return p.front();
  ProductModelCandidates m = lookupProductModelFromMemInfo(db, d);
  MaybePrint("Product models after looking up memory:", m);
  if (m.size() == 1) return m.front();
  util::utils::RaiseFatal("Product model lookup failed. Found multiple product models match.");
}

ProductModelCandidates lookupProductModelFromBaseboardInfo(const ProductModelDB& db) {
  glog::Infoln("Looking up product model from baseboard ...");
  auto board = util::utils::GetBaseboardInfo();
  util::utils::Print(board, DebugMode());
  ProductModelCandidates out;
  for (const auto& row : db.ProductModelVec) {
    if (!row) continue;
    for (const auto& b : row->BaseboardModelVec) {
      if (!b || b->Model != board.ProductName || SkippedOnBaseboard(IdOf(*row))) continue;
      out.push_back(row->ProductModelID.get());
      glog::Infoln("Found product model from Baseboard info: " + IdentityText(row->ProductModelID.get()));
    }
  }
  if (out.empty()) {
    glog::Infoln("Baseboard is unknown to product model DB.");
    out.push_back(UnknownIdentity());
  }
  out.push_back(AppNodeIdentity());
  return out;
}

bool isProductInModelIdVec(const ProductModelDef& row, const ProductModelCandidates& in) {
  int64_t id = IdOf(row);
  return std::any_of(in.begin(), in.end(), [&](const ProductModelIDDef* c) { return IdOf(c) == id; });
}

bool isDiskCompatibleInCapacity(const AttachedDiskInfo& node, const AttachedDiskModelInfoDef* config) {
  if (node.DiskList.empty()) return config == nullptr || config->NumOfDisk == 0;
  bool checked = false;
  for (const auto& disk : node.DiskList) {
    if (!disk) continue;
    if (disk->Capacity < kMinDecisionDiskSize) {
      glog::Infoln(disk->Path, disk->Capacity, "is not valid for model decision");
      continue;
    }
    checked = true;
    bool matched = false;
    if (config) {
      for (const auto& m : config->DiskModels) {
        if (!m) continue;
        uint64_t c = m->Capacity;
        if (c * 97 / 100 <= disk->Capacity && disk->Capacity <= c * 103 / 100) {
          glog::Infoln(disk->Path, disk->Capacity, "is (almost) equivalent to", c);
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      std::string models = "[";
      if (config)
        for (size_t i = 0; i < config->DiskModels.size(); ++i)
          models += (i ? " " : "") + (config->DiskModels[i] ? "&" + record::FormatV(*config->DiskModels[i]) : "<nil>");
      glog::Infoln(disk->Path, disk->Capacity, "is not found in ", models + "]");
      return false;
    }
  }
  return checked;
}

ProductModelCandidates lookupProductModelFromDiskInfo(const ProductModelDB& db, const ProductModelCandidates& in) {
  glog::Infoln("Looking up product model from disk ...");
  AllAttachedDiskInfo all = util::utils::GetAllAttachedDiskInfo();
  all.Print(DebugMode());
  ProductModelCandidates out;
  for (const auto& row : db.ProductModelVec) {
    if (!row) continue;
    const ProductModelIDDef* id = row->ProductModelID.get();
    if (!isProductInModelIdVec(*row, in)) {
      if (DebugMode()) glog::Infoln("Skipping excluded " + (id ? id->Name : ""));
      continue;
    }
    for (const auto& cfg : row->DiskModelVec) {
      if (!cfg) continue;
      bool nvme = isDiskCompatibleInCapacity(all.NvmeSsdInfo, cfg->NvmeSsdDiskModel.get());
      if (nvme) glog::Infoln("Found product model from NVMe SSD disk match: " + IdentityText(id));
      bool sata = isDiskCompatibleInCapacity(all.SataSsdInfo, cfg->SataSsdDiskModel.get());
      if (sata) glog::Infoln("Found product model from SATA SSD disk match: " + IdentityText(id));
      bool hdd = isDiskCompatibleInCapacity(all.HddInfo, cfg->HddDiskModel.get());
      if (hdd) glog::Infoln("Found product model from HDD disk match: " + IdentityText(id));
      if (nvme && sata && hdd) {
        glog::Infoln("Found product model from Disk info: " + IdentityText(id));
        out.push_back(id);
      }
    }
  }
  if (out.empty()) {
    glog::Infoln("Disk configuration is unknown to product model DB.");
    return {UnknownIdentity()};
  }
  return out;
}

bool processorInfoInProcessorModels(const util::utils::ProcessorInfo& info, const ProcessorModelInfoDef& config) {
  if (info.CpuList.empty()) {
    glog::Infoln("The number of CPU is zero!");
    return false;
  }
  if (info.NumOfCpu != config.NumOfCpu) {
    glog::Infoln("The number of CPU does not match!", info.NumOfCpu, "vs", config.NumOfCpu);
    return false;
  }
  std::set<const CpuModelDef*> matched;
  for (const auto& cpu : info.CpuList) {
    if (!cpu) continue;
    const CpuModelDef* hit = nullptr;
    for (const auto& m : config.CpuModels) {
      if (m && m->Manufacturer.find(cpu->Manufacturer) != std::string::npos && m->Version == cpu->Version &&
          m->Speed == cpu->Speed && m->CoreCount == cpu->CoreCount) {
        hit = m.get();
        break;
      }
    }
    if (!hit) {
      util::utils::Print(info, DebugMode());
      return false;
    }
    matched.insert(hit);
  }
  if (matched.size() >= 2 && !config.AllowMixed) {
    glog::Infoln("More than one cpu model match with the system and cpuAllowMixed is set to false.");
    return false;
  }
  return true;
}

bool memInfoInMemModels(const util::utils::MemInfo& info, const MemModelInfoDef& config) {
  if (config.NumOfDimm != info.NumOfDimm) return false;
  std::set<const DimmModelDef*> matched;
  for (const auto& dimm : info.DimmList) {
    if (!dimm) continue;
    const DimmModelDef* hit = nullptr;
    for (const auto& m : config.DimmModels) {
      if (m && m->Manufacturer == dimm->Manufacturer && m->Type == dimm->Type && m->Speed == dimm->Speed &&
          m->Size == dimm->Size) {
        hit = m.get();
        break;
      }
    }
    if (!hit) return false;
    matched.insert(hit);
  }
  if (matched.size() >= 2 && !config.AllowMixed) {
    glog::Infoln("More than one mem model match with the system and memAllowMixed is set to false.");
    return false;
  }
  return true;
}

ProductModelCandidates lookupProductModelFromProcessorInfo(const ProductModelDB& db, const ProductModelCandidates& in) {
  glog::Infoln("Looking up product model from processor ...");
  auto info = util::utils::GetProcessorInfo();
  util::utils::Print(info, DebugMode());
  ProductModelCandidates out;
  for (const auto& row : db.ProductModelVec) {
    if (!row || !isProductInModelIdVec(*row, in)) continue;
    for (const auto& cfg : row->ProcessorModelVec) {
      if (cfg && processorInfoInProcessorModels(info, *cfg)) {
        out.push_back(row->ProductModelID.get());
        glog::Infoln("Found product model from Processor info: " + IdentityText(row->ProductModelID.get()));
      }
    }
  }
  if (out.empty()) {
    glog::Infoln("Processor model is unknown to product model DB.");
    return {UnknownIdentity()};
  }
  return out;
}

ProductModelCandidates lookupProductModelFromMemInfo(const ProductModelDB& db, const ProductModelCandidates& in) {
  glog::Infoln("Looking up product model from memory ...");
  auto info = util::utils::GetMemInfo();
  util::utils::Print(info, DebugMode());
  ProductModelCandidates out;
  for (const auto& row : db.ProductModelVec) {
    if (!row || !isProductInModelIdVec(*row, in)) continue;
    for (const auto& cfg : row->MemModelVec) {
      if (cfg && memInfoInMemModels(info, *cfg)) {
        out.push_back(row->ProductModelID.get());
        glog::Infoln("Found product model from Mem info: " + IdentityText(row->ProductModelID.get()));
      }
    }
  }
  if (out.empty()) {
    glog::Infoln("Memory configuration is unknown to product model DB.");
    return {UnknownIdentity()};
  }
  return out;
}

bool validateRoboNodeConfiguration() {
  return DiskCountCheck("RoboNode",
                        "Data disk numbers doesn't meet RoboNode requirement: 0 NVMe SSD, 2 SATA SSDs and 2 HDDs. "
                        "Current configuration has:",
                        [](const DataDiskCounts& c) { return c.nvme == 0 && c.sata == 2 && c.hdd == 2; });
}
bool validateAllFlashNodeConfiguration() {
  return DiskCountCheck("AllFlashNode",
                        "Data disk numbers doesn't meet AllFlashNode requirement: minimum 3 NVMe SSDs, 0 SATA SSD "
                        "and 0 HDD. Current configuration has:",
                        [](const DataDiskCounts& c) { return c.nvme >= 3 && c.sata == 0 && c.hdd == 0; });
}
bool validateDenseStorageNodeConfiguration() {
  return DiskCountCheck("DenseStorageNode",
                        "Data disk numbers doesn't meet DenseStorageNode requirement: at least 2 SATA SSD and 10 HDD. "
                        "Current configuration has:",
                        [](const DataDiskCounts& c) { return c.nvme == 0 && c.sata >= 2 && c.hdd >= 10; });
}
bool validateGeneralStorageNodeConfiguration() {
  return DiskCountCheck("GeneralStorageNode",
                        "Data disk numbers doesn't meet GeneralStorageNode requirement: at least 1 NVMe SSD and 1 "
                        "HDD. Current configuration has:",
                        [](const DataDiskCounts& c) { return c.nvme >= 1 && c.sata == 0 && c.hdd >= 1; });
}

bool validateAppNodeConfiguration() {
  AllAttachedDiskInfo all = util::utils::GetAllAttachedDiskInfo();
  if (all.NvmeSsdInfo.NumOfDisk + all.SataSsdInfo.NumOfDisk + all.HddInfo.NumOfDisk > 0) {
    glog::Infoln("Data disk number doesn't meet AppNode requirement of 0.");
    return false;
  }
  if (all.SystemDiskInfo.DiskList.empty()) {
    glog::Infoln("System disk number", 0, "doesn't meet AppNode requirement of 1.");
    return false;
  }
  uint64_t minSystem = DefaultAppNodeMinimumSystemDiskSizeInByte();
  for (const auto& d : all.SystemDiskInfo.DiskList) {
    if (d && d->Capacity < minSystem * 97 / 100) {
      glog::Infoln("System disk", d->Path, "of capacity", d->Capacity, "doesn't meet AppNode requirement of",
                   minSystem);
      return false;
    }
  }
  auto cpus = util::utils::GetProcessorInfo();
  int64_t cores = 0;
  for (const auto& c : cpus.CpuList) {
    if (!c) continue;
    auto v = ParseWhole(c->CoreCount);
    if (!v) return false;
    cores += *v;
  }
  if (cores < DefaultAppNodeMinimumCpuCoreCount()) {
    glog::Infoln("Total CPU core count", cores, "doesn't meet AppNode requirement of",
                 DefaultAppNodeMinimumCpuCoreCount());
    return false;
  }
  auto mem = util::utils::GetMemInfo();
  int64_t gb = 0;
  for (const auto& d : mem.DimmList) {
    if (!d) continue;
    const std::string& size = d->Size;
    auto unit = [&](const char* u) { return size.size() >= 2 && size.compare(size.size() - 2, 2, u) == 0; };
    if (!unit("MB") && !unit("GB")) continue;
    auto v = ParseWhole(util::utils::TrimSpace(size.substr(0, size.size() - 2)));
    if (!v) return false;
    gb += unit("MB") ? *v / 1024 : *v;
  }
  if (gb < DefaultAppNodeMinimumMemorySizeInGB()) {
    glog::Infoln("Total physical memory size", gb, "GB doesn't meet AppNode requirement of",
                 DefaultAppNodeMinimumMemorySizeInGB(), "GB.");
    return false;
  }
  return true;
}

void PrintProductModels(const std::string& header, const ProductModelCandidates& candidates) {
  std::cout << header << "\n" << std::string(59, '-') << "\n";
  for (const auto* c : candidates)
    std::cout << "\t " << IdOf(c) << " : \t " << (c ? c->Name : "") << "\n";
  std::cout << "\n";
  std::cout.flush();
}

}  // namespace util::hal
