// The terminal of the process through ncursesw: standard input and output
// must both be terminals of a known type. Raw mode with keypad decoding and
// a short Esc delay; UTF-8 output; Ctrl-C an interrupt while a command runs.
// A fatal log line or a panic gives the terminal back before anything is
// written.
#pragma once

#include <termios.h>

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
  void SetInterruptKey(bool on) override;

 private:
  short Pair(uint16_t fg, uint16_t bg);
  // The terminal's mode for the state of the interrupt key.
  void ApplyMode(bool interrupt_key);

  void* screen_ = nullptr;  // SCREEN*
  bool colors_ = false;
  std::map<std::pair<uint16_t, uint16_t>, short> pairs_;
  bool full_redraw_ = false;
  bool interrupt_key_ = false;
  // Raw mode as started, and the same with Ctrl-C raising SIGINT.
  termios key_mode_{}, interrupt_mode_{};
};

}  // namespace quelby::cli::terminal
