#include "util/utils/yafuflash2_utils.h"

#include <cctype>
#include <chrono>
#include <iostream>

#include "glog/glog.h"
#include "util/utils/afulnx_utils.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/module_utils.h"
#include "util/utils/string_util.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

namespace yafuflash_internal {

std::vector<std::string> WhiteSpaceFields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

namespace {
std::string Bracketed(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + args[i];
  return out + "]";
}

std::vector<std::string> SingleBlankPieces(const std::string& line) {
  std::vector<std::string> out;
  for (const auto& p : Split(line, " ", false, false)) {
    std::string t = TrimSpace(p);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}
}  // namespace

Error LoadUsbStorage(bool wait) {
  if (Error err = LoadModuleWithArgs("usb-storage", "-i")) {
    glog::Infof("Failed to load module: %s %s, err=%s", "usb-storage", "-i", err.Message());
    return err;
  }
  if (wait) RetrySleep(std::chrono::seconds(5));
  return Error();
}

void UnloadUsbStorage() {
  UnloadModule("uas");
  UnloadModule("usb-storage");
}

std::shared_ptr<PlatformFirmware> BiosEntry() {
  return std::make_shared<PlatformFirmware>(PlatformFirmware{"BIOS", GetBiosInfo().Version, " "});
}

std::optional<std::vector<std::shared_ptr<PlatformFirmware>>> BmcEntries(const std::string& tool,
                                                                        const std::string& output,
                                                                        const std::string& pattern) {
  std::vector<std::shared_ptr<PlatformFirmware>> out;
  for (const auto& raw : Split(output, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    if (line.find(pattern) == std::string::npos) continue;
    auto pieces = WhiteSpaceFields(line);
    if (pieces.size() < 2) {
      glog::Infoln("Failed to Parse", tool, "[-cd -msi]", "Output:", line);
      return std::nullopt;
    }
    out.push_back(std::make_shared<PlatformFirmware>(PlatformFirmware{"BMC", pieces.back(), ""}));
  }
  return out;
}

bool UpgradeNeeded(const std::string& tool, const std::vector<std::string>& args, const std::string& output,
                   const std::string& pattern, bool splitAtWhiteSpace) {
  static const char* kParts[] = {"boot", "conf", "bkupconf", "root", "osimage", "www"};
  bool needed = false;
  for (const auto& raw : Split(output, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    bool counted = line.find(pattern) != std::string::npos;
    for (const char* p : kParts) counted = counted || line.find(p) != std::string::npos;
    if (!counted) continue;
    auto pieces = splitAtWhiteSpace ? WhiteSpaceFields(line) : SingleBlankPieces(line);
    if (pieces.size() < 2) {
      glog::Infoln("Failed to Parse", tool, Bracketed(args), "Output:", line);
      return needed;
    }
    if (pieces[pieces.size() - 1] != pieces[pieces.size() - 2]) needed = true;
  }
  return needed;
}

}  // namespace yafuflash_internal

using namespace yafuflash_internal;

std::shared_ptr<PlatformFirmwareInfo> GetPlatformFirmwareInfoFromYafuflash2() {
  auto info = std::make_shared<PlatformFirmwareInfo>();
  std::vector<std::shared_ptr<PlatformFirmware>> list = {BiosEntry()};
  if (LoadUsbStorage(false)) return info;
  auto [out, err] = ExUtils().SudoTimedExecute(kYafuflashQueryTimeoutSecs, kYafuflash2Path, {"-cd", "-msi"});
  UnloadUsbStorage();
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", kYafuflash2Path, err.Message());
    return info;
  }
  auto bmc = BmcEntries(kYafuflash2Path, out, "ast2500e");
  if (!bmc) return info;
  list.insert(list.end(), bmc->begin(), bmc->end());
  info->PlatformFirmwareList = std::move(list);
  return info;
}

Result<bool> CheckFirmwareForUpgradeViaYafuflash2(const std::string& firmwareFile) {
  if (Error err = LoadUsbStorage(false)) return {false, err};
  std::vector<std::string> args = {"-cd", "-info", firmwareFile};
  auto [out, err] = ExUtils().SudoTimedExecute(kYafuflashQueryTimeoutSecs, kYafuflash2Path, {args[0], args[1], args[2]});
  glog::Info(out);
  UnloadUsbStorage();
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", kYafuflash2Path, err.Message());
    return {false, err};
  }
  return {UpgradeNeeded(kYafuflash2Path, args, out, "ast2500e", false), Error()};
}

Error UpgradeFirmwareViaYafuflash2(const std::string& firmwareFile) {
  if (!FileExists(firmwareFile)) return Error::New("File " + firmwareFile + " not found.");
  if (Error err = LoadUsbStorage(false)) return err;
  auto [out, err] = ExUtils().SudoTimedExecute(
      kFirmwareFlashTimeoutSecs, kYafuflash2Path,
      {"-vyes", "-cd", "-fb", "-pipmi", "-pauth", "-pnet", "-psnmp", "-pssh", "-pkvm", "-pntp", firmwareFile});
  std::cout << out << "\n";
  UnloadUsbStorage();
  return err;
}

}  // namespace util::utils
