/*
 * Runs blkid on one partition under sudo and translates the udev-style NAME=value lines it prints
 * into a small map, ignoring names it does not know.
 */
#include "util/utils/blkid_utils.h"

#include "glog/glog.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

util::errors::Result<std::map<std::string, std::string>> RunBlkidCmd(const std::string& partPath) {
  std::map<std::string, std::string> out;
  auto [text, err] =
      ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/blkid", {"-po", "udev", partPath});
  if (err) return {out, err};
  for (const auto& raw : Split(text, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    auto kv = Split(line, "=", false, false);
    // A line that does not split into exactly two parts is logged and skipped, so it does not fail
    // the whole call.
    if (kv.size() != 2) {
      glog::V(1).Info("Unexpected format for line: " + line);
      continue;
    }
    if (kv[0] == "ID_FS_LABEL") out["LABEL"] = kv[1];
    else if (kv[0] == "ID_FS_UUID") out["UUID"] = kv[1];
    else if (kv[0] == "ID_FS_TYPE") out["FSTYPE"] = kv[1];
  }
  return {out, util::errors::Error()};
}

}  // namespace util::utils
