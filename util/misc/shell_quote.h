// Quoting of words for a POSIX shell line; a library of its own, so that a
// program that only builds shell lines links nothing else of this directory.
#pragma once

#include <string>
#include <vector>

namespace tarvex::util::misc {

// Quotes one word for a POSIX shell so that it reaches the program unchanged.
std::string ShellQuote(const std::string& word);
// The words quoted and joined with blanks; leading empty words are skipped.
std::string ShellJoin(const std::vector<std::string>& words);

}  // namespace tarvex::util::misc
