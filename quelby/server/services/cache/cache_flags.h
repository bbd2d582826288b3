// Settings of the management service's services/cache module.
#ifndef QUELBY_SERVER_SERVICES_CACHE_CACHE_FLAGS_H_
#define QUELBY_SERVER_SERVICES_CACHE_CACHE_FLAGS_H_

namespace quelby::server::services::cache {

void RegisterCacheFlags();

}  // namespace quelby::server::services::cache

#endif  // QUELBY_SERVER_SERVICES_CACHE_CACHE_FLAGS_H_
