#include "util/errors/cache/cache_error.h"

#include <gtest/gtest.h>

namespace util::errors::cache {
namespace {

TEST(CacheErrorTest, CodesAndMessages) {
  const struct {
    int64_t code;
    const char* message;
  } cases[] = {
      {1, "key not found"},
      {2, "key exists"},
      {3, "key not specified"},
      {4, "value not unmarhsalled"},
      {5, "value not marhsalled"},
      {6, "underlying cache not connected"},
  };
  for (const auto& c : cases) {
    auto code = static_cast<CacheErrorCode>(c.code);
    EXPECT_EQ(CacheErrorMessage(code), c.message) << c.code;
    EXPECT_EQ(NewCacheError(code).Message(), c.message) << c.code;
  }
  EXPECT_EQ(CacheErrorMessage(static_cast<CacheErrorCode>(7)), "");
}

}  // namespace
}  // namespace util::errors::cache
