// The full-screen terminal behind the shell's line editor: raw mode on and
// off, Ctrl-C as an interrupt while a command runs, the size, a back buffer of cells that the program writes and reads,
// flush, resynchronisation after a resize, the cursor, and a blocking poll
// for key, resize and error events. Two back ends: ncursesw on the process's
// terminal and an in-memory screen with scripted events for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace quelby::cli::terminal {

// Key codes of key events; a key event without one (0) carries a character.
enum Key : uint16_t {
  KeyNone = 0,
  KeyCtrlA = 0x01,
  KeyCtrlB = 0x02,
  KeyCtrlC = 0x03,
  KeyCtrlD = 0x04,
  KeyCtrlE = 0x05,
  KeyCtrlF = 0x06,
  KeyBackspace = 0x08,  // also Ctrl-H
  KeyTab = 0x09,
  KeyCtrlJ = 0x0A,
  KeyCtrlK = 0x0B,
  KeyEnter = 0x0D,
  KeyCtrlU = 0x15,
  KeyCtrlW = 0x17,
  KeyEsc = 0x1B,
  KeySpace = 0x20,
  KeyBackspace2 = 0x7F,
  KeyF1 = 0xFFFF,
  KeyF12 = 0xFFF4,
  KeyInsert = 0xFFF3,
  KeyDelete = 0xFFF2,
  KeyHome = 0xFFF1,
  KeyEnd = 0xFFF0,
  KeyPgup = 0xFFEF,
  KeyPgdn = 0xFFEE,
  KeyArrowUp = 0xFFED,
  KeyArrowDown = 0xFFEC,
  KeyArrowLeft = 0xFFEB,
  KeyArrowRight = 0xFFEA,
};

// Cell colours; 0 is the terminal's default.
enum Color : uint16_t {
  ColorDefault = 0,
  ColorBlack = 1,
  ColorRed = 2,
  ColorGreen = 3,
  ColorYellow = 4,
  ColorBlue = 5,
  ColorMagenta = 6,
  ColorCyan = 7,
  ColorWhite = 8,
};

struct Cell {
  char32_t ch = U' ';
  char32_t comb = 0;  // one combining mark drawn over ch, or 0
  uint16_t fg = ColorDefault;
  uint16_t bg = ColorDefault;
  bool operator==(const Cell& o) const { return ch == o.ch && comb == o.comb && fg == o.fg && bg == o.bg; }
};

enum class EventType { kKey, kResize, kError, kNone };

struct Event {
  EventType type = EventType::kNone;
  uint16_t key = KeyNone;
  char32_t ch = 0;
  int width = 0, height = 0;  // resize events
  std::string error;          // error events

  static Event KeyEvent(uint16_t k) { return {EventType::kKey, k, 0, 0, 0, ""}; }
  static Event Char(char32_t c) { return {EventType::kKey, KeyNone, c, 0, 0, ""}; }
  static Event Resize(int w, int h) { return {EventType::kResize, KeyNone, 0, w, h, ""}; }
  static Event Failure(std::string e) { return {EventType::kError, KeyNone, 0, 0, 0, std::move(e)}; }
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Raw full-screen mode on; an error when there is no usable terminal.
  virtual util::errors::Error Init() = 0;
  // Gives the terminal back in its previous mode; safe to call twice.
  virtual void Close() = 0;
  // Shows the back buffer.
  virtual void Flush() = 0;
  // Reads the terminal's size again, matches the back buffer to it (the
  // overlapping part is kept) and redraws everything on the next flush.
  virtual void Sync() = 0;
  // Blocks until the next event.
  virtual Event PollEvent() = 0;
  // The next flush draws every cell again, whatever the screen shows now
  // (after something else wrote to the terminal).
  virtual void Invalidate() {}
  // While on (a command runs), Ctrl-C raises SIGINT instead of arriving as a
  // key, except while PollEvent waits (the pager, a question), where it
  // stays a key; Ctrl-\ and Ctrl-Z do nothing meanwhile. Off at start.
  virtual void SetInterruptKey(bool on) { (void)on; }

  // The back buffer's size.
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The back buffer, row by row; Width() * Height() cells.
  const std::vector<Cell>& CellBuffer() const { return back_; }
  // Writes outside the buffer are skipped.
  void SetCell(int x, int y, char32_t ch, uint16_t fg, uint16_t bg);
  void SetCell(int x, int y, const Cell& c);
  // The cell at (x, y), or null outside the buffer.
  const Cell* At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    return &back_[static_cast<size_t>(y) * width_ + x];
  }
  // Adds a combining mark to the cell; skipped outside the buffer.
  void AddCombining(int x, int y, char32_t mark);
  void Clear();
  void SetCursor(int x, int y);
  void HideCursor() { SetCursor(-1, -1); }
  int CursorX() const { return cursor_x_; }
  int CursorY() const { return cursor_y_; }
  bool CursorHidden() const { return cursor_x_ < 0 || cursor_y_ < 0; }

 protected:
  // Sets the buffer's size, keeping the overlapping cells.
  void ResizeBuffer(int w, int h);

  int width_ = 0, height_ = 0;
  std::vector<Cell> back_;
  int cursor_x_ = -1, cursor_y_ = -1;
};

// The text a row of cells shows: cells covered by a wide character before
// them are skipped, combining marks follow their character, trailing blanks
// are kept.
std::string RowText(const std::vector<Cell>& cells, int width, int y);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string* out, char32_t r);

}  // namespace quelby::cli::terminal
