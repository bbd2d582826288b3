// Output on the editor's screen: wrapping prints, scrolling, the pager, the
// redraw of the prompt row and the y/n questions.
#include <algorithm>

#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/utils/table_utils/table_utils.h"

namespace quelby::cli::terminal {
namespace {

using utils::table_utils::DecodeRune;
using utils::table_utils::DisplayWidth;
using utils::table_utils::RuneWidth;

const Cell kBlank{};

// Control characters (below 32, and 127 to 159) take up their place as a blank, so they never
// reach the screen as codes.
bool DrawnAsBlank(uint32_t r) { return r < 32 || (r >= 127 && r < 160); }

// Lays out one line from column xx of a screen `width` wide, wrapping to
// column 0 of the next row after the last column: put(x, row, r, w) for
// every cell written (w == 0 for a combining mark over the previous
// character). Returns the rows used, at least 1; a line that ends exactly at
// the right edge opens one more row.
template <class Put>
int64_t Layout(int64_t xx, int64_t width, const std::string& text, Put&& put) {
  int64_t rows = 1, row = 0;
  // Position of the last character written, kept apart from xx because a wrap may already have
  // moved on; a combining mark must still land on that character in the row above.
  int64_t last_x = -1, last_row = -1;
  auto next_row = [&] {
    xx = 0;
    ++row;
    ++rows;
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t r = DecodeRune(text, &i);
    if (r == '\t') {
      // Tab stops are every 4 columns of the screen: from column 5 the tab is (5 / 4 + 1) * 4 - 5
      // = 3 blanks. The count is fixed before any wrap, so blanks left over continue on the next
      // row.
      int64_t n = (xx / 4 + 1) * 4 - xx;
      for (int64_t k = 0; k < n; ++k) {
        put(xx, row, U' ', 1);
        if (++xx >= width) next_row();
      }
      // A combining mark straight after a tab has no character to join and is dropped.
      last_x = -1;
      continue;
    }
    int w = RuneWidth(r);
    if (w == 0) {
      if (last_x >= 0) put(last_x, last_row, r, 0);
      continue;
    }
    // A wide character is not split over the edge: on 10 columns one due at column 9 goes to the
    // next row. The test xx > 0 avoids opening another row when already at column 0.
    if (w == 2 && xx + 1 >= width && xx > 0) next_row();
    put(xx, row, DrawnAsBlank(r) ? U' ' : r, w);
    last_x = xx;
    last_row = row;
    xx += w;
    // Wrapping at once, not at the next character, is what makes 10 characters on 10 columns count
    // as 2 rows.
    if (xx >= width) next_row();
  }
  return rows;
}

}  // namespace

// Clips to the terminal, so callers may pass a full width and height from any start: on 80 x 24, a
// fill of height 24 from row 14 covers rows 14 to 23.
void CommandLine::Fill(int64_t x, int64_t y, int64_t w, int64_t h, const Cell& cell) const {
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(x + w, term->Width()), y1 = std::min<int64_t>(y + h, term->Height());
  for (int64_t yy = y0; yy < y1; ++yy)
    for (int64_t xx = x0; xx < x1; ++xx) term->SetCell(static_cast<int>(xx), static_cast<int>(yy), cell);
}

// Prints on one row without wrapping; text past the right edge is cut off. Tab stops count from x,
// not from column 0 as in the wrapping layout.
void CommandLine::PrintLine(int64_t x, int64_t y, uint16_t fgc, uint16_t bgc, const std::string& line) const {
  int64_t col = x, last = -1;
  for (size_t i = 0; i < line.size();) {
    uint32_t r = DecodeRune(line, &i);
    if (r == '\t') {
      int64_t n = ((col - x) / 4 + 1) * 4 - (col - x);
      for (int64_t k = 0; k < n; ++k) term->SetCell(static_cast<int>(col + k), static_cast<int>(y), U' ', fgc, bgc);
      col += n;
      last = -1;
      continue;
    }
    int w = RuneWidth(r);
    if (w == 0) {
      if (last >= 0) term->AddCombining(static_cast<int>(last), static_cast<int>(y), r);
      continue;
    }
    term->SetCell(static_cast<int>(col), static_cast<int>(y), DrawnAsBlank(r) ? U' ' : r, fgc, bgc);
    // The right half gets a blank in the same colours, so no older character stays behind in that
    // cell.
    if (w == 2) term->SetCell(static_cast<int>(col + 1), static_cast<int>(y), U' ', fgc, bgc);
    last = col;
    col += w;
  }
}

// Returns the rows used, so a caller adds it to yy to find the row for its next line.
int64_t CommandLine::PrintLineOnScreen(int64_t xx, int64_t yy, const std::string& line) const {
  return Layout(xx, width, line, [&](int64_t x, int64_t row, char32_t r, int w) {
    int cx = static_cast<int>(x), cy = static_cast<int>(yy + row);
    if (w == 0) {
      term->AddCombining(cx, cy, r);
      return;
    }
    term->SetCell(cx, cy, r, fg, bg);
    if (w == 2) term->SetCell(cx + 1, cy, U' ', fg, bg);
  });
}

// Runs the same layout with a put that draws nothing, so the count agrees with what printing from
// column 0 uses.
int64_t CommandLine::NumberOfLinesNeededForOutput(const std::vector<std::string>& lines) const {
  if (width <= 0) return static_cast<int64_t>(lines.size());
  int64_t n = 0;
  for (const auto& l : lines) n += Layout(0, width, l, [](int64_t, int64_t, char32_t, int) {});
  return n;
}

// Tabs and control characters come out as blanks, so the pieces can be printed one per row later.
// A line with no characters, or one ending exactly at the edge, still adds its empty row, which
// keeps the count equal to the rows on screen.
std::vector<std::string> CommandLine::SplitIntoRows(int64_t startX, const std::vector<std::string>& lines) const {
  std::vector<std::string> rows;
  for (const auto& l : lines) {
    size_t base = rows.size();
    int64_t used = Layout(startX, std::max<int64_t>(width, 1), l, [&](int64_t, int64_t row, char32_t r, int) {
      while (rows.size() <= base + static_cast<size_t>(row)) rows.emplace_back();
      AppendUtf8(&rows[base + row], r);
    });
    while (rows.size() < base + static_cast<size_t>(used)) rows.emplace_back();
  }
  return rows;
}

// Keeps the last row free for the prompt by scrolling older content up when the output does not
// fit, and returns the row after the output. On 24 rows, 5 one-row lines from row 24 have -1 rows
// available, so the screen scrolls by 6, printing starts at row 18 and 23 is returned.
int64_t CommandLine::PrintLines(int64_t startX, int64_t startY, const std::vector<std::string>& lines) const {
  int64_t needed = NumberOfLinesNeededForOutput(lines);
  int64_t available = height - 1 - startY;
  if (needed > available) {
    ScrollScreenByLines(needed - available, width, height);
    startY -= needed - available;
  }
  // Blanks everything from the output's start down, so no remains of older output show below it.
  Fill(startX, startY, width, height, kBlank);
  int64_t y = startY;
  for (const auto& l : lines) y += PrintLineOnScreen(startX, y, l);
  term->Flush();
  return y;
}

// Like PrintLines for texts that each fill exactly one row.
int64_t CommandLine::PrintRows(int64_t startX, int64_t startY, const std::vector<std::string>& rows) const {
  int64_t needed = static_cast<int64_t>(rows.size());
  int64_t available = height - 1 - startY;
  if (needed > available) {
    ScrollScreenByLines(needed - available, width, height);
    startY -= needed - available;
  }
  Fill(startX, startY, width, height, kBlank);
  int64_t y = startY;
  for (const auto& r : rows) PrintLine(startX, y++, fg, bg, r);
  term->Flush();
  return y;
}

// Flushes itself, so a page drawn before it and the footer are both visible when the pager waits
// for a key.
void CommandLine::PrintFooter(int64_t startX, const char* footer) const {
  Fill(0, height - 1, width, 1, kBlank);
  PrintLine(startX, height - 1, ColorBlack, ColorWhite, footer);
  term->Flush();
}

int64_t CommandLine::PrintPage(int64_t startX, int64_t startY, const std::vector<std::string>& lines) const {
  // Long lines are paged by the screen rows they fill.
  std::vector<std::string> rows = SplitIntoRows(startX, lines);
  // Up to height - 1 rows fit above the prompt row and need no pager: on 24 rows, 23 are printed
  // plainly and 24 are paged. The test also guarantees that the first page below has all its rows.
  if (static_cast<int64_t>(rows.size()) < height || height < 2) return PrintLines(startX, startY, lines);
  term->HideCursor();
  Fill(startX, 0, width, height, kBlank);
  for (int64_t i = 0; i < height - 1; ++i) PrintLine(startX, i, fg, bg, rows[i]);
  PrintFooter(startX, kPagerFooter);
  return handlePagination(startX, 0, 0, height - 1, rows);
}

// The window is the half-open range [windowStart, windowEnd) of rows. The result is its length,
// which is also the row after the window when it is drawn from row 0, and serves as the next
// prompt row.
int64_t CommandLine::handlePagination(int64_t startX, int64_t startY, int64_t windowStart, int64_t windowEnd,
                                      const std::vector<std::string>& rows) const {
  const int64_t n = static_cast<int64_t>(rows.size());
  const int64_t page = height - 1;
  for (;;) {
    Event ev = term->PollEvent();
    // Without a terminal there is nothing left to page.
    if (ev.type == EventType::kError) return windowEnd - windowStart;
    bool moved = false, down = false;
    if (ev.type == EventType::kKey) {
      switch (ev.key) {
        case KeyCtrlB:
          // A step back that would pass the top shows the first page instead: from [4, 27) with a
          // page of 23 it goes to [0, 23).
          if (windowStart - page < 0) windowStart = 0, windowEnd = page;
          else windowStart -= page, windowEnd -= page;
          moved = true;
          break;
        case KeySpace:
        case KeyCtrlF:
          // The last page is kept full by overlapping the one before: with 50 rows, [23, 46) is
          // followed by [27, 50), not by a page of 4 rows.
          if (windowEnd + page < n) windowStart += page, windowEnd += page;
          else windowStart = n - page, windowEnd = n;
          moved = down = true;
          break;
        case KeyArrowDown:
          // At the end only windowEnd moves, so [26, 49) of 50 becomes [26, 50), one row longer
          // than a page. PrintRows then scrolls by one and row 27 is at the top.
          if (windowEnd + 1 < n) ++windowStart, ++windowEnd;
          else windowEnd = n;
          moved = down = true;
          break;
        case KeyArrowUp:
          // On the first window this also cuts the length back to one page.
          if (windowStart == 0) windowEnd = page;
          else --windowStart, --windowEnd;
          moved = true;
          break;
        // Leaves the footer on the screen, unlike q, which blanks it.
        case KeyCtrlC: return windowEnd - windowStart;
        case KeyNone:
          if (ev.ch == U'q') {
            Fill(0, height - 1, width, 1, kBlank);
            term->Flush();
            return windowEnd - windowStart;
          }
          break;
        default: break;
      }
    }
    if (moved) {
      // Redrawing blanks the footer row as well, so a footer is printed again below after each
      // move.
      std::vector<std::string> window(rows.begin() + windowStart, rows.begin() + windowEnd);
      PrintRows(startX, startY, window);
    }
    // The end footer needs a downward move; another key at the end leaves it standing as it is.
    if (down && windowEnd >= n) {
      PrintFooter(startX, kPagerEndFooter);
      continue;
    }
    if (windowEnd < n) PrintFooter(startX, kPagerFooter);
  }
}

int64_t CommandLine::PromptWidth() const { return DisplayWidth(prompt); }

int64_t CommandLine::RedrawAll() const {
  // Drawing works on a copy, so the offsets it computes for the view do not change the real
  // command line.
  CommandLine snap = *this;
  snap.scroll(CmdPromptYIndex);
  // A prompt row below the screen, such as 24 on 24 rows after the pager, has just been scrolled
  // for and is drawn on the last row. The caller gets the row really used.
  int64_t y = CmdPromptYIndex >= height ? height - 1 : CmdPromptYIndex;
  snap.PrintLine(0, y, fg, bg, prompt);
  int64_t pw = PromptWidth();
  snap.DrawCommandLine(pw, y, width - pw);
  // The cursor's column counts from the visible part of the text: prompt width, plus the cursor's
  // offset, less the part scrolled out on the left.
  term->SetCursor(static_cast<int>(pw + snap.cursorVOffset - snap.lineVoffset), static_cast<int>(y));
  term->Flush();
  return y;
}

int64_t CommandLine::ClearScreen() const {
  CommandLine snap = *this;
  snap.Fill(0, 0, width, height, kBlank);
  snap.PrintLine(0, 0, fg, bg, prompt);
  int64_t pw = PromptWidth();
  snap.DrawCommandLine(pw, 0, width - pw);
  term->SetCursor(static_cast<int>(pw + snap.cursorVOffset - snap.lineVoffset), 0);
  term->Flush();
  // The prompt now stands on row 0, which the caller has to take over as its prompt row.
  return 0;
}

void CommandLine::scroll(int64_t promptLineIndex) const {
  if (promptLineIndex < height) return;
  // The cells are read from a copy matched to width and height, so the index below stays in range
  // even if the terminal's buffer has another size.
  std::vector<Cell> buf = MaybeCopyOldScreenBufferInNewScreenBuffer(term->CellBuffer(), width, height);
  for (int64_t y = 0; y + 1 < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const Cell& c = buf[static_cast<size_t>(y + 1) * width + x];
      term->SetCell(static_cast<int>(x), static_cast<int>(y), Cell{c.ch, c.comb, fg, bg});
    }
}

void CommandLine::ScrollScreenByLines(int64_t numLines, int64_t w, int64_t h) const {
  if (numLines <= 0 || w <= 0 || h <= 0) return;
  std::vector<Cell> buf = MaybeCopyOldScreenBufferInNewScreenBuffer(term->CellBuffer(), w, h);
  for (int64_t y = 0; y + numLines < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const Cell& c = buf[static_cast<size_t>(y + numLines) * w + x];
      // Colours are dropped on the way up, so a footer that scrolls into the text does not stay
      // black on white.
      term->SetCell(static_cast<int>(x), static_cast<int>(y), Cell{c.ch, c.comb, ColorDefault, ColorDefault});
    }
  // A scroll by more than the screen's height blanks all of it, and nothing is copied.
  int64_t n = std::min(numLines, h);
  Fill(0, h - n, w, n, kBlank);
}

// Fits the cells to width * height without regard to rows. Too many keep the last ones, nearest
// the prompt: abcdef for 2 x 2 gives cd and ef. Too few are copied from the start and the rest
// stays blank.
std::vector<Cell> MaybeCopyOldScreenBufferInNewScreenBuffer(const std::vector<Cell>& cells, int64_t width,
                                                            int64_t height) {
  size_t want = static_cast<size_t>(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0));
  if (cells.size() == want) return cells;
  std::vector<Cell> out(want);
  if (cells.size() > want) std::copy(cells.end() - static_cast<ptrdiff_t>(want), cells.end(), out.begin());
  else std::copy(cells.begin(), cells.end(), out.begin());
  return out;
}

// Shows the question in place of the typed text, on a copy, so that text is still there
// afterwards. Exactly one event is read, and anything but y or Y counts as no, including Enter, a
// resize and a terminal error.
bool CommandLine::Ask(const std::string& question) const {
  CommandLine snap = *this;
  snap.SetText(question);
  snap.RedrawAll();
  Event ev = term->PollEvent();
  return ev.type == EventType::kKey && ev.key == KeyNone && (ev.ch == U'y' || ev.ch == U'Y');
}

bool CommandLine::PromptForConfirmation(const std::string& action) const {
  return Ask("Are you sure you want to " + action + "? (y/n): ");
}

bool CommandLine::PromptForDisclaimerAcceptance(const std::string& disclaimer) const {
  return Ask(disclaimer + " Do you accept? (y/n): ");
}

void CommandLine::PrintLineBelowPrompt(const std::string& line) const {
  // With the prompt on the last row there is no row below, so the line goes on the prompt's own
  // row. Each call blanks the row first, so a shorter progress text leaves nothing of a longer
  // one.
  int64_t row = std::min(CmdPromptYIndex + 1, height - 1);
  Fill(0, row, width, 1, kBlank);
  PrintLine(0, row, fg, bg, line);
  term->Flush();
}

}  // namespace quelby::cli::terminal
