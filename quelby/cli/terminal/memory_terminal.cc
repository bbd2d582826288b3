/*
 * Runs a terminal in memory: input comes from a queue of scripted events, output is a snapshot of
 * the back buffer taken at each flush. A terminal resize only records the new size and queues an
 * event; the buffer takes that size at the next Sync or Init.
 */
#include "quelby/cli/terminal/memory_terminal.h"

#include "quelby/cli/utils/table_utils/table_utils.h"

namespace quelby::cli::terminal {

MemoryTerminal::MemoryTerminal(int width, int height) : term_width_(width), term_height_(height) {}

util::errors::Error MemoryTerminal::Init() {
  if (!init_error_.empty()) return util::errors::Error::New(init_error_);
  ResizeBuffer(term_width_, term_height_);
  Clear();
  open_ = true;
  return {};
}

void MemoryTerminal::Flush() {
  // Copied along with width and cursor, so later drawing or a Sync leaves the snapshot consistent.
  shown_ = back_;
  shown_width_ = width_;
  shown_cursor_x_ = cursor_x_;
  shown_cursor_y_ = cursor_y_;
  ++flushes_;
}

void MemoryTerminal::Sync() { ResizeBuffer(term_width_, term_height_); }

Event MemoryTerminal::PollEvent() {
  // Runs before the empty check, so the hook can still push the event this call returns.
  if (before_poll) before_poll(*this);
  if (events_.empty()) return Event::Failure("no more scripted events");
  Event e = events_.front();
  events_.pop_front();
  return e;
}

void MemoryTerminal::PushText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    // The loop has no step of its own; it relies on DecodeRune advancing i.
    uint32_t r = utils::table_utils::DecodeRune(text, &i);
    if (r == ' ') PushKey(KeySpace);
    else Push(Event::Char(r));
  }
}

void MemoryTerminal::ResizeTerminal(int width, int height) {
  term_width_ = width;
  term_height_ = height;
  Push(Event::Resize(width, height));
}

std::string MemoryTerminal::Trimmed(int y) const {
  std::string r = Row(y);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace quelby::cli::terminal
