#include "util/utils/yafuflash_utils.h"

#include <iostream>
#include <map>

#include "glog/glog.h"
#include "util/utils/afulnx_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;
using namespace yafuflash_internal;

namespace {

// The CPLD version: the fourth and fifth pieces of the raw answer. An answer
// with fewer pieces gives no entry.
std::shared_ptr<PlatformFirmware> CpldEntry(const std::string& name, const char* lastArg) {
  auto [out, err] = ExUtils().SudoTimedExecute(
      kIpmitoolTimeoutSecs, kIpmitoolPath, {"raw", "0x2e", "0x03", "0xa9", "0x19", "0x00", "0x06", "0x01", lastArg});
  if (err) {
    glog::Info(err.Message());
    return nullptr;
  }
  auto pieces = WhiteSpaceFields(out);
  if (pieces.size() < 5) {
    glog::Infoln("Unexpected answer for", name, "version:", out);
    return nullptr;
  }
  return std::make_shared<PlatformFirmware>(PlatformFirmware{name, pieces[3] + pieces[4], " "});
}

}  // namespace

std::shared_ptr<PlatformFirmwareInfo> GetPlatformFirmwareInfoFromYafuflash() {
  auto info = std::make_shared<PlatformFirmwareInfo>();
  std::vector<std::shared_ptr<PlatformFirmware>> list;
  if (auto e = CpldEntry("CPLD", "0x00")) list.push_back(e);
  if (auto e = CpldEntry("BP CPLD", "0x01")) list.push_back(e);
  list.push_back(BiosEntry());
  if (LoadUsbStorage(true)) return info;
  auto [out, err] = ExUtils().SudoTimedExecute(kYafuflashQueryTimeoutSecs, kYafuflashPath, {"-cd", "-msi"});
  UnloadUsbStorage();
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", kYafuflashPath, err.Message());
    return info;
  }
  auto bmc = BmcEntries(kYafuflashPath, out, "k900g4_c");
  if (!bmc) return info;
  list.insert(list.end(), bmc->begin(), bmc->end());
  info->PlatformFirmwareList = std::move(list);
  return info;
}

Result<bool> CheckFirmwareForUpgradeViaYafuflash(const std::string& firmwareFile) {
  if (Error err = LoadUsbStorage(true)) return {false, err};
  std::vector<std::string> args = {"-cd", "-info", firmwareFile};
  auto [out, err] = ExUtils().SudoTimedExecute(kYafuflashQueryTimeoutSecs, kYafuflashPath, {args[0], args[1], args[2]});
  glog::Info(out);
  UnloadUsbStorage();
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", kYafuflashPath, err.Message());
    return {false, err};
  }
  return {UpgradeNeeded(kYafuflashPath, args, out, "k900g4_c", true), Error()};
}

Error UpgradeFirmwareViaYafuflash(const std::string& firmwareType, const std::string& firmwareFile) {
  static const std::map<std::string, std::vector<std::string>> kArgs = {
      {"bios", {"-cd", "-pc", "-fb", "-d", "0x02"}},
      {"cpld", {"-cd", "-pc", "-fb", "-d", "0x04"}},
      {"bpcpld", {"-cd", "-pc", "-fb", "-d", "0x80"}},
      {"bmc", {"-cd", "-pc", "-fb"}},
  };
  if (!FileExists(firmwareFile)) return Error::New("File " + firmwareFile + " not found.");
  if (Error err = LoadUsbStorage(true)) return err;
  auto it = kArgs.find(firmwareType);
  if (it == kArgs.end()) return Error::New("Firmware type " + firmwareType + " is not supported by Yafuflash.");
  Args args(it->second.begin(), it->second.end());
  args.emplace_back(firmwareFile);
  auto [out, err] = ExUtils().SudoTimedExecute(kFirmwareFlashTimeoutSecs, kYafuflashPath, args);
  std::cout << out << "\n";
  UnloadUsbStorage();
  return err;
}

}  // namespace util::utils
