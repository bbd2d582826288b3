/*
 * Turns words into text that a POSIX shell reads back as the same words, quoting only where a
 * character needs it; an empty word becomes ''.
 */
#include "util/misc/shell_quote.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarvex::util::misc {

std::string ShellQuote(const std::string& word) {
  if (!word.empty() &&
      std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("@%_+=:,./-", c) != nullptr;
      })) {
    return word;
  }
  std::string out = "'";
  for (char c : word) {
    // Single quotes cannot hold a single quote, so it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string ShellJoin(const std::vector<std::string>& words) {
  std::string out;
  bool started = false;
  for (const auto& w : words) {
    if (!started && w.empty()) continue;
    if (started) out += ' ';
    out += ShellQuote(w);
    started = true;
  }
  return out;
}

}  // namespace tarvex::util::misc
