/*
 * Checks the query builder and the URL escapes against exact expected text, using record types
 * generated for the tests. The cases cover defaults, ordering, float text, repeated names and
 * escaping. The last test checks the kinds that end the process, relying on the default fatal
 * handler.
 */
#include "util/record/query.h"

#include <gtest/gtest.h>

#include "util/record/testdata/golden.rec.h"

namespace record::testdata {
namespace {

TEST(QueryTest, EmptyRecordStillWritesPlainValues) {
  Query q;
  EXPECT_EQ(BuildQueryParams(q), "fetchStats=false&name=&ratio=0");  // texts always, also empty
  Base b;
  EXPECT_EQ(BuildQueryParams(b), "");
}

TEST(QueryTest, SortedNamesListsInOrderEmbeddedPromoted) {
  Query q;
  q.Ids = {3, 1, 2};
  q.Name = "a b&c";
  q.Names = {"x/y"};
  q.MaybeNum = -5;
  q.Ratio = 0.001;
  // Skip is set but must not show up in the expected text.
  q.Skip = "never";
  q.Filter.Base.TenantIds = {"t1", "t2"};
  q.Filter.Base.AllUnderHierarchy = true;
  // Sorting is by byte, so "Names" comes before the lower-case names.
  EXPECT_EQ(BuildQueryParams(q),
            "Names=x%2Fy&allUnderHierarchy=true&fetchStats=false&ids=3&ids=1&ids=2&maybeNum=-5&"
            "name=a+b%26c&ratio=0.001&tenantIds=t1&tenantIds=t2");
}

TEST(QueryTest, FloatsWithShortestDigits) {
  Query q;
  // The shortest digits are 12345678901234568, padded with four zeros to 21 places, so the output
  // differs from the exact value assigned here.
  q.Ratio = 123456789012345683968.0;
  EXPECT_NE(BuildQueryParams(q).find("ratio=123456789012345680000"), std::string::npos) << BuildQueryParams(q);
  q.Ratio = 1e-7;
  EXPECT_NE(BuildQueryParams(q).find("ratio=0.0000001"), std::string::npos) << BuildQueryParams(q);
}

TEST(QueryTest, LaterSingleValueWinsListsAccumulate) {
  Shadow s;
  s.Filter.Base.TenantIds = {"inner"};
  s.TenantIds = {"outer"};
  // Walk order: own fields first, then embedded ones.
  EXPECT_EQ(BuildQueryParams(s), "tenantIds=outer&tenantIds=inner");
}

TEST(QueryTest, Escapes) {
  EXPECT_EQ(QueryEscape("a b/c?d=é~"), "a+b%2Fc%3Fd%3D%C3%A9~");
  EXPECT_EQ(PathEscape("a b/c?d=@;,"), "a%20b%2Fc%3Fd=@%3B%2C");
  EXPECT_EQ(PathEscape(".."), "..");
}

TEST(QueryDeathTest, UnsupportedKindsStop) {
  // Each statement runs in a child process, since Fatal exits; the text is matched against its
  // standard error.
  EXPECT_EXIT(BuildQueryParams(BadKind{}), testing::ExitedWithCode(255), "Kind int16 is not supported.");
  EXPECT_EXIT(BuildQueryParams(BadPtr{}), testing::ExitedWithCode(255), "Ptr of type int16 is not supported.");
  EXPECT_EXIT(BuildQueryParams(BadSlice{}), testing::ExitedWithCode(255),
              "Slices of type bool is not supported.");
  EXPECT_EXIT(BuildQueryParams(Person{}), testing::ExitedWithCode(255), "Ptr of type struct is not supported.");
}

}  // namespace
}  // namespace record::testdata
