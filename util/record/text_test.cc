#include "util/record/text.h"

#include <gtest/gtest.h>

#include "util/record/field_path.h"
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

// Paths are resolved once per type and name, follow Go's depth rules, and
// reach the field of whichever record they are followed from.
TEST(TextTest, FieldPathsByDepth) {
  struct Case {
    const RecordInfo* info;
    const char* name;
    size_t via;  // embedded fields passed; -1: none found
  } cases[] = {
      {&Clash::Info(), "OnlyLeft", 1},  {&Clash::Info(), "Shared", size_t(-1)}, {&Clash::Info(), "Own", 0},
      {&Twice::Info(), "Shared", size_t(-1)}, {&Twice::Info(), "OnlyRight", size_t(-1)},
      {&Twice::Info(), "OnlyLeft", size_t(-1)},  // two at the same depth
      {&Near::Info(), "Shared", 0},     {&Near::Info(), "OnlyLeft", 1},          {&Shadow::Info(), "TenantIds", 0},
      {&Shadow::Info(), "AllUnderHierarchy", 2}, {&Mix::Info(), "Shared", 1},
  };
  for (const Case& c : cases) {
    const FieldPath* p = FindFieldPath(*c.info, c.name);
    if (c.via == size_t(-1)) {
      EXPECT_EQ(p, nullptr) << c.info->name << "." << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.info->name << "." << c.name;
    EXPECT_EQ(p->via.size(), c.via) << c.info->name << "." << c.name;
    EXPECT_STREQ(p->field->go_name, c.name);
    EXPECT_EQ(FindFieldPath(*c.info, c.name), p);  // the same path again
  }
  Shadow a, b;
  a.Filter.Base.AllUnderHierarchy = true;
  const FieldPath* p = FindFieldPath(Shadow::Info(), "AllUnderHierarchy");
  EXPECT_EQ(FollowFieldPath(*p, &a).value, &a.Filter.Base.AllUnderHierarchy);
  EXPECT_EQ(FollowFieldPath(*p, &b).value, &b.Filter.Base.AllUnderHierarchy);
  EXPECT_TRUE(FollowFieldPath(*p, nullptr).through_nil);
}


TEST(TextTest, QuoteAsStrconv) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain é 世", R"("plain é 世")"},
      {"\xc2\xa0", R"("\u00a0")"},                       // no-break space
      {"\xef\xbb\xbf", R"("\ufeff")"},                   // byte order mark
      {"\xc2\xad", R"("\u00ad")"},                       // soft hyphen
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},           // language tag
      {"\xff" "a\xe2\x82", R"("\xffa\xe2\x82")"},        // invalid UTF-8
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\a\b\f\n\r\t\v\"\\'", R"("\a\b\f\n\r\t\v\"\\'")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                // U+FFFD itself prints
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GoQuote(c.in), c.want) << c.want;
    EXPECT_EQ(GoSprintf("%q", {FmtArg(c.in)}), c.want) << c.want;
  }
  EXPECT_EQ(GoSprintf("%q %q %q", {FmtArg(65), FmtArg(0xa0), FmtArg(39)}), R"('A' '\u00a0' '\'')");
}

TEST(TextTest, SprintfFlagsAndLimits) {
  struct Case {
    const char* format;
    std::vector<FmtArg> args;
    std::string want;
  } cases[] = {
      {"%+v|%+d|%v", {FmtArg(5), FmtArg(5), FmtArg(-5)}, "5|+5|-5"},
      {"%*d|%-*d|", {FmtArg(4), FmtArg(7), FmtArg(3), FmtArg(1)}, "   7|1  |"},
      {"%*d", {FmtArg(-3), FmtArg(1)}, "1  "},
      {"%.*f", {FmtArg(2), FmtArg(3.14159)}, "3.14"},
      {"%*d", {FmtArg(10000000), FmtArg(1)}, "%!(BADWIDTH)1"},
      {"%.*f", {FmtArg(10000000), FmtArg(1.0)}, "%!(BADPREC)1.000000"},
      {"%*d", {FmtArg("x"), FmtArg(1)}, "%!(BADWIDTH)1"},
      {"a%99999999999999999999d", {FmtArg(1)}, "a%!(NOVERB)%!(EXTRA int=1)"},
      {"%.99999999999f", {FmtArg(1.0)}, "%!(NOVERB)%!(EXTRA int=0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(GoSprintf(c.format, c.args), c.want) << c.format;
  EXPECT_EQ(GoSprintf("%1000000d", {FmtArg(1)}).size(), 1000000u);
}

}  // namespace
}  // namespace record::testdata
