/*
 * Reads standard input one byte at a time and writes standard output with a flush after each text.
 * Both read loops look for a stop request before each byte and retry a read that a signal
 * interrupted. ReadSecretLine builds on ReadInputLine, while ReadPassword has its own loop between
 * switching the terminal's echo off and giving it back.
 */
#include "quelby/cli/main/terminal_io.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "glog/glog.h"
#include "quelby/cli/terminal/stop_signals.h"

namespace quelby::cli::main {
namespace {

// The terminal's mode while a password is read without echo, given back
// when the process ends meanwhile (Ctrl-C takes the fatal path).
termios echo_saved;
std::atomic<bool> echo_off{false};

void GiveEchoBack() {
  if (echo_off.load()) ::tcsetattr(0, TCSANOW, &echo_saved);
}

}  // namespace

bool Print(const std::string& text) {
  bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && whole;
}

bool ReadInputLine(std::string* line, std::string* err) {
  line->clear();
  for (;;) {
    if (terminal::StopRequested()) {
      *err = terminal::kStoppedBySignal;
      return false;
    }
    char c;
    ssize_t n = terminal::ReadUnlessStopped(0, &c, 1);
    if (n == 1) {
      if (c == '\n') return true;
      line->push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    *err = n == 0 ? "EOF" : std::strerror(errno);
    return false;
  }
}

bool ReadSecretLine(std::string* value, std::string* err) {
  // A failed ReadInputLine leaves the bytes it read in value, so "abc" and then the end of input
  // passes here. On that success err still holds "EOF", so callers must go by the result.
  if (!ReadInputLine(value, err) && (*err != "EOF" || value->empty())) return false;
  if (!value->empty() && value->back() == '\r') value->pop_back();
  return true;
}

bool ReadPassword(const std::string& prompt, std::string* password, std::string* err) {
  password->clear();
  termios old_state;
  if (::tcgetattr(0, &old_state) != 0) {
    Print(prompt);
    *err = "inappropriate ioctl for device";
    return false;
  }
  termios state = old_state;
  state.c_lflag &= ~ECHO;
  // ISIG keeps Ctrl-C a signal, and ICRNL turns the Enter key's "\r" into the "\n" that ends the
  // loop.
  state.c_lflag |= ICANON | ISIG;
  state.c_iflag |= ICRNL;
  echo_saved = old_state;
  // Raised only after echo_saved is filled, because GiveEchoBack restores from it as soon as the
  // flag is true.
  echo_off.store(true);
  // No other hook is set meanwhile: the full-screen terminal, which sets
  // its own, never runs during a password read.
  glog::SetBeforeFatalFunc(GiveEchoBack);
  ::tcsetattr(0, TCSANOW, &state);
  Print(prompt);
  bool ok = true;
  for (;;) {
    if (terminal::StopRequested()) {
      *err = terminal::kStoppedBySignal;
      ok = false;
      break;
    }
    char c;
    ssize_t n = terminal::ReadUnlessStopped(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) {
      if (password->empty()) {
        *err = "EOF";
        ok = false;
      }
      break;
    }
    if (c == '\b') {
      if (!password->empty()) password->pop_back();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      password->push_back(c);
    }
  }
  ::tcsetattr(0, TCSANOW, &old_state);
  // Dropped only after the mode is restored, so a fatal end in between still gives the echo back.
  echo_off.store(false);
  glog::SetBeforeFatalFunc(nullptr);
  return ok;
}

}  // namespace quelby::cli::main
