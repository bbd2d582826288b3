/*
 * Pins down the path helpers with tables of inputs and expected results: normalizing, Windows
 * conversion, parent and child checks, common roots, relative paths and suffix lists. Each loop
 * streams its inputs into the expectation, so a failing row can be told from its neighbours. The
 * cases share no state, so a new edge case usually needs just one more row.
 */
#include "open_util/base/path_util.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(PathUtilTest, NormalizeTable) {
  // Repeated slashes, "." and a trailing slash disappear, and ".." removes the component before it
  // but cannot climb above "/". Drive paths differ: "C:\a\..\b" becomes "/C/a/../b", with its ".."
  // kept.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/a/./b//c/../d/", "/a/b/d"},
      {"a/b/", "a/b"},
      {"C:\\", "/C"},
      {"C:\\Temp\\", "/C/Temp"},
      {"C:/a/b", "/C/a/b"},
      {"C:\\a\\..\\b", "/C/a/../b"},
      {"/a/b/..", "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizePath(c.in), c.want) << c.in;
  }
  EXPECT_EQ(MakeWindowsPathCanonical("/c/dir/../x"), "c:\\x");
  EXPECT_EQ(MakeWindowsPathCanonical("/"), "");
  EXPECT_TRUE(IsWindowsPath("c:/x"));
  EXPECT_FALSE(IsWindowsPath("c:"));
  // A drive must be a letter, and the row above shows that a bare "c:" without a separator is not
  // enough.
  EXPECT_FALSE(IsWindowsPath("1:/x"));
  EXPECT_TRUE(IsValidUnixPath("/x"));
  EXPECT_FALSE(IsValidUnixPath("x/y"));
  EXPECT_FALSE(IsValidUnixPath("C:/x"));
}

TEST(PathUtilTest, ChildTable) {
  // A child must continue at a component boundary, so "/a/bc" is not under "/a/b". With normalized
  // false, "/a/../b" counts as "/b" and is outside "/a"; with true the text is taken as it stands,
  // and its "/a/" prefix makes it a child.
  struct Case {
    std::string child, parent;
    bool ignore_case, normalized, want;
  } cases[] = {
      {"/a/bc", "/a/b", false, false, false},
      {"/a/b/c", "/a/b", false, false, true},
      {"/x/y", "/", false, false, true},
      {"/", "/", false, false, false},
      {"/a/../b", "/a", false, false, false},
      {"/a/../b", "/a", false, true, true},
      {"/A/B/c", "/a/b", true, false, true},
      {"/A/B/c", "/a/b", false, false, false},
      {"/a", "", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPathChildOf(c.child, c.parent, c.ignore_case, c.normalized), c.want)
        << c.child << " " << c.parent;
  }
  EXPECT_TRUE(IsPathEqualOrChildOf("/a/b", "/a/b"));
  EXPECT_TRUE(IsPathEqualOrChildOf("/A/b", "/a/B", true));
  // The trailing slash makes the text unequal to the parent, yet it names no child either.
  EXPECT_FALSE(IsPathEqualOrChildOf("/a/b/", "/a/b"));
  EXPECT_TRUE(IsPathNotEqualAndNotChildOf("/a/b/", "/a/b"));
  EXPECT_TRUE(HasPrefixIgnoreCase("Hello", "hE"));
  EXPECT_TRUE(HasPrefixIgnoreCase("x", ""));
  EXPECT_FALSE(HasPrefixIgnoreCase("x", "xy"));
}

TEST(PathUtilTest, CommonRootAndRelativeTable) {
  struct Root {
    std::string a, b, want;
  } roots[] = {
      {"/a/b/c", "/a/b", "/a/b"}, {"/a/b", "/a/bc", "/a"}, {"/x", "/y", "/"},
      {"/a/b", "/a/b", "/a/b"},   {"x/y", "z/w", "/"},      {"/a/b/", "/a/b/c", "/a/b"},
  };
  for (const auto& r : roots) {
    EXPECT_EQ(FindCommonRoot(r.a, r.b), r.want) << r.a << " " << r.b;
  }
  // The result never contains "..": from "/a/b" to "/a/c" it is just "c", and a path at or above
  // the base gives an empty string.
  struct Rel {
    std::string base, path, want;
  } rels[] = {
      {"/a", "/a/b/c", "b/c"}, {"/a/b", "/a/c", "c"}, {"/ab", "/ac/d", "c/d"},
      {"/a/b", "/a", ""},      {"/a", "/a", ""},
  };
  for (const auto& r : rels) {
    EXPECT_EQ(FindRelativePath(r.base, r.path), r.want) << r.base << " " << r.path;
  }
}

TEST(PathUtilTest, LookupPathAndSuffixes) {
  EXPECT_EQ(GetLookupPath("a", "b", "c", "d"), "/a/b/c/d");
  // With an empty first part, the third part drops out as well.
  EXPECT_EQ(GetLookupPath("", "b", "c", "d"), "/b/d");
  // Blanks around the commas are ignored, and the empty entries at the end match nothing.
  EXPECT_TRUE(DoesSuffixMatch("x.log", " .log, .txt ,,"));
  EXPECT_TRUE(DoesSuffixMatch("x.txt", " .log, .txt ,,"));
  EXPECT_FALSE(DoesSuffixMatch("x.bin", " .log, .txt ,,"));
  EXPECT_FALSE(DoesSuffixMatch("", ".log"));
  EXPECT_FALSE(DoesSuffixMatch("x.log", ""));
}

}  // namespace
}  // namespace tarvex
