#include "util/record/text.h"

#include <gtest/gtest.h>

#include "util/record/testdata/golden.rec.h"

namespace record::testdata {
namespace {

TEST(TextTest, ValueForms) {
  Params q;
  q.Username = "ann";
  q.Password = "hunter2";
  q.Roles = {"a", "b"};
  EXPECT_EQ(FormatV(q), "{ann <nil> **** [a b]}");
  EXPECT_EQ(FormatV(q, true), "{Username:ann Domain:<nil> Password:**** Roles:[a b]}");
  Ptr<Params> p(q);
  EXPECT_EQ(FormatV(p), "&{ann <nil> **** [a b]}");
  Map<Color> m{{"b", Color::kBlue}, {"a", static_cast<Color>(9)}};
  EXPECT_EQ(FormatV(m), "map[a:9 b:kBlue]");
}

TEST(TextTest, FloatG) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{1, "1"}, {100000, "100000"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"},
               {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}};
  for (const Case& c : cases) EXPECT_EQ(FormatFloatG(c.v, 64), c.want);
}

TEST(TextTest, Sprintf) {
  EXPECT_EQ(GoSprintf("%s:%d %q %v%%", {"a", 5, "x\"y\n", true}), "a:5 \"x\\\"y\\n\" true%");
  EXPECT_EQ(GoSprintf("%s %d", {"a"}), "a %!d(MISSING)");
}

TEST(TextTest, SprintfFlagsWidthsAndPrecisions) {
  struct Case {
    const char* format;
    FmtArg arg;
    const char* want;
  } cases[] = {
      {"%-30s:", "CLUSTER ID", "CLUSTER ID                    :"},
      {"%8s|", "ab", "      ab|"},
      {"%-4s|", "héllo", "héllo|"},
      {"%-6s|", "héé", "héé   |"},
      {"%.2s", "héllo", "hé"},
      {"%5d|", 42, "   42|"},
      {"%-5d|", -42, "-42  |"},
      {"%05d", -42, "-0042"},
      {"%+d", 5, "+5"},
      {"%x %X %#x", 255, "ff FF 0xff"},
      {"%.4f", 3.14159265, "3.1416"},
      {"%8.2f|", 2.5, "    2.50|"},
      {"%10q|", "a", "       \"a\"|"},
      {"%-7v|", true, "true   |"},
      {"%e", 1234.5, "1.234500e+03"},
  };
  for (const Case& c : cases) {
    std::string got = c.format[1] == 'x' && std::string(c.format).size() > 4
                          ? GoSprintf(c.format, {c.arg, c.arg, c.arg})
                          : GoSprintf(c.format, {c.arg});
    EXPECT_EQ(got, c.want) << c.format;
  }
  EXPECT_EQ(GoSprintf("%s%-40s", {"    ", "cluster, cl"}), "    cluster, cl" + std::string(29, ' '));
}

TEST(TextTest, FieldByNameFindsPromotedFields) {
  Person p;
  auto f = FieldByName(Person::Info(), &p, "Username");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->value, nullptr);  // through the nil embedded pointer
  p.Params.emplace().Username = "z";
  f = FieldByName(Person::Info(), &p, "Username");
  ASSERT_TRUE(f && f->value);
  EXPECT_EQ(*static_cast<const std::optional<std::string>*>(f->value), "z");
  EXPECT_FALSE(FieldByName(Person::Info(), &p, "Nope"));
  Shadow s;
  f = FieldByName(Shadow::Info(), &s, "TenantIds");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->value, &s.TenantIds);
}

}  // namespace
}  // namespace record::testdata
