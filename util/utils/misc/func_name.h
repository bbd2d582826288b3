// Name of the calling function.
#ifndef UTIL_UTILS_MISC_FUNC_NAME_H_
#define UTIL_UTILS_MISC_FUNC_NAME_H_

#include <source_location>
#include <string>

namespace util::utils::misc {

// The qualified name of the function that calls FuncName (without its
// parameter list and return type); empty when it cannot be determined.
std::string FuncName(std::source_location loc = std::source_location::current());

}  // namespace util::utils::misc

#endif  // UTIL_UTILS_MISC_FUNC_NAME_H_
