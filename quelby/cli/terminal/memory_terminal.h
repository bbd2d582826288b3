// An in-memory screen for tests: a fixed terminal size, events scripted in
// advance, and the last flushed screen readable row by row. When the script
// is used up, the poll reports an error event, so nothing waits forever.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "quelby/cli/terminal/terminal.h"

namespace quelby::cli::terminal {

class MemoryTerminal : public Terminal {
 public:
  MemoryTerminal(int width, int height);

  util::errors::Error Init() override;
  void Close() override { open_ = false; }
  void Flush() override;
  void Sync() override;
  Event PollEvent() override;

  // Script.
  void Push(const Event& e) { events_.push_back(e); }
  void PushKey(uint16_t key) { Push(Event::KeyEvent(key)); }
  // One key event per character of a UTF-8 text; a blank is the Space key.
  void PushText(const std::string& text);
  // The terminal takes a new size (seen at the next Sync) and a resize event
  // is queued.
  void ResizeTerminal(int width, int height);
  // Init fails with this text when it is not empty.
  void FailInit(const std::string& err) { init_error_ = err; }
  // Called before each event is handed out (also for the final error event).
  std::function<void(MemoryTerminal&)> before_poll;

  bool open() const { return open_; }
  int flushes() const { return flushes_; }
  size_t pending() const { return events_.size(); }
  // The screen as last flushed.
  const std::vector<Cell>& Shown() const { return shown_; }
  std::string Row(int y) const { return RowText(shown_, shown_width_, y); }
  // Row without its trailing blanks.
  std::string Trimmed(int y) const;
  const Cell& ShownCell(int x, int y) const { return shown_[static_cast<size_t>(y) * shown_width_ + x]; }
  int ShownCursorX() const { return shown_cursor_x_; }
  int ShownCursorY() const { return shown_cursor_y_; }

 private:
  int term_width_, term_height_;
  std::deque<Event> events_;
  std::string init_error_;
  bool open_ = false;
  int flushes_ = 0;
  std::vector<Cell> shown_;
  int shown_width_ = 0;
  int shown_cursor_x_ = -1, shown_cursor_y_ = -1;
};

}  // namespace quelby::cli::terminal
