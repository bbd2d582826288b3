// Settings of the cluster configuration watcher.
#ifndef CONFIGS_CCONFIG_CONFIG_WATCHER_H_
#define CONFIGS_CCONFIG_CONFIG_WATCHER_H_

#include <cstdint>

namespace tarvex::configs::cconfig {

// Registers cconfig_watch_retry_interval_msecs on first use.
int64_t WatchRetryIntervalMsecs();
void RegisterCconfigFlags();

}  // namespace tarvex::configs::cconfig

#endif  // CONFIGS_CCONFIG_CONFIG_WATCHER_H_
