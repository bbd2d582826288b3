// Files written so that nothing planted at their path by another local user
// (a symbolic link, a hard link, a FIFO, a file of theirs) is followed,
// written through or blocked on: for dumps, reports and keys written into
// directories other users may share, such as a log directory. Safe to call
// from any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarvex {

// Which step failed ("open", "write", "close", "rename") and its errno.
struct FileWriteError {
  std::string step;
  int error = 0;
  // "<step> <path>: <strerror>".
  std::string Text(const std::string& path) const;
};

// Writes `body` as the file at `path` with `mode`: into a new file beside it
// (created exclusively with mode 0600, never through a link, and set to
// `mode` only once it is ours), then renamed over `path`, so whatever stood
// there is replaced, not written to, and a reader never sees half a file.
// False with the failing step when the file could not be made; nothing is
// left behind then.
bool ReplaceFile(const std::string& path, const std::string& body, mode_t mode, FileWriteError* err);

// ReplaceFile with mode 0600, the error as text.
bool WritePrivateFile(const std::string& path, const std::string& body, std::string* err);

}  // namespace tarvex
