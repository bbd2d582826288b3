/*
 * Pins the generated version table by its size, a few positions and the results of typical
 * constraints, so a change to the table or to constraint handling shows up here.
 */
#include "util/hal/hardware_common.h"

#include <gtest/gtest.h>

namespace util::hal {
namespace {

TEST(KnownVersions, Counts) {
  ASSERT_EQ(AllVersionStrings().size(), 111u);
  EXPECT_EQ(AllVersionStrings().front(), "master");
  EXPECT_EQ(AllVersionStrings()[102], "zorq20220801");
  EXPECT_EQ(AllVersionStrings().back(), "sovra_staging");
  // An empty constraint accepts whatever parses: 77 of the 111 texts.
  EXPECT_EQ(getVersions("").size(), 77u);
}

// "~> 6.5" lets the minor number grow but stays below 7, hence 6.8.1 is included.
TEST(KnownVersions, Selections) {
  using V = std::vector<std::string>;
  struct Case {
    std::string constraint;
    V want;
  } cases[] = {
      {">=1.0, < 1.2", {"1.0", "1.0.1", "1.1", "1.1.1"}},
      {"6.0", {"6.0", "6.0.0"}},
      {"~> 6.5", {"6.5", "6.5.0", "6.5.1", "6.6", "6.6.0", "6.6.1", "6.7", "6.8", "6.8.1"}},
      {">7.1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(getVersions(c.constraint), c.want) << c.constraint;
  V below27 = getVersions(">=1.0, <2.7");
  EXPECT_EQ(below27.size(), 18u);
  EXPECT_EQ(below27.back(), "2.5.2");
  // Numbers are compared by value, so 2.10 lies above 2.7 although it sorts lower as text.
  EXPECT_EQ(std::count(below27.begin(), below27.end(), "2.10"), 0);
}

TEST(KnownVersions, Except) {
  auto rest = getAllVersionsExcept(getVersions(">=1.0, <7.1"));
  // The 34 texts that do not parse plus 7.1, which the upper bound leaves out.
  ASSERT_EQ(rest.size(), 35u);
  EXPECT_EQ((std::vector<std::string>(rest.begin(), rest.begin() + 5)),
            (std::vector<std::string>{"master", "6.6.0b_ent", "6.5.1b_ent", "7.1", "master_dravik_ga"}));
  EXPECT_EQ(rest.back(), "sovra_staging");
  EXPECT_EQ(getAllVersionsExcept({}).size(), 111u);
  EXPECT_EQ(getAllVersionsExcept({"nope", "nope"}).size(), 111u);
  std::vector<std::string> src = {"a"};
  auto copy = copyStrs(src);
  copy.push_back("b");
  EXPECT_EQ(src.size(), 1u);
}

}  // namespace
}  // namespace util::hal
