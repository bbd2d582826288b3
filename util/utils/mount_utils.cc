#include "util/utils/mount_utils.h"

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::utils {

using util::errors::Error;

bool IsAMountDir(const std::string& dirPath) {
  auto [resolved, err] = ExUtils().Execute("/bin/readlink", {"-f", dirPath});
  if (err) resolved = dirPath;
  auto [mounts, rerr] = ReadFile(RootPath("/proc/mounts"));
  if (rerr) RaiseFatal(rerr.Message());
  for (const auto& line : Split(mounts, "\n", false, false))
    for (const auto& word : Split(line, " ", false, false))
      if (TrimSpace(word) == TrimSpace(resolved)) return true;
  return false;
}

Error CheckBootDiskHealth() {
  const std::string boot = "/boot";
  if (!DirExists(RootPath(boot))) return Error::New("Directory " + boot + " not found");
  if (IsAMountDir(boot)) return Error();
  glog::Error(boot + " is not mounted, try to mount it.");
  auto [out, err] = ExUtils().SudoExecute("/usr/bin/mount", {boot});
  if (err) return Error::New("Directory " + boot + " not mounted, try to mount failed");
  if (IsAMountDir(boot)) return Error();
  return Error::New("Directory " + boot + " not mounted");
}

}  // namespace util::utils
