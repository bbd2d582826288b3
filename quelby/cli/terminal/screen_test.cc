// Output on the editor's screen: placement below the prompt, scrolling, the
// pager's windows and footers, y/n questions, the clear command.
#include <gtest/gtest.h>

#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/terminal/memory_terminal.h"

namespace quelby::cli::terminal {
namespace {

using V = std::vector<std::string>;

// A command line on an 80 x 24 in-memory screen, prompt "> ", no header.
struct Screen {
  explicit Screen(int w = 80, int h = 24) {
    term = std::make_shared<MemoryTerminal>(w, h);
    EXPECT_FALSE(term->Init());
    cl.term = term;
    cl.prompt = "> ";
    cl.width = w;
    cl.height = h;
  }
  // Rows 0..height-1 hold "row N".
  void Mark() {
    for (int y = 0; y < cl.height; ++y) cl.PrintLine(0, y, 0, 0, "row " + std::to_string(y));
    term->Flush();
  }
  std::string Row(int y) const { return term->Trimmed(y); }

  std::shared_ptr<MemoryTerminal> term;
  CommandLine cl;
};

V Lines(int n, const std::string& prefix = "line ") {
  V v;
  for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
  return v;
}

TEST(ScreenTest, OutputBelowThePrompt) {
  Screen s;
  s.Mark();
  EXPECT_EQ(s.cl.PrintPage(0, 4, Lines(10)), 14);  // prompt on row 3
  EXPECT_EQ(s.Row(3), "row 3");
  EXPECT_EQ(s.Row(4), "line 0");
  EXPECT_EQ(s.Row(13), "line 9");
  EXPECT_EQ(s.Row(14), "");  // the rest below is blanked
  EXPECT_EQ(s.Row(23), "");
}

TEST(ScreenTest, OutputFromTheLastRowScrolls) {
  Screen s;
  s.Mark();
  s.cl.CmdPromptYIndex = s.cl.PrintPage(0, 24, Lines(5));  // prompt on row 23
  EXPECT_EQ(s.cl.CmdPromptYIndex, 23);
  EXPECT_EQ(s.Row(0), "row 6");  // scrolled by 6
  EXPECT_EQ(s.Row(17), "row 23");
  EXPECT_EQ(s.Row(18), "line 0");
  EXPECT_EQ(s.Row(22), "line 4");
  EXPECT_EQ(s.cl.RedrawAll(), 23);
  EXPECT_EQ(s.Row(23), ">");
}

TEST(ScreenTest, PagerOnlyFromAScreenfull) {
  Screen plain;
  EXPECT_EQ(plain.cl.PrintPage(0, 1, Lines(23)), 23);
  EXPECT_EQ(plain.Row(0), "line 0");
  EXPECT_EQ(plain.Row(22), "line 22");
  EXPECT_EQ(plain.Row(23), "");
  EXPECT_EQ(plain.term->pending(), 0u);

  Screen paged;
  std::string footer;
  paged.term->before_poll = [&](MemoryTerminal& t) { footer = t.Trimmed(23); };
  paged.term->Push(Event::Char(U'q'));
  EXPECT_EQ(paged.cl.PrintPage(0, 1, Lines(24)), 23);
  EXPECT_EQ(footer, std::string(kPagerFooter).substr(0, 79));
  EXPECT_TRUE(paged.term->CursorHidden());
  EXPECT_EQ(paged.Row(0), "line 0");
  EXPECT_EQ(paged.Row(22), "line 22");
  EXPECT_EQ(paged.Row(23), "");  // q blanks the footer
}

// The pager over 50 lines on 24 rows: what the screen shows at each key.
struct PagerRun {
  V first_rows, last_rows, footers;
  int64_t result = 0;
};

PagerRun Page(const std::vector<Event>& keys, int lines = 50) {
  Screen s;
  PagerRun run;
  s.term->before_poll = [&](MemoryTerminal& t) {
    run.first_rows.push_back(t.Trimmed(0));
    run.last_rows.push_back(t.Trimmed(22));
    run.footers.push_back(t.Trimmed(23));
  };
  for (auto& k : keys) s.term->Push(k);
  run.result = s.cl.PrintPage(0, 1, Lines(lines));
  return run;
}

const std::string kEnd = kPagerEndFooter;
const std::string kMore = std::string(kPagerFooter).substr(0, 79);  // cut at the screen's edge (a blank)
Event K(uint16_t k) { return Event::KeyEvent(k); }

TEST(ScreenTest, PagerWindows) {
  PagerRun r = Page({K(KeySpace), K(KeySpace), K(KeyCtrlB), K(KeyCtrlF), Event::Char(U'q')});
  EXPECT_EQ(r.first_rows, (V{"line 0", "line 23", "line 27", "line 4", "line 27"}));
  EXPECT_EQ(r.last_rows, (V{"line 22", "line 45", "line 49", "line 26", "line 49"}));
  EXPECT_EQ(r.footers, (V{kMore, kMore, kEnd, kMore, kEnd}));
  EXPECT_EQ(r.result, 23);

  // Arrow Up on the first window stays; other keys and resizes change nothing.
  r = Page({K(KeyArrowUp), Event::Char(U'x'), Event::Resize(100, 30), K(KeyCtrlC)});
  EXPECT_EQ(r.first_rows, (V{"line 0", "line 0", "line 0", "line 0"}));
  EXPECT_EQ(r.result, 23);

  // Arrow Down from [26, 49) shows [26, 50): 24 lines from row 0 scroll the
  // screen by one; q returns 24.
  r = Page({K(KeySpace), K(KeyArrowDown), K(KeyArrowDown), K(KeyArrowDown), K(KeyArrowDown), K(KeyArrowDown),
            K(KeyArrowUp), Event::Char(U'q')});
  EXPECT_EQ(r.first_rows, (V{"line 0", "line 23", "line 24", "line 25", "line 26", "line 27", "line 27", "line 26"}));
  EXPECT_EQ(r.last_rows, (V{"line 22", "line 45", "line 46", "line 47", "line 48", "line 49", "line 49", "line 48"}));
  EXPECT_EQ(r.footers, (V{kMore, kMore, kMore, kMore, kMore, kEnd, kEnd, kMore}));
  EXPECT_EQ(r.result, 24);  // the window keeps its 24 lines
}

TEST(ScreenTest, PagerEndBelowTheScreenAndTheRedrawAfterIt) {
  Screen s;
  for (auto k : {KeySpace, KeyArrowDown, KeyArrowDown, KeyArrowDown, KeyArrowDown}) s.term->PushKey(k);
  s.term->Push(Event::Char(U'q'));
  s.cl.CmdPromptYIndex = s.cl.PrintPage(0, 1, Lines(50));
  EXPECT_EQ(s.cl.CmdPromptYIndex, 24);
  EXPECT_EQ(s.Row(0), "line 27");
  EXPECT_EQ(s.cl.RedrawAll(), 23);  // one more row up, the prompt on the last row
  EXPECT_EQ(s.Row(0), "line 28");
  EXPECT_EQ(s.Row(22), "");
  EXPECT_EQ(s.Row(23), ">");
}

TEST(ScreenTest, PagerLeavesOnlyByLowerQOrCtrlC) {
  PagerRun r = Page({Event::Char(U'Q'), K(KeyCtrlC)});
  EXPECT_EQ(r.footers, (V{kMore, kMore}));
  EXPECT_EQ(r.result, 23);
  // Ctrl-C leaves the footer standing; the end of the terminal's input too
  // ends the pager.
  Screen s;
  s.term->PushKey(KeyCtrlC);
  s.cl.PrintPage(0, 1, Lines(30));
  EXPECT_EQ(s.Row(23), kMore);
  EXPECT_EQ(s.cl.PrintPage(0, 1, Lines(30)), 23);
}

TEST(ScreenTest, FootersAreBlackOnWhite) {
  Screen s;
  Cell first, end;
  int polls = 0;
  s.term->before_poll = [&](MemoryTerminal& t) {
    (polls++ == 0 ? first : end) = t.ShownCell(0, 23);
  };
  s.term->PushKey(KeySpace);
  s.term->Push(Event::Char(U'q'));
  s.cl.PrintPage(0, 1, Lines(30));
  for (const Cell& c : {first, end}) {
    EXPECT_EQ(c.fg, ColorBlack);
    EXPECT_EQ(c.bg, ColorWhite);
  }
  EXPECT_EQ(s.term->ShownCell(0, 0).bg, ColorDefault);
}

TEST(ScreenTest, WrappedLines) {
  Screen s(10, 24);
  // A line of exactly the width takes two rows.
  EXPECT_EQ(s.cl.PrintLineOnScreen(0, 0, std::string(10, 'x')), 2);
  EXPECT_EQ(s.cl.PrintLineOnScreen(0, 0, ""), 1);
  EXPECT_EQ(s.cl.NumberOfLinesNeededForOutput({std::string(10, 'x'), std::string(9, 'y'), ""}), 4);
  EXPECT_EQ(s.cl.PrintLines(0, 0, {std::string(10, 'x'), "next"}), 3);
  EXPECT_EQ(s.Row(0), "xxxxxxxxxx");
  EXPECT_EQ(s.Row(1), "");
  EXPECT_EQ(s.Row(2), "next");
  // Continuation rows start at column 0; a wide character that does not fit
  // in the last column goes to the next row.
  EXPECT_EQ(s.cl.PrintLines(0, 5, {"123456789\xe4\xb8\xad" "ab"}), 7);
  EXPECT_EQ(s.Row(5), "123456789");
  EXPECT_EQ(s.Row(6), "\xe4\xb8\xad" "ab");
  // Long lines are paged by the rows they fill: 12 lines of 15 columns are 24
  // rows on a 10-column screen.
  Screen p(10, 24);
  p.term->Push(Event::Char(U'q'));
  std::vector<std::string> lines(12, std::string(15, 'z'));
  EXPECT_EQ(p.cl.PrintPage(0, 1, lines), 23);
  EXPECT_EQ(p.Row(0), "zzzzzzzzzz");
  EXPECT_EQ(p.Row(1), "zzzzz");
  EXPECT_EQ(p.Row(22), "zzzzzzzzzz");
}

TEST(ScreenTest, ScrollingAfterAResizeKeepsTheContent) {
  Screen s(40, 10);
  s.Mark();
  s.term->ResizeTerminal(40, 12);
  s.cl.refreshTerminalSize();
  EXPECT_EQ(s.cl.height, 12);
  EXPECT_EQ(s.cl.PrintPage(0, 12, {"out"}), 11);  // prompt on the new last row
  EXPECT_EQ(s.Row(0), "row 2");
  EXPECT_EQ(s.Row(7), "row 9");
  EXPECT_EQ(s.Row(10), "out");

  // The record's size differs from the buffer's (the pager keeps its size):
  // the buffer is matched to the record first.
  Screen t(4, 3);
  t.cl.PrintLine(0, 0, 0, 0, "abcd");
  t.cl.PrintLine(0, 1, 0, 0, "efgh");
  t.cl.PrintLine(0, 2, 0, 0, "ijkl");
  t.cl.height = 2;
  t.cl.ScrollScreenByLines(1, 4, 2);
  EXPECT_EQ(RowText(t.term->CellBuffer(), 4, 0), "ijkl");  // from the last 4 x 2 cells
  EXPECT_EQ(RowText(t.term->CellBuffer(), 4, 1), "    ");

  struct Case {
    int cells, w, h;
    V rows;
  } cases[] = {
      {6, 3, 2, {"abc", "def"}},     // same size: the same buffer
      {6, 2, 2, {"cd", "ef"}},       // larger: its last cells
      {6, 4, 2, {"abcd", "ef  "}},   // smaller: from the start
  };
  for (auto& c : cases) {
    std::vector<Cell> buf;
    for (int i = 0; i < c.cells; ++i) buf.push_back(Cell{static_cast<char32_t>(U'a' + i)});
    auto out = MaybeCopyOldScreenBufferInNewScreenBuffer(buf, c.w, c.h);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.w * c.h));
    V rows;
    for (int y = 0; y < c.h; ++y) rows.push_back(RowText(out, c.w, y));
    EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h;
  }
}

TEST(ScreenTest, Questions) {
  struct Case {
    Event answer;
    bool yes;
  } cases[] = {
      {Event::Char(U'y'), true},        {Event::Char(U'Y'), true},  {Event::Char(U'n'), false},
      {Event::KeyEvent(KeyEnter), false}, {Event::KeyEvent(KeyEsc), false},
      {Event::Resize(80, 24), false},   {Event::Failure("gone"), false},
  };
  for (auto& c : cases) {
    Screen s;
    s.cl.CmdPromptYIndex = 5;
    s.cl.text = "kept";
    std::string shown;
    s.term->before_poll = [&](MemoryTerminal& t) { shown = t.Trimmed(5); };
    s.term->Push(c.answer);
    EXPECT_EQ(s.cl.PromptForConfirmation("destroy the cluster"), c.yes);
    EXPECT_EQ(shown, "> Are you sure you want to destroy the cluster? (y/n):");
    EXPECT_EQ(s.cl.text, "kept");
    EXPECT_EQ(s.cl.CmdPromptYIndex, 5);
  }
  Screen s(30, 10);
  std::string shown;
  s.term->before_poll = [&](MemoryTerminal& t) { shown = t.Trimmed(0); };
  s.term->Push(Event::Char(U'y'));
  EXPECT_TRUE(s.cl.PromptForDisclaimerAcceptance("Caching is off."));
  // The end of a long question stays in view.
  EXPECT_EQ(shown, "> \u2190 Do you accept? (y/n):");
}

TEST(ScreenTest, ClearAndProgressLine) {
  Screen s;
  s.Mark();
  s.cl.CmdPromptYIndex = 7;
  EXPECT_EQ(s.cl.ClearScreen(), 0);
  EXPECT_EQ(s.Row(0), ">");
  for (int y = 1; y < 24; ++y) EXPECT_EQ(s.Row(y), "") << y;
  EXPECT_EQ(s.term->ShownCursorX(), 2);
  EXPECT_EQ(s.term->ShownCursorY(), 0);

  s.cl.CmdPromptYIndex = 3;
  s.cl.PrintLineBelowPrompt("Uploaded 10%");
  s.cl.PrintLineBelowPrompt("Uploaded 100%");
  EXPECT_EQ(s.Row(4), "Uploaded 100%");
  EXPECT_EQ(s.Row(5), "");
}

}  // namespace
}  // namespace quelby::cli::terminal
