#include "util/utils/hbainfo_utils.h"

#include <array>
#include <iterator>
#include <optional>
#include <regex>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/lshw_utils.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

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

// Controllers and the RAID-controller tools.
namespace util::utils {

namespace {

bool Has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

std::string Braced(std::initializer_list<const std::string*> fields) {
  std::string out = "&{";
  bool first = true;
  for (const auto* f : fields) {
    if (!first) out += ' ';
    first = false;
    out += *f;
  }
  return out + "}";
}

std::string MapText(const HbaSerialToDevMap& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + (v ? v->String() : "<nil>");
  }
  return out + "]";
}

std::string MapText(const HbaSerialToPhyMap& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

// The tool's output, or nothing after the failure line.
std::optional<std::string> RunTool(const std::string& tool, const Args& args) {
  auto [out, err] = ExUtils().SudoExecute(tool, args);
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", tool, err.Message());
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const auto& raw : Split(out, "\n", false, false)) lines.push_back(TrimSpace(raw));
  return lines;
}

std::string StorCliTool(const std::string& subsystem) { return Has(subsystem, "Dell") ? kPercCliPath : kStorCliPath; }

std::string DefaultSubsystem() {
  auto hba = GetDefaultHba();
  return hba && hba->HwInfo ? hba->HwInfo->Subsystem : "UnknownSubsystem";
}

// The captures of the only match of re in line; none when it matches zero or
// several times.
std::optional<std::smatch> OnlyMatch(const std::string& line, const std::regex& re) {
  auto begin = std::sregex_iterator(line.begin(), line.end(), re);
  auto end = std::sregex_iterator();
  if (begin == end || std::next(begin) != end) return std::nullopt;
  return *begin;
}

void LogMaps(const HbaDeviceMap& m) {
  glog::Infoln("hbaSerialToDevMap:", MapText(m.first));
  glog::Infoln("hbaSerialToPhyMap:", MapText(m.second));
}

void LogFirmware(const HbaFirmwareInfo& fw) { glog::Infoln("hbaFirmwareInfo:", fw.String()); }

bool IsStorCliType(const std::string& t) {
  return t == "MegaRAID" || t == "Fusion-MPT SAS-3" || t == "Fusion-MPT Tri-Mode" ||
         t == "Fusion-MPT 12GSAS/PCIe Secure";
}

}  // namespace

std::string HbaFirmwareInfo::String() const { return Braced({&Model, &Serial, &FwBuild, &Bios, &Firmware, &Type}); }
std::string HbaDeviceInfo::String() const {
  return Braced({&Controller, &Enclosure, &Slot, &Manufacturer, &Model, &Firmware, &Serial, &Protocol, &Type});
}

HbaInfo GetHbaInfo() {
  HbaInfo info;
  for (const auto& hw : GetHbaHardwareInfo()) {
    auto hba = std::make_shared<Hba>();
    hba->HwInfo = hw;
    if (IsStorCliType(hw->Type)) {
      hba->FwInfo = GetHbaFirmwareInfoFromStorCli(hw->Subsystem);
    } else if (hw->Type == "Smart Array Gen9" || hw->Type == "HPE Smart Storage PQI 12G SAS/PCIe 3") {
      hba->FwInfo = GetHbaFirmwareInfoFromSsaCli();
    } else if (hw->Type == "Smart Storage PQI 12G SAS/PCIe 3") {
      hba->FwInfo = GetHbaFirmwareInfoFromArcconf();
    } else {
      hba->FwInfo = std::make_shared<HbaFirmwareInfo>();
      hba->FwInfo->Model = hw->Product;
      hba->FwInfo->Type = hw->Type;
    }
    info.HbaList.push_back(hba);
  }
  info.NumOfHba = static_cast<int>(info.HbaList.size());
  return info;
}

std::shared_ptr<Hba> GetDefaultHba() {
  HbaInfo info = GetHbaInfo();
  if (info.HbaList.empty()) {
    glog::Warning("No HBA on the motherboard.");
    return nullptr;
  }
  std::shared_ptr<Hba> ahci, other;
  for (const auto& hba : info.HbaList) {
    const std::string& t = hba->HwInfo->Type;
    if (t == "ISCI" || IsStorCliType(t) || t == "Smart Array Gen9" || t == "Smart Storage PQI 12G SAS/PCIe 3" ||
        t == "HPE Smart Storage PQI 12G SAS/PCIe 3")
      return hba;
    (t == "AHCI" ? ahci : other) = hba;
  }
  return ahci ? ahci : other;
}

bool HasEnclosureInStorCli(const std::string& subsystem) {
  return RunTool(StorCliTool(subsystem), {"/call", "/eall", "show", "nolog"}).has_value();
}

std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromStorCli(const std::string& subsystem) {
  auto out = RunTool(StorCliTool(subsystem), {"/call", "show", "nolog"});
  if (!out) return nullptr;
  auto fw = std::make_shared<HbaFirmwareInfo>();
  for (const auto& line : Lines(*out)) {
    if (auto v = GetKeyLineValue(line, "Product Name", "=")) fw->Model = *v;
    if (auto v = GetKeyLineValue(line, "Serial Number", "=")) fw->Serial = *v;
    if (auto v = GetKeyLineValue(line, "FW Package Build", "=")) fw->FwBuild = *v;
    if (auto v = GetKeyLineValue(line, "BIOS Version", "=")) fw->Bios = *v;
    if (auto v = GetKeyLineValue(line, "FW Version", "=")) fw->Firmware = *v;
    if (auto v = GetKeyLineValue(line, "Driver Name", "="))
      fw->Type = *v == "mpt3sas" ? "Fusion-MPT Tri-Mode" : "MegaRAID";
  }
  LogFirmware(*fw);
  return fw;
}

HbaDeviceMap GetHbaDeviceMapFromStorCli() {
  static const std::regex kWithEnclosure(R"(^Drive /c(\d+)/e(\d+)/s(\d+))");
  static const std::regex kWithoutEnclosure(R"(^Drive /c(\d+)/s(\d+))");
  const std::string subsystem = DefaultSubsystem();
  const bool enclosure = HasEnclosureInStorCli(subsystem);
  const bool enclosureInPhy = Has(subsystem, "Super Micro") || Has(subsystem, "Hewlett Packard Enterprise");
  Args args = enclosure ? Args{"/call", "/eall", "/sall", "show", "all", "nolog"}
                        : Args{"/call", "/sall", "show", "all", "nolog"};
  HbaDeviceMap maps;
  auto out = RunTool(StorCliTool(subsystem), args);
  if (!out) return maps;
  std::shared_ptr<HbaDeviceInfo> cur;
  int count = 0;
  for (const auto& line : Lines(*out)) {
    if (Has(line, "Device attributes")) {
      auto m = OnlyMatch(line, enclosure ? kWithEnclosure : kWithoutEnclosure);
      if (!m) {
        glog::Infoln("Line", line, "failed to match the string.");
      } else {
        cur = std::make_shared<HbaDeviceInfo>();
        cur->Controller = (*m)[1];
        if (enclosure) {
          cur->Enclosure = (*m)[2];
          cur->Slot = (*m)[3];
        } else {
          cur->Slot = (*m)[2];
        }
        count = 0;
      }
    }
    if (!cur) continue;
    if (auto v = GetKeyLineValue(line, "SN", "=")) {
      cur->Serial = *v;
      ++count;
    }
    if (auto v = GetKeyLineValue(line, "Manufacturer Id", "=")) {
      cur->Manufacturer = *v;
      ++count;
    }
    if (auto v = GetKeyLineValue(line, "Model Number", "=")) {
      cur->Model = *v;
      ++count;
    }
    if (auto v = GetKeyLineValue(line, "Firmware Revision", "=")) {
      cur->Firmware = *v;
      ++count;
    }
    if (count == 4) {
      maps.first[cur->Serial] = cur;
      maps.second[cur->Serial] = enclosureInPhy ? cur->Enclosure + ":" + cur->Slot : cur->Slot;
    }
  }
  LogMaps(maps);
  return maps;
}

void ControlDiskLocatorLedViaStorCli(const HbaDeviceInfo& hbaDev, bool turnOn) {
  const std::string subsystem = DefaultSubsystem();
  std::string locator = HasEnclosureInStorCli(subsystem)
                            ? "/c" + hbaDev.Controller + "/e" + hbaDev.Enclosure + "/s" + hbaDev.Slot
                            : "/c" + hbaDev.Controller + "/s" + hbaDev.Slot;
  const char* action = turnOn ? "start" : "stop";
  if (RunTool(StorCliTool(subsystem), {locator, action, "locate", "nolog"}))
    glog::Infoln("Successfuly", action, "disk LED for", locator);
}

std::vector<std::string> GetHbaDeviceIndexFromSsaCli() {
  static const std::regex kSlot(R"(Slot (\d+))");
  std::vector<std::string> slots;
  auto out = RunTool(kSsaCliPath, {"controller", "all", "show", "detail"});
  if (!out) return slots;
  for (const auto& line : Lines(*out)) {
    if (!Has(line, "HPE Smart Array") && !Has(line, "SmartIOC") && !Has(line, "Smart HBA")) continue;
    if (auto m = OnlyMatch(line, kSlot)) {
      slots.push_back((*m)[1]);
    } else {
      glog::Infoln("Line", line, "failed to match the string.");
    }
  }
  return slots;
}

std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromSsaCli() {
  auto slots = GetHbaDeviceIndexFromSsaCli();
  if (slots.empty()) return nullptr;
  auto out = RunTool(kSsaCliPath, {"ctrl", "slot=" + slots[0], "show", "detail"});
  if (!out) return nullptr;
  auto fw = std::make_shared<HbaFirmwareInfo>();
  for (const auto& line : Lines(*out)) {
    for (const char* model : {"P440ar", "H240ar"})
      if (Has(line, model)) {
        fw->Type = "Smart Array Gen9";
        fw->Model = model;
      }
    for (const char* model : {"E208i-a SR Gen10", "E208i-p SR Gen10", "E408i-a SR Gen10", "E408i-p SR Gen10"})
      if (Has(line, model)) {
        fw->Type = "HPE Smart Storage PQI 12G SAS/PCIe 3";
        fw->Model = model;
      }
    if (auto v = GetKeyLineValue(line, "Serial Number", ":")) fw->Serial = *v;
    if (auto v = GetKeyLineValue(line, "Firmware Version", ":")) fw->Firmware = *v;
  }
  LogFirmware(*fw);
  return fw;
}

HbaDeviceMap GetHbaDeviceMapFromSsaCli() {
  HbaDeviceMap maps;
  for (const auto& slot : GetHbaDeviceIndexFromSsaCli()) {
    auto out = RunTool(kSsaCliPath, {"ctrl", "slot=" + slot, "pd", "all", "show", "detail"});
    if (!out) return {};
    std::shared_ptr<HbaDeviceInfo> cur;
    int count = 0;
    for (const auto& line : Lines(*out)) {
      if (Has(line, "physicaldrive")) {
        cur = std::make_shared<HbaDeviceInfo>();
        cur->Controller = slot;
        count = 0;
      }
      // Property lines before the first drive belong to no drive.
      if (!cur) continue;
      if (auto v = GetKeyLineValue(line, "Bay", ":")) {
        cur->Slot = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Model", ":")) {
        auto pieces = Split(*v, " ", false, false);
        if (pieces.size() >= 2) {
          cur->Manufacturer = TrimSpace(pieces[0]);
          cur->Model = TrimSpace(pieces[1]);
        }
        count += 2;
      }
      if (auto v = GetKeyLineValue(line, "Firmware Revision", ":")) {
        cur->Firmware = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Serial Number", ":")) {
        cur->Serial = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Drive Type", ":")) {
        cur->Type = *v;
        ++count;
      }
      if (count == 6) {
        maps.first[cur->Serial] = cur;
        maps.second[cur->Serial] = cur->Slot;
      } else if (count > 6) {
        // A drive with a property twice: the output is not what the tool
        // prints; the drive is left out.
        glog::Error("Invalid output:" + *out);
        maps.first.erase(cur->Serial);
        maps.second.erase(cur->Serial);
        cur = nullptr;
      }
    }
  }
  LogMaps(maps);
  return maps;
}

std::vector<std::string> GetHbaDeviceIndexFromArcconf() {
  static const std::regex kController(R"(Controller (\d+))");
  std::vector<std::string> numbers;
  auto out = RunTool(kArcconfPath, {"LIST"});
  if (!out) return numbers;
  for (const auto& line : Lines(*out)) {
    if (!Has(line, "SmartIOC")) continue;
    if (auto m = OnlyMatch(line, kController)) {
      numbers.push_back((*m)[1]);
    } else {
      glog::Infoln("Line", line, "failed to match the string.");
    }
  }
  return numbers;
}

std::shared_ptr<HbaFirmwareInfo> GetHbaFirmwareInfoFromArcconf() {
  auto numbers = GetHbaDeviceIndexFromArcconf();
  if (numbers.empty()) return nullptr;
  auto out = RunTool(kArcconfPath, {"GETCONFIG", numbers[0], "AD"});
  if (!out) return nullptr;
  auto fw = std::make_shared<HbaFirmwareInfo>();
  for (const auto& line : Lines(*out)) {
    if (Has(line, "SmartIOC")) {
      fw->Type = "Smart Storage PQI 12G SAS/PCIe 3";
      fw->Model = "SmartIOC";
    }
    if (auto v = GetKeyLineValue(line, "Controller Serial Number", ":")) fw->Serial = *v;
    if (auto v = GetKeyLineValue(line, "Firmware", ":")) fw->Firmware = *v;
  }
  LogFirmware(*fw);
  return fw;
}

HbaDeviceMap GetHbaDeviceMapFromArcconf() {
  HbaDeviceMap maps;
  for (const auto& number : GetHbaDeviceIndexFromArcconf()) {
    auto out = RunTool(kArcconfPath, {"GETCONFIG", number, "PD"});
    if (!out) return {};
    std::shared_ptr<HbaDeviceInfo> cur;
    int count = 0;
    for (const auto& line : Lines(*out)) {
      if (Has(line, "Device is a Hard drive") || Has(line, "Device is an Enclosure Services Device")) {
        cur = std::make_shared<HbaDeviceInfo>();
        cur->Controller = number;
        count = 0;
      }
      if (!cur) continue;
      if (Has(line, "Reported Channel,Device")) {
        size_t at = line.find(": ");
        std::string value = at == std::string::npos ? "" : line.substr(at + 2);
        value = value.substr(0, value.find('('));
        auto pieces = Split(value, ",", false, false);
        cur->Enclosure = pieces.empty() ? "" : pieces[0];
        // A value without a comma leaves the slot empty.
        cur->Slot = pieces.size() > 1 ? pieces[1] : "";
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Vendor", ":")) {
        cur->Manufacturer = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Model", ":")) {
        cur->Model = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Firmware", ":")) {
        cur->Firmware = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Serial number", ":")) {
        cur->Serial = *v;
        ++count;
      }
      if (auto v = GetKeyLineValue(line, "Transfer Speed", ":")) {
        cur->Type = *v;
        ++count;
      }
      if (count == 6) {
        maps.first[cur->Serial] = cur;
        maps.second[cur->Serial] = cur->Enclosure + ":" + cur->Slot;
      }
    }
  }
  if (glog::V(2)) LogMaps(maps);
  return maps;
}

void ControlDiskLocatorLedViaArcconf(const HbaDeviceInfo& hbaDev, bool turnOn) {
  Args args = {"IDENTIFY", hbaDev.Controller, "DEVICE", hbaDev.Enclosure, hbaDev.Slot};
  if (turnOn) {
    args.insert(args.end(), {"TIME", "3600"});
  } else {
    args.emplace_back("STOP");
  }
  if (RunTool(kArcconfPath, args))
    glog::Infoln(turnOn ? "Successfuly turned on disk LED for Enclosure" : "Successfuly turned off disk LED for Enclosure",
                 hbaDev.Enclosure, "Slot", hbaDev.Slot);
}

void ControlDiskLocatorLedViaSgpio(const DiskIdentifier& diskIdentifier, bool turnOn) {
  const std::string& path = diskIdentifier.Path;
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  auto [out, err] = ExUtils().SudoExecute(kSgpioPath, {"-d", base, "-s", turnOn ? "locate" : "off"});
  if (err) {
    glog::Errorf("Failed to execute %s, err=%s", kSgpioPath, err.Message());
    return;
  }
  glog::Infoln("Successfuly", turnOn ? "turn on" : "turn off", "disk LED for", path);
}

}  // namespace util::utils
