#include "ostrel/base/utils.h"

#include <gtest/gtest.h>

namespace tarvex::ostrel {
namespace {

TEST(UriEncodeTest, Table) {
  struct Case {
    std::string in;
    bool encode_slash;
    std::string out;
  } cases[] = {
      {"a b/c", false, "a%20b/c"},
      {"a b/c", true, "a%20b%2Fc"},
      {"-._~AZaz09", true, "-._~AZaz09"},
      {std::string("\x01", 1), false, "%01"},
      {"\n", false, "%0A"},
      {"\xe9", false, "%E9"},
      {"a+b", false, "a%2Bb"},
      {"%", false, "%25"},
      {std::string("\0", 1), false, "%00"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UriEncode(c.in, c.encode_slash), c.out) << c.in;
}

}  // namespace
}  // namespace tarvex::ostrel
