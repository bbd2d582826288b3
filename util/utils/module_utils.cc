#include "util/utils/module_utils.h"

#include "glog/glog.h"
#include "util/utils/exec_util.h"

namespace util::utils {

using util::errors::Error;

Error LoadModuleWithArgs(const std::string& moduleName, const std::string& moduleArgs) {
  if (moduleName.empty()) {
    glog::Error("Module name passed is invalid.");
    return Error::New("Module name passed is invalid.");
  }
  auto [out, err] = ExUtils().SudoExecute("/usr/sbin/modprobe", {moduleArgs, moduleName});
  if (err) {
    glog::Error("Loading module " + moduleName + " " + moduleArgs + " failed with error " + err.Message() +
                ". Output " + out);
    return err;
  }
  glog::Info("Successfully loaded module " + moduleName + " " + moduleArgs);
  return Error();
}

Error UnloadModule(const std::string& moduleName) {
  if (moduleName.empty()) {
    glog::Error("Module name passed is invalid.");
    return Error::New("Module name passed is invalid.");
  }
  auto [out, err] = ExUtils().SudoExecute("/usr/sbin/modprobe", {"-r", moduleName});
  if (err) {
    glog::Error("Unloading module " + moduleName + " failed with error " + err.Message() + ". Output " + out);
    return err;
  }
  glog::Info("Successfully unloaded module " + moduleName);
  return Error();
}

}  // namespace util::utils
