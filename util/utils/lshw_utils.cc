#include "util/utils/lshw_utils.h"

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/lspci_utils.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

struct ScanFlags {
  int64_t* hba;
  int64_t* network;
};

// The storage, fc and network scan time-outs are registered together.
constexpr goflag::FlagDef kScanFlags[] = {
    {"hba_scan_timeout_sec", goflag::FlagType::kInt64, "300",
     "Timeout (in seconds) for command used to scan storage devices."},
    {"fc_scan_timeout_sec", goflag::FlagType::kInt64, "300",
     "Timeout (in seconds) for command used to scan fc devices."},
    {"fc_port_info_timeout_sec", goflag::FlagType::kInt64, "300",
     "Timeout (in seconds) for command used to get fc port information."},
    {"network_scan_timeout_sec", goflag::FlagType::kInt64, "300",
     "Timeout (in seconds) for command used to scan network devices."},
};

// Made on first use.
const ScanFlags& Flags() {
  static const ScanFlags f = [] {
    goflag::RegisterFlagTable(kScanFlags);
    ScanFlags x;
    x.hba = &goflag::MustVar<int64_t>("hba_scan_timeout_sec");
    x.network = &goflag::MustVar<int64_t>("network_scan_timeout_sec");
    return x;
  }();
  return f;
}

int64_t* HbaScanTimeout() { return Flags().hba; }

const bool kRegistered = (RegisterStorageScanFlags(), true);

bool Has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

void RegisterStorageScanFlags() { goflag::RegisterFlagTable(kScanFlags); }
int64_t NetworkScanTimeoutSecs() { return *Flags().network; }

std::string ClassifyHba(const HbaHardwareInfo& h) {
  const std::string& d = h.Description;
  std::string type = "UnknownHbaModel";
  if (d == "SATA controller") {
    if (Has(h.Product, "AHCI") || Has(h.Product, "88SE9230 PCIe SATA 6Gb/s Controller")) type = "AHCI";
  } else if (d == "Mass storage device") {
    if (Has(h.Product, "USB")) type = "USB";
  } else if (d == "RAID bus controller") {
    if (Has(h.Product, "MegaRAID")) type = "MegaRAID";
  } else if (d == "Non-Volatile memory controller") {
    type = "NVME";
  } else if (d == "Serial Attached SCSI controller") {
    if (Has(h.Product, "Fusion-MPT SAS-3")) type = "Fusion-MPT SAS-3";
    if (Has(h.Product, "Fusion-MPT Tri-Mode")) type = "Fusion-MPT Tri-Mode";
    if (Has(h.Product, "Fusion-MPT 12GSAS/PCIe Secure")) type = "Fusion-MPT 12GSAS/PCIe Secure";
    if (Has(h.Product, "Smart Array Gen9")) type = "Smart Array Gen9";
    if (Has(h.Product, "Smart Storage PQI 12G SAS/PCIe 3"))
      type = Has(h.Subsystem, "Hewlett-Packard") ? "HPE Smart Storage PQI 12G SAS/PCIe 3"
                                                 : "Smart Storage PQI 12G SAS/PCIe 3";
    if (Has(h.Vendor, "Intel Corporation")) type = "ISCI";
  } else {
    glog::Info("Found unknown HBA controller. Description " + d + ", product " + h.Product + ".");
  }
  return type;
}

std::vector<std::shared_ptr<HbaHardwareInfo>> GetHbaHardwareInfo() {
  std::vector<std::shared_ptr<HbaHardwareInfo>> out;
  auto [text, err] = ExUtils().SudoTimedExecute(
      *HbaScanTimeout(), "/usr/sbin/lshw",
      {"-class", "storage", "-disable", "network", "-disable", "disk", "-disable", "bus"});
  if (err) {
    glog::Error("Failed to execute /usr/sbin/lshw, err=" + err.Message());
    return out;
  }
  std::shared_ptr<HbaHardwareInfo> cur;
  int count = 0;
  for (const auto& raw : Split(text, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    if (Has(line, "*-")) {
      cur = std::make_shared<HbaHardwareInfo>();
      count = 0;
    }
    if (!cur) continue;
    if (StartsWith(line, "description:")) {
      cur->Description = GetPropertyValueOrPanic(line, "description", ":");
      ++count;
    }
    if (StartsWith(line, "product:")) {
      cur->Product = GetPropertyValueOrPanic(line, "product", ":");
      ++count;
    }
    if (StartsWith(line, "vendor:")) {
      cur->Vendor = GetPropertyValueOrPanic(line, "vendor", ":");
      ++count;
    }
    if (StartsWith(line, "version:")) {
      cur->Version = GetPropertyValueOrPanic(line, "version", ":");
      ++count;
    }
    if (StartsWith(line, "bus info:")) {
      cur->BusInfo = TrimSpace(line.substr(9));
      if (StartsWith(cur->BusInfo, "pci@")) cur->Subsystem = GetPciDeviceInfo(cur->BusInfo.substr(4))->Subsystem;
      ++count;
    }
    if (StartsWith(line, "configuration:")) {
      for (const auto& piece : Split(GetPropertyValueOrPanic(line, "configuration", ":"), " ", false, false)) {
        if (!Has(piece, "driver")) continue;
        auto kv = Split(piece, "=", false, false);
        cur->Driver = kv.size() > 1 ? kv[1] : "";
        ++count;
        break;
      }
    }
    if (count == 6) {
      cur->Type = ClassifyHba(*cur);
      out.push_back(cur);
      count = 0;
    }
  }
  return out;
}

}  // namespace util::utils
