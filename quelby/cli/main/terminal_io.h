// Reading answers at the terminal: lines from standard input and passwords
// without echo.
#pragma once

#include <string>

namespace quelby::cli::main {

// One line from standard input up to "\n" (not included). False with "EOF"
// or the read error's text when the input ends first.
bool ReadInputLine(std::string* line, std::string* err);

// Prints the prompt and reads a password from the terminal on standard input
// with echo off (turned off before the prompt shows, so nothing typed early
// is echoed); false when standard input is not a terminal or ends first.
// A fatal end during the read (Ctrl-C) gives the terminal its echo back.
// Main thread only, never while the full-screen terminal runs (both hold the
// one before-fatal hook of the logger).
bool ReadPassword(const std::string& prompt, std::string* password, std::string* err);

// One line of standard input that is no terminal, without prompt or echo: up
// to "\n" (not included, nor a "\r" before it); a last line without a line
// feed counts. False with "EOF" or the read error's text when nothing came.
bool ReadSecretLine(std::string* value, std::string* err);

// Writes text to standard output at once; false when it could not be
// written (standard output closed, a closed pipe, a full device).
bool Print(const std::string& text);

}  // namespace quelby::cli::main
