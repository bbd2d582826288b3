// The text table renderer with its default settings and its helpers.
#include "quelby/cli/utils/table_utils/table_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quelby::cli::utils::table_utils {
namespace {

// Uses the default settings; an empty header is not set, so no header row is drawn.
std::string Render(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  Table t(&out);
  if (!header.empty()) t.SetHeader(header);
  t.AppendBulk(rows);
  t.Render();
  return out;
}

TEST(TableTest, DefaultLayout) {
  // Both headers make their columns 4 wide; "a" goes left and the number-like "10" right.
  EXPECT_EQ(Render({"name", "size"}, {{"a", "10"}}),
            "+------+------+\n"
            "| NAME | SIZE |\n"
            "+------+------+\n"
            "| a    |   10 |\n"
            "+------+------+\n");
  // Without columns, the top and bottom lines shrink to the lone centre separator.
  EXPECT_EQ(Render({}, {}), "+\n+\n");
  // The header is 13 columns, so the lines have 15 dashes. The first three cells look like
  // numbers; "v1.2" does not.
  EXPECT_EQ(Render({"ip_address.v4"}, {{"12.5"}, {"-3"}, {"7%"}, {"v1.2"}}),
            "+---------------+\n"
            "| IP ADDRESS V4 |\n"
            "+---------------+\n"
            "|          12.5 |\n"
            "|            -3 |\n"
            "|            7% |\n"
            "| v1.2          |\n"
            "+---------------+\n");
}

TEST(TableTest, WrappingAndWidths) {
  // 70 characters: lines of at most 30 with the least squared slack (the
  // last line is free).
  std::string sentence = "the quick brown fox jumps over the lazy dog and runs far away from home";
  // The first two lines are exactly 30 long, so their slack is 0 and the total cost is 0. The X
  // leaves a gap of 29: 14 before, 15 after.
  std::string out = Render({"x"}, {{sentence}});
  EXPECT_EQ(out,
            "+--------------------------------+\n"
            "|               X                |\n"
            "+--------------------------------+\n"
            "| the quick brown fox jumps over |\n"
            "| the lazy dog and runs far away |\n"
            "| from home                      |\n"
            "+--------------------------------+\n");
  std::string word(40, 'w');
  // The word raises the wrap limit to 40 and widens the column, so it appears unbroken.
  EXPECT_NE(Render({"h"}, {{word}}).find("| " + word + " |"), std::string::npos);
  // A long header is capped at 30 for the column and printed whole.
  std::string header(35, 'H');
  std::string t = Render({header}, {{"a"}});
  // 35 is the length of the top line here: two corners, 32 dashes for the 30 columns plus blanks,
  // and the line feed.
  EXPECT_EQ(t.substr(0, 35), "+" + std::string(32, '-') + "+\n");
  // Pad finds no gap (30 - 35) and returns the header as it is.
  EXPECT_NE(t.find("| " + header + " |\n"), std::string::npos);
}

// A line feed inside a cell starts a new line only with wrapping off.
TEST(TableTest, LineFeedsInCellsByWrapSetting) {
  std::string out;
  Table wrapped(&out);
  wrapped.Append({"a\nb"});
  wrapped.Render();
  // The line feed counts as one column, so the cell asks for 3 and "a b" just fits on one line.
  EXPECT_EQ(out, "+-----+\n| a b |\n+-----+\n");
  // Render appends, so the text of the first table has to go.
  out.clear();
  Table plain(&out);
  // Must come before Append, which splits the cell at once.
  plain.SetAutoWrapText(false);
  plain.Append({"a\nb", "xy"});
  plain.Render();
  // The first column is 3 wide because the whole text, line feed included, is measured before it
  // is split.
  EXPECT_EQ(out,
            "+-----+----+\n"
            "| a   | xy |\n"
            "| b   |    |\n"
            "+-----+----+\n");
}

TEST(TableTest, MergedCellsAndFooter) {
  std::string out;
  Table merged(&out);
  merged.SetHeader({"k", "v"});
  merged.SetAutoMergeCells(true);
  merged.SetRowLine(true);
  merged.AppendBulk({{"a", "1"}, {"a", "2"}});
  merged.Render();
  // The second "a" is blanked, and so is the separator above it; the "v" column differs and keeps
  // its dashes.
  EXPECT_EQ(out,
            "+---+---+\n"
            "| K | V |\n"
            "+---+---+\n"
            "| a | 1 |\n"
            "+   +---+\n"
            "|   | 2 |\n"
            "+---+---+\n");
  out.clear();
  Table footed(&out);
  footed.SetHeader({"a", "b"});
  footed.Append({"1", "2"});
  footed.SetFooter({"", "total"});
  footed.Render();
  // The empty first footer draws no separator, so blanks run up to TOTAL; the closing line still
  // has its corners because the left border is on.
  EXPECT_EQ(out,
            "+---+-------+\n"
            "| A |   B   |\n"
            "+---+-------+\n"
            "| 1 |     2 |\n"
            "+---+-------+\n"
            "|     TOTAL |\n"
            "+---+-------+\n");
}

TEST(TableTest, Helpers) {
  // Five characters of three bytes, two columns each.
  EXPECT_EQ(DisplayWidth("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xb2"), 10);
  EXPECT_EQ(DisplayWidth("\x1b[31mred\x1b[0m"), 3);
  // The combining accent adds nothing to the e.
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1);
  // A gap of 3 puts one blank before and two after.
  EXPECT_EQ(Pad("ab", " ", 5), " ab  ");
  EXPECT_EQ(PadLeft("ab", " ", 4), "  ab");
  EXPECT_EQ(PadRight("abcdef", " ", 4), "abcdef");
  EXPECT_EQ(Title(" a.b_c "), "A B C");
  int raised = 0;
  auto lines = WrapString("aaa bb\ncc", 4, &raised);
  // The line feed acts as a blank, and "bb cc" would need 5 columns.
  EXPECT_EQ(lines, (std::vector<std::string>{"aaa", "bb", "cc"}));
  // The longest word has 3 letters, so the limit stays at 4.
  EXPECT_EQ(raised, 4);
}

TEST(TableTest, RuneWidths) {
  // U+0301 and U+20DD are marks; U+00A1 and U+2192 are ambiguous and narrow in this locale;
  // 0x110000 lies past the last code point.
  struct Case {
    uint32_t r;
    int width;
  } cases[] = {
      {0, 0},       {'a', 1},     {'\t', 1},    {'\n', 1},    {0x7F, 1},     {0x9F, 1},     {0x0301, 0},
      {0x20DD, 0},  {0x4E2D, 2},  {0xAC00, 2},  {0xFF21, 2},  {0x1F600, 2}, {0x303F, 1},  {0xFF61, 1},
      {0x00E9, 1},  {0x00A1, 1},  {0x2192, 1},  {0x110000, 1},
  };
  // The test runs in a locale that is not East Asian (CTest sets none).
  for (auto& c : cases) EXPECT_EQ(RuneWidth(c.r), c.width) << std::hex << c.r;
  // A wide character inside a table cell pads its column by two.
  EXPECT_EQ(Render({"k"}, {{"\xe4\xb8\xad"}}),
            "+----+\n"
            "| K  |\n"
            "+----+\n"
            "| \xe4\xb8\xad |\n"
            "+----+\n");
}

TEST(TableTest, EastAsianLocales) {
  // "ko_KR.UTF-8@euro" passes because the modifier is cut before the charset is compared; "ja_JP"
  // fails because it names no charset.
  struct Case {
    const char* locale;
    bool east_asian;
  } cases[] = {
      {"ja_JP.UTF-8", true},       {"zh_CN.utf8", true},      {"ko_KR.UTF-8@euro", true},
      {"en_US.UTF-8", false},      {"de_DE.eucjp", true},     {"zh_TW.Big5", true},
      {"sjis", true},              {"C", false},              {"POSIX", false},
      {"C.UTF-8", false},          {"C-x", false},            {"ja_JP.UTF-8@cjk_narrow", false},
      {"", false},                 {"ja_JP", false},          {"en_US.gbk", true},
  };
  for (auto& c : cases) EXPECT_EQ(IsEastAsianLocale(c.locale), c.east_asian) << c.locale;
}

TEST(TableDeathTest, AmbiguousCharactersAreWideInAnEastAsianLocale) {
  // A fresh process, so the locale is read after it is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 when the ambiguous characters take two columns
  // while the plain letter and the wide character keep their widths.
  EXPECT_EXIT(
      {
        setenv("LC_CTYPE", "ja_JP.UTF-8", 1);
        bool ok = RuneWidth(0x00A1) == 2 && RuneWidth(0x2192) == 2 && RuneWidth('a') == 1 && RuneWidth(0x4E2D) == 2;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quelby::cli::utils::table_utils
