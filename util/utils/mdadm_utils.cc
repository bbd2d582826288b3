#include "util/utils/mdadm_utils.h"

#include <filesystem>
#include <vector>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::utils {

std::string GetRaidByMemberName(const std::string& devName) {
  std::string dir = "/sys/class/block/" + devName + "/holders";
  std::string real = RootPath(dir);
  if (!DirExists(real)) return "";
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(real, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) RaiseFatal("Error reading the RAID directory " + dir + " " + ec.message());
  if (names.size() > 1) RaiseFatal(devName + " has multiple RAIDs " + dir);
  return names.empty() ? "" : names[0];
}

void RaidWipeoutSuperblock(const std::string& devPath) {
  auto [out, err] = ExUtils().SudoExecute("/usr/sbin/mdadm", {"--zero-superblock", devPath});
  if (err) {
    glog::Error(devPath + " failed to zero RAID superblock");
  } else {
    glog::Info("RAID " + devPath + " superblock is zeroed out");
  }
}

void DeactivateRaid(const std::string& raidName) {
  std::string path = "/dev/" + raidName;
  auto [out, err] = ExUtils().SudoExecute("/usr/sbin/mdadm", {"--stop", path});
  if (err) {
    glog::Error("Failed to stop RAID " + path + " with error: " + err.Message());
  } else {
    glog::Info("Stopped RAID " + path);
  }
}

}  // namespace util::utils
