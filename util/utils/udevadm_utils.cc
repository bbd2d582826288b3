#include "util/utils/udevadm_utils.h"

#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

using util::errors::Error;

util::errors::Result<std::string> GetDiskPropertyFromUdevadm(const std::string& devPath,
                                                             const std::string& property) {
  auto [out, err] = ExUtils().TimedExecute(30, "/usr/bin/udevadm", {"info", "--query=property", "--name=" + devPath});
  if (err)
    return {"", Error::New("Failed to execute udevadm info command for disk : " + devPath +
                           ", error: " + err.Message())};
  for (const auto& raw : Split(out, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    if (line.find(property) == std::string::npos) continue;
    auto parts = Split(line, "=", false, false);
    if (parts.size() < 2) continue;
    return {TrimSpace(parts[1]), Error()};
  }
  return {"", Error::New("Unable to find propery " + property + " using udevadm info command for disk " + devPath +
                         ".")};
}

}  // namespace util::utils
