// Software RAID helpers (mdadm and the sysfs holders of a member).
#ifndef UTIL_UTILS_MDADM_UTILS_H_
#define UTIL_UTILS_MDADM_UTILS_H_

#include <string>

namespace util::utils {

// The RAID device holding the member (a base name such as sda2), or empty.
std::string GetRaidByMemberName(const std::string& devName);
void RaidWipeoutSuperblock(const std::string& devPath);
void DeactivateRaid(const std::string& raidName);

}  // namespace util::utils

#endif  // UTIL_UTILS_MDADM_UTILS_H_
