// The built-in memory-limit configurations and the map from node memory
// size to sample configuration.
#ifndef UTIL_HAL_MEMORY_LIMITS_H_
#define UTIL_HAL_MEMORY_LIMITS_H_

#include <cstdint>
#include <map>

#include "util/hal/data/catalog.gen.h"
#include "util/hal/hardware_models.rec.h"

namespace util::hal {

// The configuration of a row constant (kSampleMixedMemLimitCfg6G,
// kCorvathNoCacheMemLimitCfg, ...).
const MemoryLimitConfig& MemoryLimitConfigDef(int row);
// Node memory size in MB -> sample configuration; looked up by exact size.
const std::map<int64_t, const MemoryLimitConfig*>& kBuiltInConfigMap();
// Flag max_cfg_size_mb (registered on first read or by
// RegisterMemoryLimitFlags).
void RegisterMemoryLimitFlags();
int64_t MaxCfgSizeMb();

}  // namespace util::hal

#endif  // UTIL_HAL_MEMORY_LIMITS_H_
