#pragma once

// Paths and directories: components of a path, durable directory changes,
// creation with parents (undone on failure), removal, emptiness and copies.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tarvex {

class DirUtil {
 public:
  static std::string GetParentDir(const std::string& path);
  static std::string GetFileName(const std::string& path);
  static bool SyncDir(const std::string& dir);
  static bool SyncParentDir(const std::string& path);
  static bool ChmodAndSync(const std::string& path, mode_t mode);
  static bool ChownAndSync(const std::string& path, uid_t uid, gid_t gid);
  static bool ChownAndSync(const std::string& path, const std::string& user);
  static bool MkDirAndSync(const std::string& path, mode_t mode);
  // Creates the directory and its missing ancestors, all with exactly
  // `mode`; removes what it created when it fails. errno tells why.
  static bool MkDirWithParents(const std::string& path, mode_t mode,
                               bool replace_non_directory = false);
  static uint64_t RemoveAll(const std::string& path);
  static std::pair<int, std::string> IsEmpty(const std::string& dir, bool* result);
  static bool CopyDir(const std::string& src, const std::string& dst,
                      const std::string& extension, bool overwrite);
  static bool Exists(const std::string& path);
};

}  // namespace tarvex
