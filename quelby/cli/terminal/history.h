// Per-user command history, loaded after login and written back at the end
// of the session. Files are private (0600, directories 0700) and never
// opened through a symbolic link; a user or domain name that would leave
// the history directory gets no history file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelby::cli::terminal {

inline constexpr char kHistoryBaseDir[] = "/home/tarvex/data/quelby";
inline constexpr char kHistoryFileName[] = ".tarvex_history";

class History {
 public:
  std::vector<std::string> lines;
  int64_t index = 0;
  std::string hist_file;  // empty: nothing is read or written

  void AddHistory(const std::string& line);
  std::string GetPrev();
  std::string GetNext();
  // Entries that begin with prefix, in history order.
  std::vector<std::string> GetSuggestions(const std::string& prefix) const;
};

// Loads the history of user@domain (base_dir is kHistoryBaseDir outside tests).
History NewHistory(const std::string& user, const std::string& domain, const std::string& base_dir = kHistoryBaseDir);
// Writes the history back to its file.
void ShutdownHistory(const History& h);

// Whether a user or domain name can name a history directory.
bool IsSafePathComponent(const std::string& name);

}  // namespace quelby::cli::terminal
