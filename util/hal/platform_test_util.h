// Helpers of the platform tests: argument vectors of the BMC tool.
#ifndef UTIL_HAL_PLATFORM_TEST_UTIL_H_
#define UTIL_HAL_PLATFORM_TEST_UTIL_H_

#include <string>
#include <vector>

namespace util::hal::platform_testing {

using Strings = std::vector<std::string>;

inline Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "/usr/bin/ipmitool" and args.
inline Strings Tool(const Strings& args) { return Concat({"/usr/bin/ipmitool"}, args); }

}  // namespace util::hal::platform_testing

#endif  // UTIL_HAL_PLATFORM_TEST_UTIL_H_
