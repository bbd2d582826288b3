/*
 * Registers one integer flag behind a function-local static, so the first call to either public
 * function creates it and later calls read the same pointer.
 */
#include "configs/cconfig/config_watcher.h"

#include "util/goflag/goflag.h"

namespace tarvex::configs::cconfig {
namespace {

int64_t* Flag() {
  static int64_t* f = goflag::Int64(
      "cconfig_watch_retry_interval_msecs", 10000,
      "Interval in milliseconds to wait between two consecutive watch call when node is not part of a cluster.");
  return f;
}

}  // namespace

int64_t WatchRetryIntervalMsecs() { return *Flag(); }
void RegisterCconfigFlags() { Flag(); }

}  // namespace tarvex::configs::cconfig
