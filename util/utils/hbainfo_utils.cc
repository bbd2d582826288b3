#include "util/utils/hbainfo_utils.h"

#include <array>

#include "glog/glog.h"
#include "util/utils/lshw_utils.h"

namespace util::utils {

namespace {
constexpr std::array<const char*, 13> kNames = {
    "",
    "AHCI",
    "ISCI",
    "MegaRAID",
    "Fusion-MPT SAS-3",
    "Fusion-MPT Tri-Mode",
    "Fusion-MPT 12GSAS/PCIe Secure",
    "NVME",
    "Smart Array Gen9",
    "Smart Storage PQI 12G SAS/PCIe 3",
    "HPE Smart Storage PQI 12G SAS/PCIe 3",
    "USB",
    "HBA Not Found",
};
}  // namespace

std::string ConvertHbaModelNameFromID(int modelID) {
  if (modelID >= 1 && modelID <= 12) return kNames[modelID];
  glog::Info("Unknown HBA model ID: " + std::to_string(modelID));
  return "UnknownHbaModel";
}

int GetDefaultHbaModel() {
  bool ahci = false, nvme = false;
  for (const auto& h : GetHbaHardwareInfo()) {
    for (int id : {2, 3, 4, 5, 6, 8, 9, 10})
      if (h->Type == kNames[id]) return id;
    if (h->Type == kNames[KHbaModelIDAHCI]) ahci = true;
    if (h->Type == kNames[KHbaModelIDNVME]) nvme = true;
  }
  return ahci ? KHbaModelIDAHCI : nvme ? KHbaModelIDNVME : KHbaModelIDUnknown;
}

}  // namespace util::utils
