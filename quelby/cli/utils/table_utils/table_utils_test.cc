// The text table renderer with its default settings and its helpers.
#include "quelby/cli/utils/table_utils/table_utils.h"

#include <gtest/gtest.h>

namespace quelby::cli::utils::table_utils {
namespace {

std::string Render(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  Table t(&out);
  if (!header.empty()) t.SetHeader(header);
  t.AppendBulk(rows);
  t.Render();
  return out;
}

TEST(TableTest, DefaultLayout) {
  EXPECT_EQ(Render({"name", "size"}, {{"a", "10"}}),
            "+------+------+\n"
            "| NAME | SIZE |\n"
            "+------+------+\n"
            "| a    |   10 |\n"
            "+------+------+\n");
  EXPECT_EQ(Render({}, {}), "+\n+\n");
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
  EXPECT_NE(Render({"h"}, {{word}}).find("| " + word + " |"), std::string::npos);
  // A long header is capped at 30 for the column and printed whole.
  std::string header(35, 'H');
  std::string t = Render({header}, {{"a"}});
  EXPECT_EQ(t.substr(0, 35), "+" + std::string(32, '-') + "+\n");
  EXPECT_NE(t.find("| " + header + " |\n"), std::string::npos);
}

TEST(TableTest, MergedCellsAndFooter) {
  std::string out;
  Table merged(&out);
  merged.SetHeader({"k", "v"});
  merged.SetAutoMergeCells(true);
  merged.SetRowLine(true);
  merged.AppendBulk({{"a", "1"}, {"a", "2"}});
  merged.Render();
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
  EXPECT_EQ(DisplayWidth("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe4\xb8\xb2"), 10);
  EXPECT_EQ(DisplayWidth("\x1b[31mred\x1b[0m"), 3);
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1);
  EXPECT_EQ(Pad("ab", " ", 5), " ab  ");
  EXPECT_EQ(PadLeft("ab", " ", 4), "  ab");
  EXPECT_EQ(PadRight("abcdef", " ", 4), "abcdef");
  EXPECT_EQ(Title(" a.b_c "), "A B C");
  int raised = 0;
  auto lines = WrapString("aaa bb\ncc", 4, &raised);
  EXPECT_EQ(lines, (std::vector<std::string>{"aaa", "bb", "cc"}));
  EXPECT_EQ(raised, 4);
}

}  // namespace
}  // namespace quelby::cli::utils::table_utils
