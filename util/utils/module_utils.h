// Loading and unloading kernel modules with modprobe.
#ifndef UTIL_UTILS_MODULE_UTILS_H_
#define UTIL_UTILS_MODULE_UTILS_H_

#include <string>

#include "util/errors/error.h"

namespace util::utils {

// moduleArgs is one modprobe option text, passed before the module name.
util::errors::Error LoadModuleWithArgs(const std::string& moduleName, const std::string& moduleArgs);
util::errors::Error UnloadModule(const std::string& moduleName);

}  // namespace util::utils

#endif  // UTIL_UTILS_MODULE_UTILS_H_
