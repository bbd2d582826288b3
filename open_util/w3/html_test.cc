/*
 * Checks the helpers, the table and the page mostly by comparing exact output text. Render
 * replaces a table's random id with a fixed word so that whole renderings can be compared, and
 * Rows and Script cut out the part a test is about. Many tests loop over a table of cases and
 * print the case when an expectation fails. The asset tests read the library files from the source
 * tree and compare them with the arrays built into the program.
 */
#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "open_util/w3/html_assets.h"
#include "open_util/w3/html_common.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "testing/base/log_capture.h"

namespace tarvex::w3 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ::tarvex::testing::LogCapture;

// The table's text with its random id, which must be the same in the script
// and on the table, replaced by "ID".
std::string Render(const HtmlTable& table) {
  std::string html = table.ToString();
  std::smatch m;
  // An empty table has no script and thus no match; its text is returned as it is, so that tests
  // can still compare it.
  if (!std::regex_search(html, m, std::regex("\\$\\('#([0-9]+)'\\)"))) return html;
  const std::string id = m[1];
  // Proves that the script selects the very table that follows, before the id is lost in the
  // replacement.
  EXPECT_THAT(html, HasSubstr("<table id='" + id + "' ")) << html;
  // The loop ends because "ID" contains no digits and so cannot bring the number back.
  size_t pos;
  while ((pos = html.find(id)) != std::string::npos) html.replace(pos, id.size(), "ID");
  return html;
}

// From the head of the table on: what follows the script and the table tag.
std::string Rows(const HtmlTable& table) {
  const std::string html = Render(table);
  const size_t head = html.find("<thead>");
  // Falls back to the whole text when there is no head, so a failed comparison shows what was
  // rendered.
  return head == std::string::npos ? html : html.substr(head);
}

// The script block alone.
std::string Script(const HtmlTable& table) {
  const std::string html = Render(table);
  // Stops before the closing tag, so the expected text ends with the last script option.
  return html.substr(0, html.find("</script>\n"));
}

// The sorted attributes of the cell whose text is 'text'.
std::vector<std::string> CellAttributes(const std::string& html, const std::string& text) {
  std::smatch m;
  // The text becomes part of the pattern, so it must hold no regex operators. The "?" marks a cell
  // that was not found, which differs from the empty list of a cell without attributes.
  if (!std::regex_search(html, m, std::regex("<t[dh] ([^>]*)>" + text + "</t[dh]>"))) return {"?"};
  std::vector<std::string> attrs;
  std::istringstream in(m[1].str());
  // Splits at white space, so the attribute values in these tests must contain none.
  for (std::string a; in >> a;) attrs.push_back(a);
  // An AttrMap has no fixed order, so the attributes are sorted before they are compared.
  std::sort(attrs.begin(), attrs.end());
  return attrs;
}

std::string ReadAsset(const std::string& name) {
  // Without the variable, the path is taken relative to the current directory. A file that cannot
  // be opened yields an empty string, not an error.
  const char* src = std::getenv("TARVEX_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/open_util/w3/assets/" + name, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return data.str();
}

// ---- HtmlCommon

TEST(HtmlCommonTest, EscapeString) {
  // An empty 'escaped' means that nothing needs escaping: the appending form must then return
  // false, and the returning form must give the text back.
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"a<b & 'c'", "a&lt;b &amp; &#39;c&#39;"},
      {"\"x\">y", "&quot;x&quot;&gt;y"},
      {"&amp;", "&amp;amp;"},
      {"tail<", "tail&lt;"},
      {"no markup here", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const bool changes = !c.escaped.empty();
    // The text already in the string shows that the function appends, and that it leaves the
    // string alone when it returns false.
    std::string out = "pre:";
    EXPECT_EQ(HtmlCommon::EscapeString(c.text, &out), changes) << c.text;
    EXPECT_EQ(out, changes ? "pre:" + c.escaped : "pre:") << c.text;
    EXPECT_EQ(HtmlCommon::EscapeString(c.text), changes ? c.escaped : c.text);
  }
}

TEST(HtmlCommonTest, PctEncode) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // The case with a NUL gives its length explicitly, because a plain literal would stop at "a".
  // The two bytes C3 A9 form one UTF-8 character but are encoded one by one.
  const Case cases[] = {
      {"a b", "a%20b"},
      {"/x/", "%2Fx%2F"},
      {"AZaz09-._~", "AZaz09-._~"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xC3\xA9", "%C3%A9"},
      {"+&=?%", "%2B%26%3D%3F%25"},
      {"\x7F\xFF", "%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlCommon::PctEncode(c.text), c.encoded) << c.text;
    std::string out = "pre:";
    HtmlCommon::PctEncode(c.text, &out);
    EXPECT_EQ(out, "pre:" + c.encoded);
  }
}

TEST(HtmlCommonTest, AttrMapToString) {
  EXPECT_EQ(HtmlCommon::AttrMapToString({}), "");
  EXPECT_EQ(HtmlCommon::AttrMapToString({{"class", "x"}}), "class='x'");
  // Values go in as they are; the order is the map's.
  const std::string two = HtmlCommon::AttrMapToString({{"a", "1"}, {"b", "it's"}});
  // Either order is accepted, since it depends on the hash. The apostrophe in "it's" stays raw
  // because escaping is left to the caller.
  EXPECT_TRUE(two == "a='1' b='it's'" || two == "b='it's' a='1'") << two;
  std::string out = "<td ";
  HtmlCommon::AttrMapToString({{"k", "v"}}, &out);
  EXPECT_EQ(out, "<td k='v'");

  AttrMap attrs;
  attrs["Align"] = "left";
  attrs["align"] = "right";
  // The second assignment finds the same key, so the value changes while the first spelling
  // "Align" remains.
  EXPECT_EQ(HtmlCommon::AttrMapToString(attrs), "Align='right'");
}

TEST(HtmlCommonTest, FirstElementIdsOfAProcess) {
  // In this style the child process starts the test program anew instead of continuing from a
  // fork, so ids drawn by earlier tests do not count.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: the counter starts at 0.
  EXPECT_EXIT(
      {
        const bool ok =
            HtmlCommon::GenerateElementId() == "id_1" && HtmlCommon::GenerateElementId() == "id_2";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HtmlCommonTest, ElementIdsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  // Sized before the threads start, and each thread appends only to its own list, so no lock is
  // needed and the outer vector never moves.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(HtmlCommon::GenerateElementId());
    });
  }
  // The lists may be read only after the join, which also makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  const std::regex id_re("id_[1-9][0-9]*");
  std::set<std::string> all;
  for (const auto& list : ids) {
    for (const std::string& id : list) {
      // The pattern refuses "id_0", which would appear if the counter's value before the addition
      // were used.
      EXPECT_TRUE(std::regex_match(id, id_re)) << id;
      all.insert(id);
    }
  }
  // A set drops duplicates, so 4 threads with 2000 ids each must leave 8000 entries.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

// ---- HtmlTable

TEST(HtmlTableTest, NoCellsRendersNothing) {
  HtmlTable table("caption");
  // Attributes alone do not give the table a size, so it stays empty and Emit returns at once.
  table.SetCellAttribute(0, 0, "align", "left");
  table.SetRowAttribute(3, "class", "x");
  EXPECT_EQ(table.ToString(), "");
  EXPECT_EQ(table.num_rows(), 0);
}

TEST(HtmlTableTest, HeaderOnlyTable) {
  HtmlTable table("cap");
  table.SetCell(0, 0, "a");
  table.SetCell(0, 1, "b");
  // The gap in "<th >" is left by an empty attribute list, and the two spaces after the id by an
  // unset width. "</thead><tbody>" without a space comes from the branch for tables with no data
  // rows.
  EXPECT_EQ(Render(table),
            "<script> $(document).ready(function() {$('#ID').dataTable( {'bSort': false,\n"
            "'aLengthMenu': [[1000, 10, 25, 50, -1], [1000, 10, 25, 50, 'All']],\n"
            "'iDisplayLength': 1000,\n}); });\n</script>\n"
            "<table id='ID'  cellpadding=0 cellspacing=0 border=0>\n"
            "<caption><b>cap</b></caption><thead><tr>\n<th >a</th>\n<th >b</th>\n</tr>\n"
            "</thead><tbody>\n</tbody> </table>\n");
  std::string out = "x";
  table.Emit(&out);
  // Nine characters cover the "x" and "<script>", showing that Emit appends to what is there.
  EXPECT_EQ(out.substr(0, 9), "x<script>");
  EXPECT_THAT(out, ::testing::EndsWith("</thead><tbody>\n</tbody> </table>\n"));
}

TEST(HtmlTableTest, HeadAndBodyRows) {
  HtmlTable table("");
  table.SetCell(0, 0, "h");
  table.SetCell(2, 1, "d");  // Row 1 and cell (2, 0) stay empty.
  EXPECT_EQ(table.num_rows(), 3);
  EXPECT_EQ(table.num_cols(), 2);
  // The unset cells show as "<td></td>" without the gap, because they bypass the attribute code.
  // The head is closed inside the row loop here, which writes a space before "<tbody>".
  EXPECT_EQ(Rows(table),
            "<thead><tr>\n<th >h</th>\n<th></th>\n</tr>\n"
            "</thead> <tbody>\n<tr>\n<td></td>\n<td></td>\n</tr>\n"
            "<tr>\n<td></td>\n<td >d</td>\n</tr>\n</tbody> </table>\n");
  EXPECT_THAT(Render(table), Not(HasSubstr("<caption>")));
}

TEST(HtmlTableTest, NoHeaderRowsGetAPlaceholderHead) {
  HtmlTable table("");
  table.num_header_rows_ = 0;
  table.SetCell(0, 0, "a");
  table.SetCell(1, 2, "b");
  // The highest column set is 2, so the placeholder head has three blank headings, and the first
  // data row follows directly.
  EXPECT_EQ(Rows(table),
            "<thead><tr>\n<th> </th>\n<th> </th>\n<th> </th>\n</tr>\n"
            "</thead> <tbody>\n<tr>\n<td >a</td>\n<td></td>\n<td></td>\n</tr>\n"
            "<tr>\n<td></td>\n<td></td>\n<td >b</td>\n</tr>\n</tbody> </table>\n");
}

TEST(HtmlTableTest, TwoHeaderRows) {
  HtmlTable table("");
  // Both of the first two rows must use th and stay inside the head; the head closes when row 2 is
  // reached.
  table.num_header_rows_ = 2;
  table.SetCell(0, 0, "a");
  table.SetCell(1, 0, "b");
  table.SetCell(2, 0, "c");
  EXPECT_EQ(Rows(table),
            "<thead><tr>\n<th >a</th>\n</tr>\n<tr>\n<th >b</th>\n</tr>\n"
            "</thead> <tbody>\n<tr>\n<td >c</td>\n</tr>\n</tbody> </table>\n");
}

TEST(HtmlTableTest, ScriptOptions) {
  struct Case {
    int sort_column;
    HtmlTable::SortOrder order;
    bool searchable;
    int page_length;
    std::string options;
  };
  const std::string kPages1000 =
      "'aLengthMenu': [[1000, 10, 25, 50, -1], [1000, 10, 25, 50, 'All']],\n"
      "'iDisplayLength': 1000,\n}); });\n";
  // The text expected for every page length below 1, tried below with 0 and -5.
  const std::string kNoPaging =
      "'bPaginate': false,\n'bLengthChange': false,\n'showNEntries': false,\n'bInfo': false,\n"
      "}); });\n";
  // The second number of each case is the page length. A length of 20 must show up in both menu
  // lists and as the initial length.
  const Case cases[] = {
      {-1, HtmlTable::kDescending, true, 1000, "'bSort': false,\n" + kPages1000},
      {2, HtmlTable::kAscending, true, 1000, "'aaSorting': [[ 2, 'asc' ]],\n" + kPages1000},
      {0, HtmlTable::kDescending, false, 1000,
       "'aaSorting': [[ 0, 'desc' ]],\n'bFilter': false,\n" + kPages1000},
      {-1, HtmlTable::kDescending, true, 20,
       "'bSort': false,\n'aLengthMenu': [[20, 10, 25, 50, -1], [20, 10, 25, 50, 'All']],\n"
       "'iDisplayLength': 20,\n}); });\n"},
      {-1, HtmlTable::kDescending, false, 0, "'bSort': false,\n'bFilter': false,\n" + kNoPaging},
      {4, HtmlTable::kDescending, true, -5, "'aaSorting': [[ 4, 'desc' ]],\n" + kNoPaging},
  };
  // The table has a single column although cases sort by column 2 or 4: the server writes the
  // number without comparing it with the size.
  for (const Case& c : cases) {
    HtmlTable table("");
    table.SetCell(0, 0, "x");
    table.SetSortColumn(c.sort_column, c.order);
    table.searchable_ = c.searchable;
    table.page_length_ = c.page_length;
    EXPECT_EQ(Script(table),
              "<script> $(document).ready(function() {$('#ID').dataTable( {" + c.options)
        << c.sort_column << " " << c.page_length;
  }
}

TEST(HtmlTableTest, EachRenderingDrawsANewId) {
  HtmlTable table("");
  table.SetCell(0, 0, "x");
  const std::regex id_re("<table id='([0-9]+)' ");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    // Kept in a named variable because the match results point into this string.
    const std::string html = table.ToString();
    std::smatch m;
    // An assertion that stops the test, since reading m[1] without a match would only add an empty
    // id to the set.
    ASSERT_TRUE(std::regex_search(html, m, id_re)) << html;
    ids.insert(m[1]);
  }
  // The table is the same in all 20 rounds, so the ids can differ only because each rendering
  // draws its own.
  EXPECT_EQ(ids.size(), 20u);
}

TEST(HtmlTableTest, Width) {
  struct Case {
    int px;
    int pct;
    std::string tag;
  };
  // A width of 0 must be written as "0px": only negative values mean unset. 100 is the largest
  // percentage that passes.
  const Case cases[] = {
      {-1, -1, "<table id='ID'  cellpadding=0"},
      {300, -1, "<table id='ID' width=300px cellpadding=0"},
      {0, -1, "<table id='ID' width=0px cellpadding=0"},
      {-1, 50, "<table id='ID' width=50% cellpadding=0"},
      {-1, 100, "<table id='ID' width=100% cellpadding=0"},
  };
  for (const Case& c : cases) {
    HtmlTable table("");
    table.SetCell(0, 0, "x");
    table.width_px_ = c.px;
    table.width_pct_ = c.pct;
    EXPECT_THAT(Render(table), HasSubstr(c.tag + " cellspacing=0 border=0>\n"));
  }
}

TEST(HtmlTableDeathTest, WidthChecks) {
  // The child process runs the test program again from the start, which avoids forking while other
  // threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int px;
    int pct;
    std::string error;
  };
  // The pair 0 and 0 fails because zero counts as set. For 101 percent, the expected text is the
  // condition that the failed check prints.
  const Case cases[] = {
      {10, 20, "Only one of width_px or width_pct should be specified!"},
      {0, 0, "Only one of width_px or width_pct should be specified!"},
      {-1, 101, "width_pct_ <= 100"},
  };
  for (const Case& c : cases) {
    HtmlTable table("");
    table.SetCell(0, 0, "x");
    table.width_px_ = c.px;
    table.width_pct_ = c.pct;
    EXPECT_DEATH(table.ToString(), c.error) << c.px << " " << c.pct;
  }
  // An empty table renders nothing and checks nothing.
  HtmlTable empty("");
  // Either value would stop a table that has cells: both widths are set, and 200 is above 100. No
  // cell is set, so neither check is reached.
  empty.width_px_ = 10;
  empty.width_pct_ = 200;
  EXPECT_EQ(empty.ToString(), "");
}

TEST(HtmlTableTest, MergeRules) {
  struct Attr {
    std::string name;
    std::string value;
  };
  struct Case {
    std::string what;
    // Listed in the order of precedence; the table uses one of the two defaults, depending on the
    // row.
    std::vector<Attr> cell, row, column, header_default, data_default;
    int row_index;  // Of the cell (row_index, 1); row 0 is the header row.
    std::vector<std::string> merged;
  };
  // In the first case the names differ only in case, so they count as one: the cell's value wins
  // and its spelling "ALIGN" is what gets written.
  const Case cases[] = {
      {"the cell's own name and value win over its column",
       {{"ALIGN", "left"}}, {}, {{"align", "center"}}, {}, {}, 1, {"ALIGN='left'"}},
      {"row over column", {}, {{"class", "r"}}, {{"class", "c"}}, {}, {{"class", "d"}}, 1,
       {"class='r'"}},
      {"column over the data-row default", {}, {}, {{"class", "c"}}, {}, {{"class", "d"}}, 1,
       {"class='c'"}},
      {"every map adds what the others lack", {{"a", "1"}}, {{"b", "2"}}, {{"c", "3"}}, {},
       {{"d", "4"}}, 1, {"a='1'", "b='2'", "c='3'", "d='4'"}},
      {"a header row takes the header default", {}, {}, {}, {{"bgcolor", "h"}},
       {{"bgcolor", "d"}}, 0, {"bgcolor='h'"}},
      {"a data row takes the data default", {}, {}, {}, {{"bgcolor", "h"}}, {{"bgcolor", "d"}},
       1, {"bgcolor='d'"}},
  };
  for (const Case& c : cases) {
    HtmlTable table("");
    table.SetCell(0, 0, "h0");
    table.SetCell(0, 1, "h1");
    table.SetCell(1, 0, "d0");
    table.SetCell(1, 1, "d1");
    // Attributes go to column 1 of the chosen row; the cells in column 0 are there only to fill
    // the grid.
    for (const Attr& a : c.cell) table.SetCellAttribute(c.row_index, 1, a.name, a.value);
    for (const Attr& a : c.row) table.SetRowAttribute(c.row_index, a.name, a.value);
    for (const Attr& a : c.column) table.SetColumnAttribute(1, a.name, a.value);
    for (const Attr& a : c.header_default) table.SetDefaultHeaderRowAttribute(a.name, a.value);
    for (const Attr& a : c.data_default) table.SetDefaultDataRowAttribute(a.name, a.value);
    const std::string html = Render(table);
    std::vector<std::string> want = c.merged;
    // CellAttributes returns a sorted list, so the expected one is sorted the same way.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(CellAttributes(html, c.row_index == 0 ? "h1" : "d1"), want) << c.what << "\n" << html;
  }
}

TEST(HtmlTableTest, AttributesDoNotGrowTheTable) {
  HtmlTable table("");
  table.SetCell(0, 0, "x");
  table.SetCellAttribute(5, 5, "a", "b");
  table.SetRowAttribute(7, "a", "b");
  table.SetColumnAttribute(9, "a", "b");
  // Attributes set at cell (5, 5), row 7 and column 9 are stored but must leave the size at 1 by
  // 1.
  EXPECT_EQ(table.num_rows(), 1);
  EXPECT_EQ(table.num_cols(), 1);
}

TEST(HtmlTableTest, SpansHideCoveredCells) {
  struct Attr {
    // A row of -1 makes this a row attribute, and 'col' then holds the row's number.
    int row, col;
    std::string name, value;
  };
  struct Case {
    std::string what;
    std::vector<Attr> attrs;
    std::vector<std::string> hidden;  // Texts of cells that are not written.
    std::string warning;
  };
  // A 4x4 table whose cell (r, c) holds the text "rc"; row 0 is the header.
  const Case cases[] = {
      {"colspan 2 hides the next cell, text and all", {{1, 1, "colspan", "2"}}, {"12"}, ""},
      {"rowspan 3 hides the two cells below", {{1, 1, "rowspan", "3"}}, {"21", "31"}, ""},
      {"a span stops at the table's edge", {{2, 2, "COLSPAN", "99"}}, {"23"}, ""},
      {"both spans hide the row and the column, not the rectangle",
       {{1, 1, "colspan", "2"}, {1, 1, "rowspan", "2"}}, {"12", "21"}, ""},
      {"a row's span applies to each of its cells", {{-1, 3, "colspan", "2"}}, {"31", "33"}, ""},
      {"1, 0 and negative spans hide nothing",
       {{1, 0, "colspan", "1"}, {2, 0, "colspan", "0"}, {3, 0, "rowspan", "-2"}}, {}, ""},
      {"a word is ignored with a warning", {{1, 1, "colspan", "two"}}, {},
       "Incorrect colspan: two. Ignoring..."},
      {"the same for a rowspan", {{1, 1, "rowspan", "2x"}}, {},
       "Incorrect rowspan: 2x. Ignoring..."},
  };
  // The edge case sets 99 columns on cell "22", where two columns are left, so only "23"
  // disappears. With both spans on "11", the cells "12" and "21" go, but "22" stays because only
  // the row and the column are marked.
  for (const Case& c : cases) {
    HtmlTable table("");
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) table.SetCell(r, col, std::to_string(r) + std::to_string(col));
    }
    for (const Attr& a : c.attrs) {
      if (a.row < 0) {
        // With colspan 2 on all of row 3, "30" hides "31". The hidden cell applies no span, so
        // "32" is written and in turn hides "33".
        table.SetRowAttribute(a.col, a.name, a.value);  // 'col' names the row here.
      } else {
        table.SetCellAttribute(a.row, a.col, a.name, a.value);
      }
    }
    // Created before rendering, because spans are parsed, and warnings logged, only when the table
    // is written.
    LogCapture log;
    const std::string html = Render(table);
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) {
        const std::string text = std::to_string(r) + std::to_string(col);
        const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), text) != c.hidden.end();
        // The closing "</t" fits both td and th, so header and data cells are found by one search.
        EXPECT_EQ(html.find(">" + text + "</t") == std::string::npos, hidden) << c.what << ": " << text;
      }
    }
    if (c.warning.empty()) {
      // Spans of 1, 0 or below are valid numbers and must pass without a warning.
      EXPECT_THAT(log.text(), Not(HasSubstr("Incorrect"))) << c.what;
    } else {
      EXPECT_THAT(log.text(), HasSubstr(c.warning)) << c.what;
    }
  }
}

TEST(HtmlTableTest, CellWithoutTextIgnoresItsAttributes) {
  HtmlTable table("");
  table.SetCell(0, 0, "h");
  table.SetCell(1, 2, "kept");
  // If this span counted, it would hide cell (1, 2). That cell's text "kept" in the output shows
  // that an unset cell's attributes are skipped.
  table.SetCellAttribute(1, 1, "colspan", "2");
  table.SetCellAttribute(1, 1, "class", "x");
  EXPECT_EQ(Rows(table),
            "<thead><tr>\n<th >h</th>\n<th></th>\n<th></th>\n</tr>\n"
            "</thead> <tbody>\n<tr>\n<td></td>\n<td></td>\n<td >kept</td>\n</tr>\n"
            "</tbody> </table>\n");
}

TEST(HtmlTableTest, TextsAreEscapedAndMarkupIsNot) {
  HtmlTable table("<i>cap</i>");
  table.SetCell(0, 0, "\"q\"&<");
  table.SetCellMarkup(0, 1, Markup("<a href=\"x\">x</a>"));
  table.SetCell(0, 2, "first");
  // The second call replaces the first text, so "first" must not appear in the expected row.
  table.SetCell(0, 2, "second");
  // The apostrophe matters most here: attribute values are written in single quotes, and a raw one
  // would end the value.
  table.SetCellAttribute(0, 2, "title", "it's <b>");
  const std::string html = Render(table);
  EXPECT_THAT(html, HasSubstr("<caption><b>&lt;i&gt;cap&lt;/i&gt;</b></caption>"));
  EXPECT_THAT(html, HasSubstr("<th >&quot;q&quot;&amp;&lt;</th>\n<th ><a href=\"x\">x</a></th>\n"
                              "<th title='it&#39;s &lt;b&gt;'>second</th>\n"));
}

// ---- HtmlPage

TEST(HtmlPageTest, BarePageWithOneText) {
  // With both flags off the libraries stay out, so the whole page is short enough to compare.
  HtmlPage page("T<1>", false, false);
  page.AddText("hello & bye");
  EXPECT_EQ(page.ToString(),
            "<html>\n<head>\n<title>T&lt;1&gt;</title>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
            "</head>\n<body >\nhello &amp; bye</body>\n</html>\n");
  std::string out = "x";
  page.Emit(&out);
  // Rendering twice must give the same text, since Emit does not change the page.
  EXPECT_EQ(out, "x" + page.ToString());
}

TEST(HtmlPageTest, Components) {
  struct Case {
    std::string what;
    std::function<void(HtmlPage*)> add;
    std::string html;
  };
  // AddBanner takes the id before the subtitle, so "b\"1" is the id and "Sub&" the second line. In
  // the last form case the same input id appears as "a&#32;b&#39;&#34;" in the attribute and as
  // "a\x20b\x27\x22" in the script.
  const Case cases[] = {
      {"text", [](HtmlPage* p) { p->AddText("<b>"); }, "&lt;b&gt;"},
      {"raw", [](HtmlPage* p) { p->AddRawComponent(Markup("<b>x</b>")); }, "<b>x</b>"},
      {"text line", [](HtmlPage* p) { p->AddTextLine("a<"); }, "a&lt;<br>"},
      {"text area", [](HtmlPage* p) { p->AddTextArea("x&y", 3, 40); },
       "<textarea rows=3 cols=40> x&amp;y </textarea>"},
      {"banner", [](HtmlPage* p) { p->AddBanner("Title", "", ""); },
       "<p >\n<table text=\"black\" bgcolor=\"#aabbff\" width=\"100%\" align=\"center\">\n"
       "<tr align=\"center\">\n<td><font size=\"+3\">Title</font></td>\n</tr>\n</table> </p>\n"},
      {"banner with id and subtitle", [](HtmlPage* p) { p->AddBanner("T<", "b\"1", "Sub&"); },
       "<p id=\"b&quot;1\">\n<table text=\"black\" bgcolor=\"#aabbff\" width=\"100%\" "
       "align=\"center\">\n<tr align=\"center\">\n<td><font size=\"+3\">T&lt;</font></td>\n"
       "</tr>\n</table> </p>\n<p><table text=\"black\" width=\"100%\" align=\"center\">\n"
       "<tr align=\"center\">\n<td><b><font size=\"+1\">Sub&amp;</font></b></td></tr>\n"
       "</table></p>\n"},
      {"one-field form", [](HtmlPage* p) { p->AddSingleInputForm("Folder", "fid", "/x?f="); },
       "<label>Folder</label><input type=\"text\" id=fid><button onClick=\"(function(){"
       "folderId=encodeURIComponent(document.getElementById('fid').value);"
       "url=document.getElementById('o365zanchor').href;"
       "document.getElementById('o365zanchor').href=url+folderId;"
       "document.getElementById('o365zanchor').click();})()\">Submit</button>"
       "<a id='o365zanchor' href=/x?f=></a>"},
      {"a form's id and URL cannot leave their attribute or script string",
       [](HtmlPage* p) { p->AddSingleInputForm("<L>", "a b'\"", "/q?x=1&y=\"> <"); },
       "<label>&lt;L&gt;</label><input type=\"text\" id=a&#32;b&#39;&#34;><button onClick=\""
       "(function(){folderId=encodeURIComponent(document.getElementById('a\\x20b\\x27\\x22')"
       ".value);url=document.getElementById('o365zanchor').href;"
       "document.getElementById('o365zanchor').href=url+folderId;"
       "document.getElementById('o365zanchor').click();})()\">Submit</button>"
       "<a id='o365zanchor' href=/q?x=1&#38;y=&#34;&#62;&#32;&#60;></a>"},
  };
  // What a page titled "t" writes before its first component when both flags are off.
  const std::string kHead =
      "<html>\n<head>\n<title>t</title>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
      "</head>\n<body >\n";
  for (const Case& c : cases) {
    // A new page for each case, so the output holds one component only.
    HtmlPage page("t", false, false);
    c.add(&page);
    EXPECT_EQ(page.ToString(), kHead + c.html + "</body>\n</html>\n") << c.what;
  }
}

TEST(HtmlPageTest, ComponentsAreSharedInOrder) {
  HtmlPage page("t", false, false);
  auto table = std::make_shared<HtmlTable>("");
  page.AddText("before");
  page.AddComponent(table);
  page.AddText("after");
  EXPECT_THAT(page.ToString(), HasSubstr("beforeafter"));  // An empty table writes nothing.
  table->SetCell(0, 0, "late");  // The page holds the table itself, not a copy.
  const std::string html = page.ToString();
  const size_t before = html.find("before");
  const size_t cell = html.find("<th >late</th>");
  const size_t after = html.find("after");
  // Stops the test if the cell is absent, because the position comparisons below would then mean
  // nothing.
  ASSERT_NE(cell, std::string::npos) << html;
  EXPECT_LT(before, cell);
  EXPECT_LT(cell, after);
}

TEST(HtmlPageTest, CustomCssAndBodyAttributes) {
  HtmlPage page("t", false, false);
  page.AddCustomCss("td > b {color: red}");
  page.AddCustomCss("p {margin: 0}");
  page.SetAttribute("onload", "go('x')");
  // The same attribute in other case: the expected body tag keeps the name "onload" but has the
  // second value.
  page.SetAttribute("ONLOAD", "go('y')");
  // The ">" in the style sheet stays raw while the apostrophes in the attribute are escaped. The
  // sheets appear in the order in which they were added.
  EXPECT_EQ(page.ToString(),
            "<html>\n<head>\n<title>t</title>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
            "<style type='text/css'>td > b {color: red}</style>\n"
            "<style type='text/css'>p {margin: 0}</style>\n"
            "</head>\n<body onload='go(&#39;y&#39;)'>\n</body>\n</html>\n");
}

TEST(HtmlPageTest, AssetsAreTheStoredFiles) {
  struct Case {
    const char* file;
    const char* data;
    uint32_t len;
  };
  const Case cases[] = {
      {"jquery.dataTables.css", jquery_dataTables_css, jquery_dataTables_css_len},
      {"vis.min.css", vis_min_css, vis_min_css_len},
      {"jquery-1.8.2.js", jquery_1_8_2_min_js, jquery_1_8_2_min_js_len},
      {"jquery.dataTables.min.js", jquery_dataTables_min_js, jquery_dataTables_min_js_len},
      {"Chart.min.js", chart_min_js, chart_min_js_len},
      {"vis.min.js", vis_min_js, vis_min_js_len},
  };
  for (const Case& c : cases) {
    const std::string file = ReadAsset(c.file);
    // Catches the empty string that ReadAsset gives for a file it could not open, before the
    // contents are compared.
    ASSERT_GT(file.size(), 10000u) << c.file;
    EXPECT_EQ(std::string(c.data, c.len), file) << c.file;
    // The length leaves out the closing NUL, so the byte just past it must be that NUL.
    EXPECT_EQ(c.data[c.len], '\0') << c.file;
  }
}

TEST(HtmlPageTest, StylesAndScriptsAreInlined) {
  struct Case {
    bool scripts;
    bool styles;
  };
  // The case with neither flag is left to the tests above, which build their pages that way.
  const Case cases[] = {{true, true}, {true, false}, {false, true}};
  const std::string kGraphRule =
      "<style type=\"text/css\">#commonGraph {width: 100%;height: 90%;border: 1px solid "
      "lightgray;}</style>\n";
  // Follows the order of Emit: the two library sheets, the graph rule, then the caller's own
  // sheet.
  const std::string styles = "<style type='text/css'>" + ReadAsset("jquery.dataTables.css") +
                             "</style>\n<style type='text/css'>" + ReadAsset("vis.min.css") +
                             "</style>\n" + kGraphRule + "<style type='text/css'>b{}</style>\n";
  std::string vis = ReadAsset("vis.min.js");
  const size_t end_tag = vis.find("</script>");
  // The library has to contain the end tag, or the escaping of inlined scripts would not be
  // exercised.
  ASSERT_NE(end_tag, std::string::npos);
  // Replaces the two characters "</" with the three characters "<\/", just as AppendInlineScript
  // does.
  vis.replace(end_tag, 2, "<\\/");  // Would end the script element early.
  // Only one occurrence was replaced, so a second one would make the expected text wrong.
  ASSERT_EQ(vis.find("</script"), std::string::npos);
  const std::string scripts = "<script type='text/javascript'>\n" + ReadAsset("jquery-1.8.2.js") +
                              "</script>\n<script type='text/javascript'>\n" +
                              ReadAsset("jquery.dataTables.min.js") +
                              "</script>\n<script type='text/javascript'>\n" +
                              ReadAsset("Chart.min.js") +
                              "</script>\n<script type='text/javascript'>\n" + vis + "</script>\n";
  for (const Case& c : cases) {
    HtmlPage page("t", c.scripts, c.styles);
    page.AddCustomCss("b{}");
    page.AddText("body");
    const std::string want = "<html>\n<head>\n<title>t</title>"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                             "charset=UTF-8\">\n" +
                             (c.styles ? styles : "<style type='text/css'>b{}</style>\n") +
                             (c.scripts ? scripts : "") + "</head>\n<body >\nbody</body>\n</html>\n";
    const std::string html = page.ToString();
    // Compares with == and prints only the sizes, since a failed EXPECT_EQ would print both pages
    // in full.
    EXPECT_TRUE(html == want) << c.scripts << c.styles << " sizes " << html.size() << " "
                              << want.size();
  }
  // Uses the default arguments, which must turn scripts and styles on; only the inlined libraries
  // can bring an otherwise empty page above a million bytes.
  HtmlPage full("t");
  EXPECT_GT(full.ToString().size(), 1000000u);
}

}  // namespace
}  // namespace tarvex::w3
