// Known software versions of the hardware catalogue and selections from
// them by version constraint.
#ifndef UTIL_HAL_HARDWARE_COMMON_H_
#define UTIL_HAL_HARDWARE_COMMON_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util::hal {

// Every version text the catalogue knows, in order (release and build tags,
// then the development branches).
std::span<const std::string_view> AllVersionStrings();

// The known versions, in order, that parse as versions and satisfy the
// constraint expression.
std::vector<std::string> getVersions(const std::string& constraint);
// The known versions, in order, except the given texts.
std::vector<std::string> getAllVersionsExcept(const std::vector<std::string>& exclude);
std::vector<std::string> copyStrs(const std::vector<std::string>& strs);

}  // namespace util::hal

#endif  // UTIL_HAL_HARDWARE_COMMON_H_
