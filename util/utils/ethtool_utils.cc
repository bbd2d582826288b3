/*
 * Builds the list of network interfaces from lshw output and completes each entry with further
 * commands. GetNicInfo reads the output line by line, and the logical name line triggers the
 * lookups of MAC, slot, speed and type for that interface. The physical and USB lists run the same
 * scan and then select by the path that /sys/class/net/<name> resolves to. Failing commands are
 * logged and lead to empty or placeholder values, so one broken interface doesn't end the scan.
 */
#include "util/utils/ethtool_utils.h"

#include <charconv>
#include <iostream>
#include <map>
#include <optional>

#include "glog/glog.h"
#include "util/utils/lshw_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

const char kLshwPath[] = "/usr/sbin/lshw";
const char kReadlinkPath[] = "/bin/readlink";

bool Has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }
// With start position 0, rfind tries the beginning of the string and nothing further on.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The resolved /sys/class/net entry, or nothing after the error line.
std::optional<std::string> ResolveNic(const std::string& name, std::string* output = nullptr) {
  // The output is handed over before the error check, so a caller that passes a string gets what
  // readlink printed even on failure.
  auto [out, err] = ExUtils().Execute(kReadlinkPath, {"-f", "/sys/class/net/" + name});
  if (output) *output = out;
  if (err) {
    glog::Error("Failed to read symbolic link for NIC: " + name + " with error: " + err.Message());
    return std::nullopt;
  }
  return out;
}

}  // namespace

// The text must match exactly: 10Gbit/s gives 10GbE, while an empty speed or 2.5Gbit/s gives
// Unknown NIC.
std::string NicTypeFromSpeed(const std::string& speed) {
  static const std::map<std::string, std::string> kTypes = {{"1Gbit/s", "1GbE"},
                                                            {"10Gbit/s", "10GbE"},
                                                            {"25Gbit/s", "25GbE"},
                                                            {"40Gbit/s", "40GbE"},
                                                            {"100Gbit/s", "100GbE"}};
  auto it = kTypes.find(speed);
  return it == kTypes.end() ? "Unknown NIC" : it->second;
}

NicInfo GetNicInfo() {
  NicInfo info;
  auto [out, err] = ExUtils().SudoTimedExecute(
      NetworkScanTimeoutSecs(), kLshwPath,
      {"-class", "network", "-disable", "storage", "-disable", "disk", "-disable", "bus"});
  // A failed or timed-out scan is reported as an empty list with the count 0.
  if (err) {
    glog::Errorf("Failed to execute %s, err=%s", kLshwPath, err.Message());
    return info;
  }
  auto cur = std::make_shared<Nic>();
  // Counts the interfaces seen so far per slot. It starts empty on each scan, so port numbers
  // follow the order of the lshw output.
  std::map<std::string, int> ports;
  auto flush = [&] {
    // An entry that never got a logical name, such as a disabled port, is dropped here.
    if (cur->Name.empty()) return;
    info.NicList.push_back(cur);
    info.NumOfNic++;
  };
  for (const auto& raw : Split(out, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    // A line starting with *- opens a new lshw entry, so the one collected so far is complete. At
    // the first such line the entry is still empty and flush adds nothing.
    if (StartsWith(line, "*-")) {
      flush();
      cur = std::make_shared<Nic>();
    }
    // Keys count only at the start of a line: a product string may hold one.
    if (auto v = GetKeyLineValue(line, "description", ":")) cur->Description = *v;
    if (auto v = GetKeyLineValue(line, "vendor", ":")) cur->Vendor = *v;
    if (auto v = GetKeyLineValue(line, "product", ":")) cur->Model = *v;
    // The order matters: the port number needs the slot, and the type needs the speed. Two
    // interfaces below slot 0000:3a:00.0 get the ports 1 and 2.
    if (auto v = GetKeyLineValue(line, "logical name", ":")) {
      cur->Name = *v;
      cur->Serial = GetMacAddress(cur->Name);
      cur->SlotBusInfo = GetNicSlotBusInfo(cur->Name);
      cur->PortNumber = ++ports[cur->SlotBusInfo];
      cur->Speed = GetInterfaceLinkCapacity(cur->Name);
      cur->Type = NicTypeFromSpeed(cur->Speed);
    }
    // The 9 is the length of the key with its colon. The value pci@0000:3b:00.0 is stored as
    // 0000:3b:00.0, while usb@1:3 keeps its prefix.
    if (StartsWith(line, "bus info:")) {
      std::string bus = TrimSpace(line.substr(9));
      cur->BusInfo = StartsWith(bus, "pci@") ? bus.substr(4) : bus;
    }
    if (auto v = GetKeyLineValue(line, "configuration", ":")) cur->Firmware = ExtractNicConfigField(*v, "firmware");
  }
  // No further *- line follows the last entry, so it has to be added here.
  flush();
  if (info.NicList.empty()) glog::Errorln("Failed to get NIC info from system. output:", out);
  return info;
}

// The result shares its Nic objects with the input, so a change through one list shows in the
// other. Port numbers stay as counted over the full scan.
NicInfo FilterNicInfo(const NicInfo& info) {
  NicInfo out;
  for (const auto& n : info.NicList)
    if (IsPhysicalNic(n->Name)) out.NicList.push_back(n);
  out.NumOfNic = static_cast<int>(out.NicList.size());
  return out;
}

NicInfo GetPhysicalNicInfo() {
  NicInfo out = FilterNicInfo(GetNicInfo());
  if (out.NicList.empty()) glog::Error("Failed to get physical NIC info from system.");
  return out;
}

NicInfo GetUsbNicInfo() {
  NicInfo out;
  for (const auto& n : GetNicInfo().NicList)
    if (IsUsbNic(n->Name)) out.NicList.push_back(n);
  out.NumOfNic = static_cast<int>(out.NicList.size());
  if (out.NicList.empty()) glog::Info("No USB NIC in the system.");
  return out;
}

// An interface whose path can't be resolved counts as neither physical nor USB. A path with
// virtio2 in it still counts as physical, as it doesn't contain the word virtual.
bool IsPhysicalNic(const std::string& name) {
  auto path = ResolveNic(name);
  return path && !Has(*path, "virtual") && !Has(*path, "usb");
}

bool IsUsbNic(const std::string& name) {
  auto path = ResolveNic(name);
  return path && Has(*path, "usb");
}

std::string GetNicSlotBusInfo(const std::string& name) {
  std::string out;
  ResolveNic(name, &out);
  auto pieces = Split(out, "/", false, false);
  // The leading slash makes the first piece empty, so /sys/devices/pci0000:3a/0000:3a:00.0/... has
  // 0000:3a:00.0 at index 4. For /sys/devices/virtual/net/bond0 that piece is net. A shorter or
  // empty path gives no slot.
  return pieces.size() >= 5 ? pieces[4] : "";
}

std::string ExtractNicConfigField(const std::string& configuration, const std::string& field) {
  auto pieces = Split(configuration, " ", false, false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The field may stand anywhere in a piece, and the first piece that holds it decides.
    if (pieces[i].find(field) == std::string::npos) continue;
    auto kv = Split(pieces[i], "=", false, false);
    // A piece without "=" has no value.
    std::string value = kv.size() > 1 ? kv[1] : "";
    // A value ending in a comma goes on after the space: 5719-v1.46, followed by NCSI becomes
    // 5719-v1.46,NCSI. At the last piece there is nothing to append and the comma stays.
    if (!value.empty() && value.back() == ',' && i + 1 < pieces.size()) value += pieces[i + 1];
    return value;
  }
  return "";
}

std::string GetMacAddress(const std::string& name0) {
  // A VLAN interface is looked up by its parent: bond0.20 becomes bond0. A name without a dot
  // stays whole.
  std::string name = name0.substr(0, name0.find('.'));
  auto [out, err] = ExUtils().SudoExecute(kEthtoolPath, {"-P", name});
  if (err) {
    glog::Warningf("Failed to execute %s on %s err=%s.", kEthtoolPath, name, err.Message());
    return kUnknownMac;
  }
  std::string mac = out;
  if (StartsWith(mac, "Permanent address:")) mac = mac.substr(18);
  mac = TrimSpace(mac);
  // An all-zero address means that ethtool knows no permanent one, so the kernel's current address
  // is read instead.
  if (mac != "00:00:00:00:00:00") return mac;
  auto [data, rerr] = ReadFile(RootPath("/sys/class/net/" + name + "/address"));
  if (rerr) return kUnknownMac;
  return TrimSpace(data);
}

std::string GetInterfaceInfo(const std::string& name) {
  auto [out, err] = ExUtils().SudoExecute(kEthtoolPath, {name});
  if (err) {
    glog::Warningf("Failed to execute %s on %s err=%s.", kEthtoolPath, name, err.Message());
    return "";
  }
  return TrimSpace(out);
}

std::string GetInterfaceLinkCapacity(const std::string& name) {
  static const std::pair<const char*, const char*> kModes[] = {{"1000base", "1Gbit/s"},
                                                              {"10000base", "10Gbit/s"},
                                                              {"25000base", "25Gbit/s"},
                                                              {"40000base", "40Gbit/s"},
                                                              {"100000base", "100Gbit/s"}};
  // The current speed is kept across lines without a mode. That can't change the result, because
  // only a greater number replaces the best one.
  std::string current, best;
  int bestNumber = 0;
  for (const auto& raw : Split(GetInterfaceInfo(name), "\n", false, false)) {
    std::string line = TrimSpace(raw);
    // One line yields one speed, the first in table order and not in text order. The patterns
    // don't match inside each other: 10000base has four zeros before the word and so doesn't
    // contain 1000base.
    for (const auto& [pattern, speed] : kModes)
      if (Has(line, pattern)) {
        current = speed;
        break;
      }
    int number = 0;
    // Cuts the six characters of Gbit/s, so 25Gbit/s gives 25. Before the first mode the digits
    // are empty, from_chars fails and the number counts as 0.
    std::string digits = current.substr(0, current.size() >= 6 ? current.size() - 6 : 0);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || p != digits.data() + digits.size()) number = 0;
    if (number > bestNumber) {
      bestNumber = number;
      best = current;
    }
    // The modes advertised further down must not count, so reading stops at the end of the
    // supported ones.
    if (StartsWith(line, "Supported pause frame use")) break;
  }
  return best;
}

void NicInfo::Print(bool debugMode) const {
  if (!debugMode) return;
  std::cout << "\n" << std::string(32, '=') << "\nNum of NIC: " << NumOfNic << "\n";
  for (const auto& n : NicList) {
    std::cout << "\n" << std::string(30, '-') << "\n"
              << "Description: " << n->Description << "\nVendor: " << n->Vendor << "\nModel: " << n->Model
              << "\nSerial: " << n->Serial << "\nName: " << n->Name << "\nFirmware: " << n->Firmware
              << "\nType: " << n->Type << "\nBusInfo: " << n->BusInfo << "\nSlotBusInfo: " << n->SlotBusInfo
              << "\nPortNumber: " << n->PortNumber << "\nSpeed: " << n->Speed << "\n";
  }
}

}  // namespace util::utils
