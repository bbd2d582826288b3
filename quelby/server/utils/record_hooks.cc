/*
 * Installs two capture-free lambdas in the record runtime; a detail line is passed on only if glog
 * has its level enabled.
 */
#include "quelby/server/utils/record_hooks.h"

#include "glog/glog.h"
#include "util/record/query.h"
#include "util/utils/panic.h"

namespace quelby::server::utils {

void InstallRecordHooks() {
  record::SetVerboseLogger([](int level, const std::string& line) {
    if (auto v = glog::V(level)) v.Info(line);
  });
  record::SetFatalHandler([](const std::string& message) { util::utils::Panic(message); });
}

}  // namespace quelby::server::utils
