// BMC firmware reading and flashing with the AMI Yafuflash2 tool (boards
// with an AST2500 BMC).
#ifndef UTIL_UTILS_YAFUFLASH2_UTILS_H_
#define UTIL_UTILS_YAFUFLASH2_UTILS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

// One firmware component: "BIOS", "BMC", "CPLD" or "BP CPLD".
struct PlatformFirmware {
  std::string Name;
  std::string ActiveVersion;
  std::string BackupVersion;
};
struct PlatformFirmwareInfo {
  std::vector<std::shared_ptr<PlatformFirmware>> PlatformFirmwareList;
};

inline constexpr const char* kYafuflash2Path = "/home/tarvex/bin/third-party/ami/Yafuflash2";
inline constexpr int64_t kYafuflashQueryTimeoutSecs = 120;

std::shared_ptr<PlatformFirmwareInfo> GetPlatformFirmwareInfoFromYafuflash2();
util::errors::Result<bool> CheckFirmwareForUpgradeViaYafuflash2(const std::string& firmwareFile);
util::errors::Error UpgradeFirmwareViaYafuflash2(const std::string& firmwareFile);

namespace yafuflash_internal {
std::vector<std::string> WhiteSpaceFields(const std::string& s);
// The module handling around every run: usb-storage loaded with "-i"
// before (and, for Yafuflash, a 5 second wait), uas and usb-storage
// unloaded after. Run is not called when loading fails.
util::errors::Error LoadUsbStorage(bool wait);
void UnloadUsbStorage();
// The BIOS entry from the DMI tables.
std::shared_ptr<PlatformFirmware> BiosEntry();
// The BMC entries of the "-cd -msi" output; none when a line does not parse.
std::optional<std::vector<std::shared_ptr<PlatformFirmware>>> BmcEntries(const std::string& tool,
                                                                        const std::string& output,
                                                                        const std::string& pattern);
// Whether the "-cd -info" output shows an image part that differs.
bool UpgradeNeeded(const std::string& tool, const std::vector<std::string>& args, const std::string& output,
                   const std::string& pattern, bool splitAtWhiteSpace);
}  // namespace yafuflash_internal

}  // namespace util::utils

#endif  // UTIL_UTILS_YAFUFLASH2_UTILS_H_
