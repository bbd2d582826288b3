// Per-user command history, loaded after login and written back at the end
// of the session. Files are private (0600, directories 0700) and never
// opened through a symbolic link; a user or domain name that would leave
// the history directory gets no history file. Only a regular file of this
// user that no one else can write is loaded (the newest 8 MiB of it) or
// appended to; anything else at the path (another user's file, a FIFO, a
// link) is logged and left alone. Used from the session's thread only.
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
  bool append_only = false;  // the save appends `lines` instead of rewriting the file
  bool added = false;        // AddHistory took a line: the save has something to write

  void AddHistory(const std::string& line);
  std::string GetPrev();
  std::string GetNext();
  // Entries that begin with prefix, in history order.
  std::vector<std::string> GetSuggestions(const std::string& prefix) const;
};

// Loads the history of user@domain (base_dir is kHistoryBaseDir outside tests).
History NewHistory(const std::string& user, const std::string& domain, const std::string& base_dir = kHistoryBaseDir);
// The history of a one-shot command: nothing is loaded, and the save appends
// the lines added meanwhile to the file (created when missing).
History NewAppendOnlyHistory(const std::string& user, const std::string& domain,
                             const std::string& base_dir = kHistoryBaseDir);
// Writes the history back to its file (appends, for an append-only one);
// nothing when no line was added.
void ShutdownHistory(const History& h);

// Whether a user or domain name can name a history directory.
bool IsSafePathComponent(const std::string& name);

}  // namespace quelby::cli::terminal
