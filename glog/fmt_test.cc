#include "glog/fmt.h"

#include <gtest/gtest.h>

#include "util/errors/error.h"

namespace glog {
namespace {

TEST(FmtTest, SprintSpacesOnlyBetweenNonStrings) {
  EXPECT_EQ(Sprint("a", "b"), "ab");
  EXPECT_EQ(Sprint(1, 2), "1 2");
  EXPECT_EQ(Sprint("n=", 3, "x"), "n=3x");
  EXPECT_EQ(Sprintln("a", "b"), "a b\n");
  EXPECT_EQ(Sprintln(), "\n");
}

TEST(FmtTest, SprintfVerbs) {
  // The texts are all formatted while the table is built; the loop only compares. EXPECT_EQ lets
  // the later cases run after a mismatch, and the wanted text in the failure tells which case it
  // was.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%v %d %s", 5, -7, "x"), "5 -7 x"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%x %X %#x %o %b", 255, 255, 255, 8, 5), "ff FF 0xff 10 101"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%.2f %v %v %v", 3.14159, 2.5, 1e21, 100.0), "3.14 2.5 1e+21 100"},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%s", nullptr), "<nil>"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, "x"), "1%!(EXTRA string=x)"},
      {Sprintf("%v", util::errors::Error::New("boom")), "boom"},
      {Sprintf("%x", std::string("hi")), "6869"},
      {Sprintf("%.3s|%6s", "abcdef", "ab"), "abc|    ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace glog
