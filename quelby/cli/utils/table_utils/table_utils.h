// A text table with borders: header, rows whose cells may wrap over several
// lines, columns as wide as their widest cell up to a limit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelby::cli::utils::table_utils {

inline constexpr int MAX_ROW_WIDTH = 30;
inline constexpr int ALIGN_DEFAULT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_LEFT = 3;

struct Border {
  bool Left = true, Right = true, Top = true, Bottom = true;
};

// Columns of one character on a terminal: 0 for NUL and combining marks, 1
// for control characters, 2 for wide East Asian characters and, in an East
// Asian locale (LC_CTYPE, else LANG, read once), for ambiguous ones.
int RuneWidth(uint32_t r);
// Whether a locale name (ja_JP.UTF-8, zh_TW.big5, ...) takes ambiguous
// characters as wide.
bool IsEastAsianLocale(const std::string& locale);
// The code point at s[*i], moving *i past it; an invalid byte is U+FFFD.
uint32_t DecodeRune(const std::string& s, size_t* i);
// Display columns of a text: colour sequences skipped, the sum of RuneWidth.
int DisplayWidth(const std::string& s);
// "_" and "." become blanks, trimmed, upper case.
std::string Title(const std::string& s);
std::string Pad(const std::string& s, const std::string& pad, int width);
std::string PadLeft(const std::string& s, const std::string& pad, int width);
std::string PadRight(const std::string& s, const std::string& pad, int width);
// Minimum-raggedness wrapping; the lines and the limit raised to the
// longest word.
std::vector<std::string> WrapString(const std::string& s, int limit, int* raised);
std::vector<std::vector<std::string>> WrapWords(const std::vector<std::string>& words, int spc, int limit,
                                                int penalty);

class Table {
 public:
  explicit Table(std::string* out) : out_(out) {}
  void SetAutoFormatHeaders(bool on) { autoFmt_ = on; }
  void SetAutoWrapText(bool on) { autoWrap_ = on; }
  void SetColWidth(int w) { mW_ = w; }
  void SetAlignment(int a) { align_ = a; }
  void SetHeaderAlignment(int a) { hAlign_ = a; }
  void SetHeaderLine(bool on) { hdrLine_ = on; }
  void SetRowLine(bool on) { rowLine_ = on; }
  void SetBorder(bool on) { left_ = right_ = top_ = bottom_ = on; }
  void SetBorders(Border b) {
    left_ = b.Left;
    right_ = b.Right;
    top_ = b.Top;
    bottom_ = b.Bottom;
  }
  void SetColumnSeparator(const std::string& s) { pColumn_ = s; }
  void SetRowSeparator(const std::string& s) { pRow_ = s; }
  void SetCenterSeparator(const std::string& s) { pCenter_ = s; }
  void SetFooterAlignment(int a) { fAlign_ = a; }
  void SetNewLine(const std::string& s) { newLine_ = s; }
  void SetAutoMergeCells(bool on) { autoMergeCells_ = on; }
  void SetHeader(const std::vector<std::string>& h);
  void SetFooter(const std::vector<std::string>& f);
  void Append(const std::vector<std::string>& row);
  void AppendBulk(const std::vector<std::vector<std::string>>& rows);
  void Render() const;

 private:
  std::vector<std::string> Measure(const std::string& s, int col, int row);
  void Line() const;
  std::string AlignCell(const std::string& s, int width) const;
  std::string PlainRow(size_t r, const std::vector<std::string>* prev, std::vector<bool>* flags) const;
  void Footer() const;

  std::string* out_;
  std::vector<std::vector<std::vector<std::string>>> lines_;
  std::map<int, int> cs_, rs_;
  std::vector<std::string> headers_, footers_;
  bool autoFmt_ = true, autoWrap_ = true;
  int mW_ = MAX_ROW_WIDTH;
  std::string pCenter_ = "+", pRow_ = "-", pColumn_ = "|";
  int hAlign_ = ALIGN_DEFAULT, fAlign_ = ALIGN_DEFAULT, align_ = ALIGN_DEFAULT;
  bool autoMergeCells_ = false;
  std::string newLine_ = "\n";
  bool rowLine_ = false, hdrLine_ = true;
  bool left_ = true, right_ = true, top_ = true, bottom_ = true;
};

}  // namespace quelby::cli::utils::table_utils
