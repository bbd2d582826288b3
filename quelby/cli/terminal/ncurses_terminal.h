// The terminal of the process through ncursesw: standard input and output
// must both be terminals of a known type. Raw mode with keypad decoding and
// a short Esc delay; UTF-8 output. A fatal log line or a panic gives the
// terminal back before anything is written.
#pragma once

#include <map>
#include <utility>

#include "quelby/cli/terminal/terminal.h"

namespace quelby::cli::terminal {

class NcursesTerminal : public Terminal {
 public:
  NcursesTerminal() = default;
  ~NcursesTerminal() override { Close(); }

  util::errors::Error Init() override;
  void Close() override;
  void Flush() override;
  void Sync() override;
  Event PollEvent() override;
  void Invalidate() override { full_redraw_ = true; }

 private:
  short Pair(uint16_t fg, uint16_t bg);

  void* screen_ = nullptr;  // SCREEN*
  bool colors_ = false;
  std::map<std::pair<uint16_t, uint16_t>, short> pairs_;
  bool full_redraw_ = false;
};

}  // namespace quelby::cli::terminal
