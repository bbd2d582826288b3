#pragma once

// Plain local-file access: open, extend, write, replace atomically, read,
// copy, test, remove and measure single files.

#include <gflags/gflags.h>

#include <cstdint>
#include <string>

#include "open_util/base/zero_copy_buffer.h"
#include "util/storage/file_descriptor.h"

DECLARE_string(storage_proxy_nfs_mount_dir);

namespace tarvex::storage {

class FileUtil {
 public:
  // Both stop the process when the file cannot be opened.
  static FileDescriptor::Ptr OpenFile(const std::string& path, int flags);
  static FileDescriptor::Ptr CreateOrOpen(const std::string& path, int flags, mode_t mode);
  static bool ExtendFile(int fd, int64_t offset, int64_t length, bool use_fallocate);
  // Writes the whole buffer at `offset` (negative: the current position)
  // and syncs its data.
  static bool WriteFile(int fd, ZeroCopyBuffer::PtrConst zcbuf, int64_t offset);
  // Replaces the file through a temporary beside it; the directory is not
  // synced.
  static bool AtomicWriteFile(const std::string& path, ZeroCopyBuffer::PtrConst zcbuf);
  // Stops the process on any failure.
  static ZeroCopyBuffer::Ptr ReadFile(const std::string& path, int64_t count = -1,
                                      int64_t offset = 0);
  // Null instead of stopping.
  static ZeroCopyBuffer::Ptr MaybeReadFile(const std::string& path, int64_t count = -1,
                                           int64_t offset = 0);
  static bool Exists(const std::string& path);
  static bool AnyExists(const std::string& path);
  static bool CopyFile(const std::string& src, const std::string& dst, bool overwrite);
  static bool Remove(const std::string& path);
  static int64_t Size(const std::string& path);
};

}  // namespace tarvex::storage
