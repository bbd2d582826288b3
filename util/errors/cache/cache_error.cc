#include "util/errors/cache/cache_error.h"

namespace util::errors::cache {

std::string CacheErrorMessage(CacheErrorCode code) {
  switch (code) {
    case kKeyNotFound: return "key not found";
    case kKeyExists: return "key exists";
    case kKeyNotSpecified: return "key not specified";
    case kValueNotUnmarshalled: return "value not unmarhsalled";
    case kValueNotMarshalled: return "value not marhsalled";
    case kCacheNotConnected: return "underlying cache not connected";
  }
  return "";
}

util::errors::Error NewCacheError(CacheErrorCode code) { return util::errors::Error::New(CacheErrorMessage(code)); }

}  // namespace util::errors::cache
