// A replaceable file-system interface with an operating-system variant and
// an in-memory variant for tests.
#ifndef UTIL_UTILS_FS_H_
#define UTIL_UTILS_FS_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// Errors of the file-system layer carry the system error number.
struct FsErrno {
  int value = 0;
};
Error FsError(const std::string& op, const std::string& path, int err);
bool IsNotExist(const Error& err);
bool IsExist(const Error& err);
bool IsPermission(const Error& err);

struct FileInfo {
  std::string name;  // base name
  uint32_t mode = 0;  // type and permission bits as in st_mode
  int64_t size = 0;
  std::chrono::system_clock::time_point mtime;
  bool has_owner = false;  // uid and gid are known
  uint32_t uid = 0, gid = 0;
  bool IsDir() const { return S_ISDIR(mode); }
  bool IsRegular() const { return S_ISREG(mode); }
  uint32_t Perm() const { return mode & 0777; }
};

class File {
 public:
  virtual ~File() = default;
  virtual std::string Name() const = 0;
  virtual Result<size_t> Write(std::string_view data) = 0;
  // Reads from the current position to the end.
  virtual Result<std::string> ReadAll() = 0;
  virtual Error Sync() = 0;
  virtual Error Close() = 0;
};

class FS {
 public:
  virtual ~FS() = default;
  virtual Error Chmod(const std::string& name, uint32_t mode) = 0;
  virtual Error Chtimes(const std::string& name, std::chrono::system_clock::time_point atime,
                        std::chrono::system_clock::time_point mtime) = 0;
  virtual Result<std::unique_ptr<File>> Create(const std::string& name) = 0;
  virtual Error Mkdir(const std::string& name, uint32_t mode) = 0;
  virtual Error MkdirAll(const std::string& path, uint32_t mode) = 0;
  virtual std::string Name() const = 0;
  virtual Result<std::unique_ptr<File>> Open(const std::string& name) = 0;
  // flags: O_RDONLY, O_WRONLY, O_RDWR with O_CREAT, O_TRUNC, O_APPEND, O_EXCL.
  virtual Result<std::unique_ptr<File>> OpenFile(const std::string& name, int flags, uint32_t mode) = 0;
  virtual Error Remove(const std::string& name) = 0;
  virtual Error RemoveAll(const std::string& path) = 0;
  virtual Error Rename(const std::string& oldname, const std::string& newname) = 0;
  virtual Result<FileInfo> Stat(const std::string& name) = 0;
  // Sorted names of a directory's entries.
  virtual Result<std::vector<std::string>> ReadDir(const std::string& name) = 0;
};

std::shared_ptr<FS> NewOsFs();
std::shared_ptr<FS> NewMemMapFs();

// Clean form of a slash-separated path (no empty or dot elements).
std::string CleanPath(std::string_view path);
std::string BaseName(std::string_view path);
std::string DirName(std::string_view path);

// Utility set over an FS.
class FsHelpers {
 public:
  explicit FsHelpers(std::shared_ptr<FS> fs) : fs_(std::move(fs)) {}
  Result<std::string> ReadFile(const std::string& name) const;
  Error WriteFile(const std::string& name, std::string_view data, uint32_t mode) const;
  Result<bool> Exists(const std::string& name) const;
  Result<bool> DirExists(const std::string& name) const;
  // A new file in dir whose name is prefix followed by random characters.
  Result<std::unique_ptr<File>> TempFile(const std::string& dir, const std::string& prefix) const;
  FS& fs() const { return *fs_; }
  const std::shared_ptr<FS>& shared_fs() const { return fs_; }

 private:
  std::shared_ptr<FS> fs_;
};

}  // namespace util::utils

#endif  // UTIL_UTILS_FS_H_
