#include "util/misc/oauth2_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace googleapis::client {
namespace {

TEST(EscapeForUrlTest, Table) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"\"<>\\^`{|}", "\"<>\\^`{|}"},
      {" !#$%&'()*+,/:;=?@[]", "%20%21%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D"},
      {"k+y/v=", "k%2By%2Fv%3D"},
      {"https://management.azure.com/", "https%3A%2F%2Fmanagement.azure.com%2F"},
      {"%41", "%2541"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"\x1F\x7F\xFF", "%1F%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForUrl(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace googleapis::client
