/*
 * Ties an open descriptor to an object's lifetime; copying is deleted because two owners would
 * close the same number twice, and callers share the object through Ptr instead.
 */
#pragma once

#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace tarvex::storage {

// Owns one operating-system descriptor and closes it when destroyed.
class FileDescriptor {
 public:
  using Ptr = std::shared_ptr<FileDescriptor>;

  FileDescriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags)) {}
  FileDescriptor(const std::string& path, int flags, mode_t mode)
      : fd_(::open(path.c_str(), flags, mode)) {}
  ~FileDescriptor() {
    if (fd_ != -1) PCHECK(::close(fd_) >= 0);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Takes over a descriptor that is already open, so the caller must not close it afterwards.
  static Ptr Create(int fd) { return Ptr(new FileDescriptor(fd)); }
  int fd() const { return fd_; }

 private:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvex::storage
