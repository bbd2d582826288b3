// Durable extents of the files a killed child process wrote, for the
// power-loss cut of the kill tests (power_loss.h) when the store under test
// offers no sync observer of its own.
//
// Child side: a binary that calls ReportDurableExtents links this unit,
// which then stands in for pwrite, pwritev and fdatasync (pass-through
// system calls). From the call on, every successful fdatasync of a regular
// file writes one line "@@ S <path> <bytes>" to the given descriptor: the
// end of what this process wrote to that file before the sync. A file the
// process only read (recovery syncs what it read) counts as durable whole.
// Files are told apart by inode (descriptors are reused, files renamed).
// Any thread may write and sync; each report is one write(2).
//
// Parent side: DurableExtents collects those lines per directory and cuts a
// directory back to them. Single-threaded; no callbacks.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace tarvex::storage::testing {

// In the child, before it writes the files to track.
void ReportDurableExtents(int fd);

// The path with every link resolved, as the child reports it; unchanged if
// it does not exist.
std::string RealPath(const std::string& path);

class DurableExtents {
 public:
  // Records a report line of the child; false if the line is none.
  bool Note(const std::string& line);

  // The durable bytes of each file of `dir`, by name ("tmp_" prefix
  // dropped, as CutUnsyncedBytes expects).
  const std::map<std::string, int64_t>& Of(const std::string& dir);

  // Cuts the WALFilesystem directory `dir` as a power loss would
  // (CutUnsyncedBytes, same draws); what the cut left is durable from then
  // on. Call it while no process has the directory open. Returns the number
  // of files changed.
  int CutUnsynced(const std::string& dir, bool torn, std::mt19937_64* rng);

 private:
  std::map<std::string, std::map<std::string, int64_t>> synced_;
};

}  // namespace tarvex::storage::testing
