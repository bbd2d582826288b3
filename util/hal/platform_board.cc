#include "util/hal/platform_board.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "glog/glog.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/progress_print.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/utils/afulnx_utils.h"
#include "util/utils/disk_utils.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"
#include "util/utils/yafuflash2_utils.h"
#include "util/utils/yafuflash_utils.h"

namespace util::hal {

namespace {

constexpr const char* kThirdPartyDir = "/home/tarvex/bin/third-party/";

template <class... A>
void Print(const A&... items) {
  PrintLine(items...);
}

std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

std::string HexNoZeros(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

unsigned HexOrZero(const std::string& s) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(s, &used, 16);
    return used == s.size() ? static_cast<unsigned>(v) : 0;
  } catch (...) {
    return 0;
  }
}

std::optional<util::utils::PlatformFirmwareInfo> Copy(const std::shared_ptr<util::utils::PlatformFirmwareInfo>& p) {
  if (!p) return std::nullopt;
  return *p;
}

// Lists the image; prints the two "not available" lines when there is none.
Result<std::string> ImageOrPrint(const std::string& vendor, const std::string& type,
                                 const std::vector<std::string>& extensions, const std::string& shown) {
  auto [image, err] = FindFirmwareImage(vendor, type, extensions);
  if (err || image.empty()) {
    Print("Cannot find firmware image extension", shown, "under",
          util::utils::RootPath(std::string(kThirdPartyDir) + vendor + "/" + type));
    Print("No firmware available for", type, "upgrade.");
    return {"", err};
  }
  return {image, Error()};
}

Error UpgradeAll(const std::vector<std::string>& types) {
  for (const auto& t : types) {
    if (Error err = util::hal::UpgradePlatformFirmware(t)) {
      Print("Upgrade firmware", t, "failed with error:", err.Message());
      return err;
    }
  }
  return Error();
}

}  // namespace

Result<std::string> FindFirmwareImage(const std::string& vendor, const std::string& type,
                                      const std::vector<std::string>& extensions) {
  const std::string dir = util::utils::RootPath(std::string(kThirdPartyDir) + vendor + "/" + type);
  // The listing globs "<dir>*": the separator makes it list the entries.
  auto [names, err] = util::utils::GetFilesList(dir + "/", extensions, {});
  if (err) return {"", err};
  if (names.empty()) return {"", Error()};
  return {dir + "/" + names.front(), Error()};
}

// GridD52T.

std::string PlatformGridD52T::GetChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(0).ChassisSerial; }
std::string PlatformGridD52T::GetChassisVendor() const { return util::ipmiutils::GetIpmiFruInfo(0).ProductMfg; }
std::string PlatformGridD52T::GetTarvexChassisSerial() const {
  return util::ipmiutils::GetIpmiFruInfo(0).ChassisSerial;
}
std::string PlatformGridD52T::GetTarvexNodeSerial() const { return util::ipmiutils::GetIpmiFruInfo(0).ProductSerial; }
std::string PlatformGridD52T::GetNodeSlot() const { return "1"; }
std::optional<util::utils::PlatformFirmwareInfo> PlatformGridD52T::GetPlatformFirmwareInfo() const {
  return Copy(util::utils::GetPlatformFirmwareInfoFromYafuflash2());
}
Error PlatformGridD52T::UpgradeAllPlatformFirmware() const { return UpgradeAll({"bmc", "bios"}); }

Error PlatformGridD52T::UpgradePlatformFirmware(const std::string& firmware) const {
  std::string ext;
  if (firmware == "bmc") {
    ext = ".ima_enc";
  } else if (firmware == "bios") {
    ext = ".BIN";
  } else {
    return Error::New("Unknown firmware type " + firmware);
  }
  auto [image, lerr] = ImageOrPrint("quanta", firmware, {ext}, ext);
  if (image.empty()) return lerr;
  if (firmware == "bmc") {
    auto [newer, cerr] = util::utils::CheckFirmwareForUpgradeViaYafuflash2(image);
    if (cerr) {
      Print("error comparing", "bmc", "firmware.");
      return cerr;
    }
    if (!newer) {
      Print("bmc", "version is up-to-date, skip upgrade.");
      return Error();
    }
    Print("bmc", "firmware is available for upgrade.");
    Print("bmc", "upgrade started...");
    if (Error err = util::utils::UpgradeFirmwareViaYafuflash2(image)) {
      Print("Failed to upgrade", "bmc", "to", image, "with error:", err.Message());
      return err;
    }
    Print("bmc", "upgrade completed.");
    Print("waiting", 120, "seconds for", "bmc", "reset...");
    util::utils::RetrySleep(std::chrono::seconds(120));
    auto [still, rerr] = util::utils::CheckFirmwareForUpgradeViaYafuflash2(image);
    if (!rerr && still) {
      Print("bmc", "firwmare not updated:", rerr.Message());
      return Error::New("bmc firmware not updated");
    }
    return Error();
  }
  const std::string version = util::utils::GetBiosInfo().Version;
  const std::string name = util::utils::FileNameWithoutExt(image);
  if (name == version) {
    Print("bios", "version is up-to-date, skip upgrade.");
    return Error();
  }
  Print("bios", "firmware is available for upgrade.");
  Print("bios", "upgrade started...");
  if (name.substr(0, 6) == version.substr(0, 6)) {
    if (Error err = util::utils::UpgradeFirmwareViaAfulnx(image)) return err;
  } else {
    auto [reply, err] = util::ipmiutils::SendRawCommand({"0x00", "0x09", "0x05", "0x00", "0x00"});
    if (err) return err;
    auto pieces = util::utils::Split(reply, " ", true, true);
    unsigned flags = pieces.size() > 2 ? HexOrZero(pieces[2]) : 0;
    unsigned device = pieces.size() > 3 ? HexOrZero(pieces[3]) : 0;
    const std::string first = "0x" + HexNoZeros(flags | 0x80u), second = "0x" + HexNoZeros(device);
    Print("Current boot options: ", ListText(pieces));
    if (Error ferr = util::utils::UpgradeFirmwareFlashBiosRomViaAfulnx(image)) return ferr;
    if (Error cerr = util::ipmiutils::SendRawCommand({"0x00", "0x08", "0x03", "0x08"}).second) return cerr;
    Print("Restoreing boot order: ", first, second);
    if (Error werr =
            util::ipmiutils::SendRawCommand({"0x00", "0x08", "0x05", first, second, "0x00", "0x00", "0x00"}).second)
      return werr;
  }
  Print("Power cycle the node after upgrade", "bios");
  Print("Power cycle the node.");
  util::ipmiutils::PowerCycleNode();
}

void PlatformGridD52T::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  auto [m, err] = util::utils::GetDiskLocationMapFromJsonFile(path);
  if (err || !m) {
    glog::Infoln("Failed to read disk location map from file:", path, err);
    return;
  }
  const util::utils::DiskIdentifier* disk = nullptr;
  for (const auto& [type, loc] : m->LocationMap) {
    if (type == "SystemDisk") continue;
    auto it = loc.SlotMap.find(uiSlot);
    if (it != loc.SlotMap.end()) {
      disk = &it->second;
      break;
    }
  }
  if (!disk) {
    glog::Infoln("Can't find disk path and serial for disk at slot", uiSlot);
    return;
  }
  if (disk->Path.find("nvme") == std::string::npos) {
    util::utils::ControlDiskLocatorLed(*disk, turnOn);
    return;
  }
  unsigned bitNo = uiSlot.size() > 1 ? HexOrZero(std::string(1, uiSlot[1])) : 0;
  unsigned bit = 1u << bitNo;
  const std::vector<std::string> base = {"0x06", "0x52", "0x03", "0xC2"};
  auto cmd = [&](std::vector<std::string> tail) {
    std::vector<std::string> a = base;
    a.insert(a.end(), tail.begin(), tail.end());
    return util::ipmiutils::SendRawCommand(a);
  };
  if (Error e = cmd({"0x00", "0x3C", "0x0F"}).second) {
    glog::Errorln(e);
    return;
  }
  auto [cur, rerr] = cmd({"0x01", "0x42"});
  if (rerr) {
    glog::Errorln(rerr);
    return;
  }
  unsigned mask = HexOrZero(util::utils::TrimSpace(cur));
  mask = turnOn ? (mask | bit) : (mask & ~bit);
  if (Error e = cmd({"0x00", "0x42", "0x0" + HexNoZeros(mask)}).second) {
    glog::Errorln(e);
    return;
  }
  if (turnOn) {
    glog::Infoln("Successfuly turned on SSD LED for Slot", uiSlot);
    return;
  }
  auto [after, aerr] = cmd({"0x01", "0x42"});
  if (aerr) {
    glog::Errorln(aerr);
    return;
  }
  if (util::utils::TrimSpace(after) == "00") {
    if (Error e = cmd({"0x00", "0x3C", "0x00"}).second) {
      glog::Errorln(e);
      return;
    }
  }
  glog::Infoln("Successfuly turned off SSD LED for Slot", uiSlot);
}

// K900G4.

std::string PlatformK900G4::GetChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(2).ChassisSerial; }
std::string PlatformK900G4::GetChassisVendor() const { return util::ipmiutils::GetIpmiFruInfo(2).ProductMfg; }
std::string PlatformK900G4::GetTarvexChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(2).ProductSerial; }
std::string PlatformK900G4::GetTarvexNodeSerial() const { return util::ipmiutils::GetIpmiFruInfo(0).ProductSerial; }

std::string PlatformK900G4::GetNodeSlot() const {
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x3E", "0x11", "0x00"});
  if (err) {
    glog::Infoln(err);
    return "1";
  }
  static const std::map<std::string, std::string> kSlots = {{"00", "1"}, {"01", "2"}, {"02", "3"}, {"03", "4"}};
  std::string reply = util::utils::TrimSpace(out);
  auto it = kSlots.find(reply);
  if (it != kSlots.end()) return it->second;
  glog::Infoln("Unknown i2c addr:", reply);
  return "1";
}

std::optional<util::utils::PlatformFirmwareInfo> PlatformK900G4::GetPlatformFirmwareInfo() const {
  return Copy(util::utils::GetPlatformFirmwareInfoFromYafuflash());
}
Error PlatformK900G4::UpgradeAllPlatformFirmware() const { return UpgradeAll({"bpcpld", "cpld", "bios", "bmc"}); }

Error PlatformK900G4::UpgradePlatformFirmware(const std::string& firmware) const {
  const std::vector<std::string> exts = {".ima", ".BIN", ".jed"};
  auto [image, lerr] = ImageOrPrint("inventec", firmware, exts, ListText(exts));
  if (image.empty()) return lerr;
  const std::string name = util::utils::FileNameWithoutExt(image);
  bool needed = false, powerCycle = false, reload = false;
  int wait = 10;
  auto cpldVersion = [](const std::string& which) {
    auto [reply, err] =
        util::ipmiutils::SendRawCommand({"0x2e", "0x03", "0xa9", "0x19", "0x00", "0x06", "0x01", which});
    if (err) {
      glog::Infoln(err);
      return std::string();
    }
    auto f = util::utils::Tokenize(reply);
    return f.size() >= 5 ? f[3] + f[4] : std::string();
  };
  if (firmware == "cpld") {
    needed = name != cpldVersion("0x00");
    reload = true;
  } else if (firmware == "bpcpld") {
    needed = name != cpldVersion("0x01");
    powerCycle = true;
  } else if (firmware == "bmc") {
    auto [newer, cerr] = util::utils::CheckFirmwareForUpgradeViaYafuflash(image);
    if (cerr) {
      Print("error comparing", firmware, "firmware.");
      return cerr;
    }
    needed = newer;
    wait = 120;
  } else if (firmware == "bios") {
    std::string version = util::utils::GetBiosInfo().Version;
    version.erase(std::remove(version.begin(), version.end(), ' '), version.end());
    needed = name != version;
    powerCycle = true;
  } else {
    return Error::New("Unknown firmware type " + firmware);
  }
  if (!needed) {
    Print(firmware, "version is up-to-date, skip upgrade.");
    return Error();
  }
  Print(firmware, "firmware is available for upgrade.");
  Print(firmware, "upgrade started...");
  if (Error err = util::utils::UpgradeFirmwareViaYafuflash(firmware, image)) {
    Print("Failed to upgrade", firmware, "to", image, "with error:", err.Message());
    return err;
  }
  Print(firmware, "upgrade completed.");
  Print("Waiting", wait, "seconds after", firmware, "upgrade...");
  util::utils::RetrySleep(std::chrono::seconds(wait));
  if (powerCycle) {
    Print("Power cycle the node after upgrading the", firmware);
    util::ipmiutils::PowerCycleNode();
  }
  if (reload) {
    Print("Reload CPLD and reboot after upgrading the", firmware);
    if (Error err = util::ipmiutils::SendRawCommand({"0x06", "0x52", "0x0f", "0x80", "0x00", "0x79", "0", "0"}).second) {
      glog::Infoln(err);
      return err;
    }
  }
  return Error();
}

void PlatformK900G4::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  static const std::map<std::string, std::string> kBus = {{"1", "0000:ae:02.0"}, {"2", "0000:ae:03.0"},
                                                          {"3", "0000:ae:01.0"}, {"4", "0000:ae:00.0"},
                                                          {"5", "0000:d7:00.0"}, {"6", "0000:d7:01.0"}};
  auto it = kBus.find(uiSlot);
  if (it == kBus.end()) {
    glog::Infoln("Can't find PCIe Slot Bus for U.2 NVMe slot", uiSlot);
    return;
  }
  auto [out, err] =
      util::utils::ExUtils().SudoExecute("/usr/sbin/setpci", {"-s", it->second, turnOn ? "A8.B=78" : "A8.B=F8"});
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", "/usr/sbin/setpci", err.Message());
    return;
  }
  glog::Infoln(std::string("Successfuly turned ") + (turnOn ? "on" : "off") + " disk LED for Slot", uiSlot);
}

}  // namespace util::hal
