/*
 * Measures Unicode text in terminal columns and draws bordered tables from those measures.
 * SetHeader, SetFooter and Append pass their cells through Measure, which grows the column widths
 * in cs_; for rows it also splits the text into lines and notes the row height in rs_. Render
 * reads this state and appends the drawing to the caller's string. So the wrap switch and the
 * column limit must be set before cells are added, while separators, alignments, borders and
 * merging count only when Render runs. Widths may grow with later rows, but lines already split
 * stay as they are.
 */
#include "quelby/cli/utils/table_utils/table_utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <utf8proc.h>

namespace quelby::cli::utils::table_utils {
namespace {

// Decodes one UTF-8 sequence at s[*i]; invalid bytes count as U+FFFD.
uint32_t NextRune(const std::string& s, size_t* i) {
  // The lead byte's high bits give the length: 110 means two bytes, 1110 three, 11110 four.
  unsigned char c = s[*i];
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A stray continuation byte or a sequence cut off by the end of the text uses up one byte, so
  // loops over the text still advance.
  if (n == 0 || *i + n > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  uint32_t r = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  // Each further byte adds six bits. For E4 B8 AD the lead gives 4, then 0x138, then 0x4E2D.
  for (int k = 1; k < n; ++k) r = (r << 6) | (static_cast<unsigned char>(s[*i + k]) & 0x3F);
  *i += n;
  return r;
}

// Inclusive first and last code points; IsAmbiguous searches by halving, so the ranges must be in
// ascending order and must not overlap.
const uint32_t kAmbiguous[][2] = {
#include "quelby/cli/utils/table_utils/ambiguous_width.inc"
};

bool IsAmbiguous(uint32_t r) {
  // The candidates are the half-open range from lo to hi, so hi starts one past the last entry.
  size_t lo = 0, hi = sizeof kAmbiguous / sizeof kAmbiguous[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (r < kAmbiguous[mid][0]) hi = mid;
    else if (r > kAmbiguous[mid][1]) lo = mid + 1;
    else return true;
  }
  return false;
}

bool AmbiguousIsWide() {
  // Evaluated on the first call and kept for the process; changing the environment later has no
  // effect on widths.
  static const bool wide = [] {
    const char* v = std::getenv("LC_CTYPE");
    // An empty LC_CTYPE counts as unset and falls back to LANG.
    if (!v || !*v) v = std::getenv("LANG");
    return IsEastAsianLocale(v ? v : "");
  }();
  return wide;
}

// Removes ESC [ (digits (; digits)*)? [m|K] colour sequences.
std::string StripColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      // j looks ahead without moving i, so a sequence that turns out incomplete is still copied as
      // text.
      size_t j = i + 2, d = 0;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && d < 3) ++j, ++d;
      while (d > 0 && j < s.size() && s[j] == ';') {
        size_t k = j + 1, e = 0;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) && e < 3) ++k, ++e;
        // A semicolon without a digit after it leaves j on the semicolon; the test of the final
        // letter then fails and the escape character is kept.
        if (e == 0) break;
        j = k;
      }
      if (j < s.size() && (s[j] == 'm' || s[j] == '|' || s[j] == 'K')) {
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Counts code points by skipping continuation bytes (10xxxxxx). WrapWords measures words with
// this, not with DisplayWidth, so a wide character counts as one there.
size_t RuneLen(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Accepts optional dashes, digits, a point and digits, with one percent sign at the end: "-3",
// "12.5" and "7%" pass, "v1.2" stops at the v. Each part may be missing, so a blank line passes
// too.
bool IsNumberLine(const std::string& raw) {
  size_t b = raw.find_first_not_of(" \t\r\n");
  std::string s = b == std::string::npos ? "" : raw.substr(b, raw.find_last_not_of(" \t\r\n") - b + 1);
  if (!s.empty() && s.back() == '%') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == '-') ++i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '.') ++i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i == s.size();
}

}  // namespace

bool IsEastAsianLocale(const std::string& locale) {
  std::string l;
  for (char c : locale) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The plain C and POSIX locales are ruled out first, even with a charset, as in "C.UTF-8".
  if (l.empty() || l == "c" || l == "posix" || l.rfind("c.", 0) == 0 || l.rfind("c-", 0) == 0) return false;
  size_t dot = l.find('.');
  // A name without a dot is taken as the charset itself, so "sjis" matches below and "ja_JP" does
  // not.
  std::string charset = dot == std::string::npos ? l : l.substr(dot + 1);
  // Must come before the modifier is cut off at the @, since this ending is part of that modifier.
  if (charset.size() >= 10 && charset.compare(charset.size() - 10, 10, "cjk_narrow") == 0) return false;
  if (size_t at = charset.find('@'); at != std::string::npos) charset.resize(at);
  // UTF-8 says nothing about the region, so the language prefix decides; the legacy charsets below
  // decide whatever the language, as in "de_DE.eucjp".
  if (charset == "utf-8" || charset == "utf8")
    return l.rfind("ja", 0) == 0 || l.rfind("ko", 0) == 0 || l.rfind("zh", 0) == 0;
  static const char* const kLegacy[] = {"jis",   "eucjp", "euckr", "euccn", "sjis", "cp932", "cp51932",
                                        "cp936", "cp949", "cp950", "big5",  "gbk",  "gb2312"};
  for (const char* m : kLegacy)
    if (charset == m) return true;
  return false;
}

int RuneWidth(uint32_t r) {
  if (r == 0) return 0;
  // Control characters are settled before the library is asked, as utf8proc gives them a width of
  // 0.
  if (r < 32 || (r >= 127 && r < 160)) return 1;
  if (r > 0x10FFFF) return 1;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  // Marks are tested before ambiguity, so a combining mark stays at 0 in an East Asian locale as
  // well.
  if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) return 0;
  if (AmbiguousIsWide() && IsAmbiguous(r)) return 2;
  // Anything that reaches this line takes at least one column, even where the library reports 0.
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)) >= 2 ? 2 : 1;
}

uint32_t DecodeRune(const std::string& s, size_t* i) { return NextRune(s, i); }

int DisplayWidth(const std::string& in) {
  // Colour sequences must go before decoding, or their brackets and digits would be counted as
  // columns.
  std::string s = StripColour(in);
  int w = 0;
  for (size_t i = 0; i < s.size();) w += RuneWidth(NextRune(s, &i));
  return w;
}

std::string Title(const std::string& in) {
  std::string s = in;
  // Replacing comes before trimming, so an underscore at either end disappears: "_a_" gives "A".
  for (char& c : s)
    if (c == '_' || c == '.') c = ' ';
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  s = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Centres the text; an odd gap puts the extra pad on the right. "ab" in 5 columns has a gap of 3,
// one before and two after. Text that is already wide enough comes back whole, and pad is expected
// to be one column wide.
std::string Pad(const std::string& s, const std::string& pad, int width) {
  int gap = width - DisplayWidth(s);
  if (gap < 1) return s;
  std::string out;
  for (int i = 0; i < gap / 2; ++i) out += pad;
  out += s;
  for (int i = 0; i < gap - gap / 2; ++i) out += pad;
  return out;
}
std::string PadLeft(const std::string& s, const std::string& pad, int width) {
  int gap = width - DisplayWidth(s);
  if (gap < 1) return s;
  std::string out;
  for (int i = 0; i < gap; ++i) out += pad;
  return out + s;
}
std::string PadRight(const std::string& s, const std::string& pad, int width) {
  int gap = width - DisplayWidth(s);
  if (gap < 1) return s;
  std::string out = s;
  for (int i = 0; i < gap; ++i) out += pad;
  return out;
}

// Chooses breaks by dynamic programming from the last word backwards. cost[i] is the least sum of
// squared slack for the words from i on, and nbrk[i] is the first word of the line after the one
// that starts at i. No words give no lines.
std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words, int spc, int limit,
                                                int penalty) {
  int n = static_cast<int>(words.size());
  std::vector<std::vector<long long>> length(n, std::vector<long long>(n, 0));
  for (int i = 0; i < n; ++i) {
    // length[i][j] is the length of words i to j on one line, with spc between neighbours; the
    // table grows with the square of the word count.
    length[i][i] = static_cast<long long>(RuneLen(words[i]));
    for (int j = i + 1; j < n; ++j) length[i][j] = length[i][j - 1] + spc + static_cast<long long>(RuneLen(words[j]));
  }
  std::vector<long long> cost(n, INT_MAX);
  std::vector<int> nbrk(n, 0);
  for (int i = n - 1; i >= 0; --i) {
    // The remaining words fit on one line, which is then the last and costs nothing however short
    // it is.
    if (length[i][n - 1] <= limit) {
      cost[i] = 0;
      nbrk[i] = n;
      continue;
    }
    // With "aaa bb cc" and limit 4, cost[2] is 0 and cost[1] is 2*2 = 4. From word 0, breaking
    // after "aaa" costs 1 + 4 = 5, while "aaa bb" is 2 over and costs 4 plus the penalty, so each
    // word gets its own line.
    for (int j = i + 1; j < n; ++j) {
      long long d = limit - length[i][j - 1];
      long long c = d * d + cost[j];
      if (length[i][j - 1] > limit) c += penalty;
      if (c < cost[i]) {
        cost[i] = c;
        nbrk[i] = j;
      }
    }
  }
  std::vector<std::vector<std::string>> lines;
  for (int i = 0; i < n;) {
    // When no break was recorded nbrk[i] is still 0; taking one word then keeps the loop moving.
    int b = nbrk[i] > i ? nbrk[i] : i + 1;
    lines.emplace_back(words.begin() + i, words.begin() + b);
    i = b;
  }
  return lines;
}

std::vector<std::string> WrapString(const std::string& in, int limit, int* raised) {
  std::string s = in;
  for (char& c : s)
    if (c == '\n') c = ' ';
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t sp = s.find(' ', start);
    // Two blanks in a row give an empty word, so joining restores both blanks when they fall
    // inside a line. An empty text gives one empty word and thus one empty line.
    words.push_back(s.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  // With the limit at least as long as each word, a word is never split and a line of one word
  // never goes over.
  for (const auto& w : words) limit = std::max(limit, static_cast<int>(w.size()));
  std::vector<std::string> lines;
  for (const auto& l : WrapWords(words, 1, limit, 100000)) {
    std::string line;
    for (size_t i = 0; i < l.size(); ++i) line += (i ? " " : "") + l[i];
    lines.push_back(line);
  }
  if (raised) *raised = limit;
  return lines;
}

std::vector<std::string> Table::Measure(const std::string& s, int col, int row) {
  // The cap limits what a cell may ask for at first; the loop over the lines below can still widen
  // the column beyond it.
  int w = std::min(DisplayWidth(s), mW_);
  auto it = cs_.find(col);
  // The width must be stored before wrapping, because the column's current width is the wrap
  // limit. A short cell in a column that is already wide wraps at the wide limit.
  if (it == cs_.end() || it->second < w || it->second == 0) cs_[col] = w;
  // Headers and footers (row -1) only widen the column; they are neither wrapped nor given a
  // height.
  if (row < 0) return {};
  std::vector<std::string> lines;
  if (autoWrap_) {
    lines = WrapString(s, cs_[col], nullptr);
  } else {
    size_t start = 0;
    for (;;) {
      size_t nl = s.find('\n', start);
      lines.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  // A word longer than the cap is kept whole, so a word of 40 letters makes the column 40 wide.
  for (const auto& l : lines) cs_[col] = std::max(cs_[col], DisplayWidth(l));
  int h = static_cast<int>(lines.size());
  auto rt = rs_.find(row);
  // The row is as high as its cell with the most lines.
  if (rt == rs_.end() || rt->second < h || rt->second == 0) rs_[row] = h;
  return lines;
}

// Names are appended to headers_ with no reset, so call it once per table.
void Table::SetHeader(const std::vector<std::string>& h) {
  for (size_t i = 0; i < h.size(); ++i) {
    Measure(h[i], static_cast<int>(i), -1);
    headers_.push_back(h[i]);
  }
}

void Table::SetFooter(const std::vector<std::string>& f) {
  for (size_t i = 0; i < f.size(); ++i) {
    Measure(f[i], static_cast<int>(i), -1);
    footers_.push_back(f[i]);
  }
}

void Table::Append(const std::vector<std::string>& row) {
  // The index the row will have in lines_, also its key in rs_; it has to be taken before the
  // push.
  int r = static_cast<int>(lines_.size());
  std::vector<std::vector<std::string>> cells;
  for (size_t i = 0; i < row.size(); ++i) cells.push_back(Measure(row[i], static_cast<int>(i), r));
  lines_.push_back(cells);
}

void Table::AppendBulk(const std::vector<std::vector<std::string>>& rows) {
  for (const auto& r : rows) Append(r);
}

// Each column gets its width plus two row separators, for the blanks on both sides of a cell. With
// no columns only the centre separator is written.
void Table::Line() const {
  std::string s = pCenter_;
  for (auto& [i, w] : cs_) {
    s += pRow_;
    for (int k = 0; k < w; ++k) s += pRow_;
    s += pRow_ + pCenter_;
  }
  *out_ += s + newLine_;
}

std::string Table::AlignCell(const std::string& s, int width) const {
  switch (align_) {
    case ALIGN_CENTER: return Pad(s, " ", width);
    case ALIGN_RIGHT: return PadLeft(s, " ", width);
    case ALIGN_LEFT: return PadRight(s, " ", width);
    // By default each line of a cell is judged alone: number-like lines go right, others left.
    default: return IsNumberLine(s) ? PadLeft(s, " ", width) : PadRight(s, " ", width);
  }
}

void Table::Render() const {
  if (top_) Line();
  if (!headers_.empty()) {
    std::string s = left_ ? pColumn_ : " ";
    // Cells are measured from column 0 upwards, so the keys of cs_ run without gaps and at(i)
    // finds each column.
    int ncols = static_cast<int>(cs_.size());
    for (int i = 0; i < ncols; ++i) {
      std::string h = i < static_cast<int>(headers_.size()) ? headers_[i] : "";
      if (autoFmt_) h = Title(h);
      int w = cs_.at(i);
      // The default for headers is centred, unlike the cells, whose default depends on their text.
      std::string padded = hAlign_ == ALIGN_LEFT ? PadRight(h, " ", w) : hAlign_ == ALIGN_RIGHT ? PadLeft(h, " ", w)
                                                                                               : Pad(h, " ", w);
      std::string sep = (i == ncols - 1 && !left_) ? " " : pColumn_;
      s += " " + padded + " " + sep;
    }
    *out_ += s + newLine_;
    if (hdrLine_) Line();
  }
  if (!autoMergeCells_) {
    for (size_t r = 0; r < lines_.size(); ++r) {
      *out_ += PlainRow(r, nullptr, nullptr);
      if (rowLine_) Line();
    }
  } else {
    std::vector<std::string> prev;
    for (size_t r = 0; r < lines_.size(); ++r) {
      std::vector<bool> flags;
      // The row is drawn before the line above it, because that line needs the flags telling which
      // cells were merged.
      std::string scratch = PlainRow(r, &prev, &flags);
      if (r > 0 && rowLine_) {
        std::string s = pCenter_;
        int i = 0;
        for (auto& [col, w] : cs_) {
          // Under a merged cell the separator is left blank, so the two cells look like one. flags
          // holds one entry per cell for each text line; the first text line's entries come first
          // and are the ones read here.
          if (i < static_cast<int>(flags.size()) && !flags[i]) {
            s += std::string(w + 2, ' ') + pCenter_;
          } else {
            s += pRow_;
            for (int k = 0; k < w; ++k) s += pRow_;
            s += pRow_ + pCenter_;
          }
          ++i;
        }
        *out_ += s + newLine_;
      }
      *out_ += scratch;
      // The comparison text must be built just as PlainRow builds its own, including the blanks
      // for missing lines, or equal cells would not match.
      prev.clear();
      for (const auto& cell : lines_[r]) {
        std::string joined;
        size_t h = rs_.count(static_cast<int>(r)) ? rs_.at(static_cast<int>(r)) : 0;
        for (size_t x = 0; x < std::max(h, cell.size()); ++x)
          joined += (x ? " " : "") + (x < cell.size() ? cell[x] : std::string("  "));
        prev.push_back(joined);
      }
    }
    if (rowLine_) Line();
  }
  // With row lines on, the line after the last row has already closed the table.
  if (!rowLine_ && bottom_) Line();
  Footer();
}

// Draws one row, text line by text line. With prev given, flags must be given too and receives
// false for each merged cell. An empty row draws nothing.
std::string Table::PlainRow(size_t r, const std::vector<std::string>* prev, std::vector<bool>* flags) const {
  const auto& row = lines_[r];
  std::string out;
  if (row.empty()) return out;
  int h = rs_.count(static_cast<int>(r)) ? rs_.at(static_cast<int>(r)) : 0;
  std::vector<std::string> joined;
  if (prev) {
    for (const auto& cell : row) {
      std::string j;
      for (int x = 0; x < std::max(h, static_cast<int>(cell.size())); ++x)
        j += (x ? " " : "") + (x < static_cast<int>(cell.size()) ? cell[x] : std::string("  "));
      joined.push_back(j);
    }
  }
  for (int x = 0; x < h; ++x) {
    std::string s;
    for (size_t y = 0; y < row.size(); ++y) {
      s += (y == 0 && !left_) ? " " : pColumn_;
      int w = cs_.at(static_cast<int>(y));
      std::string line = x < static_cast<int>(row[y].size()) ? row[y][x] : "  ";
      // Merging needs the same non-empty text directly above; prev is empty for the first row, so
      // nothing merges there.
      if (prev && y < prev->size() && (*prev)[y] == joined[y] && !joined[y].empty()) {
        s += " " + std::string(w, ' ') + " ";
        flags->push_back(false);
      } else {
        s += " " + AlignCell(line, w) + " ";
        if (prev) flags->push_back(true);
      }
    }
    s += left_ ? pColumn_ : " ";
    out += s + newLine_;
  }
  return out;
}

void Table::Footer() const {
  if (footers_.empty()) return;
  // Without a bottom border, the line that sets off the footer is drawn here.
  if (!bottom_) Line();
  int ncols = static_cast<int>(cs_.size());
  // Gives an empty text past the last footer, which the look at column i + 1 below relies on.
  auto footer = [&](int i) { return i < static_cast<int>(footers_.size()) ? footers_[i] : std::string(); };
  std::string s = bottom_ ? pColumn_ : " ";
  for (int i = 0; i < ncols; ++i) {
    std::string f = footer(i);
    if (autoFmt_) f = Title(f);
    int w = cs_.at(i);
    std::string padded = fAlign_ == ALIGN_LEFT ? PadRight(f, " ", w) : fAlign_ == ALIGN_RIGHT ? PadLeft(f, " ", w)
                                                                                             : Pad(f, " ", w);
    // An empty footer cell has no separator after it, so it runs into the next one.
    std::string sep = footer(i).empty() ? " " : (i == ncols - 1 && !top_) ? " " : pColumn_;
    s += " " + padded + " " + sep;
  }
  *out_ += s + newLine_;
  std::string line;
  bool printed = false;
  for (int i = 0; i < ncols; ++i) {
    std::string f = footer(i);
    std::string center = (f.empty() && !right_) ? " " : pCenter_;
    if (i == 0) line += center;
    if (!f.empty()) printed = true;
    std::string fill = f.empty() ? " " : pRow_;
    // With the left border off, the closing line stays blank until the first column that has a
    // footer.
    if (printed || left_) {
      fill = pRow_;
      center = pCenter_;
    }
    // Puts the corner in front of the next column when that one has a footer.
    if (center == " " && !footer(i + 1).empty()) center = pCenter_;
    line += fill;
    for (int k = 0; k < cs_.at(i); ++k) line += fill;
    line += fill + center;
  }
  *out_ += line + newLine_;
}

}  // namespace quelby::cli::utils::table_utils
