// Error codes of the cache package and their messages.
#ifndef UTIL_ERRORS_CACHE_CACHE_ERROR_H_
#define UTIL_ERRORS_CACHE_CACHE_ERROR_H_

#include <cstdint>
#include <string>

#include "util/errors/error.h"

namespace util::errors::cache {

enum CacheErrorCode : int64_t {
  kKeyNotFound = 1,
  kKeyExists = 2,
  kKeyNotSpecified = 3,
  kValueNotUnmarshalled = 4,
  kValueNotMarshalled = 5,
  kCacheNotConnected = 6,
};

// The message of a code; empty for an unknown code.
std::string CacheErrorMessage(CacheErrorCode code);
util::errors::Error NewCacheError(CacheErrorCode code);

}  // namespace util::errors::cache

#endif  // UTIL_ERRORS_CACHE_CACHE_ERROR_H_
