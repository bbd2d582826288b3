#include "quelby/server/services/cache/cache_flags.h"

#include "util/goflag/flag_table.h"

namespace quelby::server::services::cache {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"quelby_use_redis_client_for_cache", goflag::FlagType::kBool, "true",
     "Use Redis client for communicating with Redis server."},
};
}  // namespace

void RegisterCacheFlags() { goflag::RegisterFlagTable(kFlags); }

}  // namespace quelby::server::services::cache
