/*
 * Flashes a firmware image by running the afulnx tool twice under sudo, with the two public
 * functions differing just in the flags of the first run.
 */
#include "util/utils/afulnx_utils.h"

#include <iostream>

#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"

namespace util::utils {

using util::errors::Error;

namespace {

// The second run happens only if the first succeeds. Each run's output is printed before its error
// is checked, so a failed flash still shows what the tool said.
Error Flash(const std::string& file, const Args& firstArgs) {
  if (!FileExists(file)) return Error::New("File " + file + " not found.");
  Args first = {file};
  first.insert(first.end(), firstArgs.begin(), firstArgs.end());
  auto [out, err] = ExUtils().SudoTimedExecute(kFirmwareFlashTimeoutSecs, kAfulnxPath, first);
  std::cout << out << "\n";
  if (err) return err;
  auto [out2, err2] = ExUtils().SudoTimedExecute(kFirmwareFlashTimeoutSecs, kAfulnxPath, {file, "/ME", "/CLRCFG"});
  std::cout << out2 << "\n";
  return err2;
}

}  // namespace

Error UpgradeFirmwareViaAfulnx(const std::string& firmwareFile) {
  return Flash(firmwareFile, {"/P", "/B", "/K", "/N", "/L", "/X"});
}

Error UpgradeFirmwareFlashBiosRomViaAfulnx(const std::string& firmwareFile) {
  return Flash(firmwareFile, {"/X", "/RLC:JE"});
}

}  // namespace util::utils
