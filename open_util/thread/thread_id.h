// One-word thread handle.
#pragma once

#include <pthread.h>
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::thread {

class ThreadId {
 public:
  ThreadId() : handle_(0) {}
  explicit ThreadId(pthread_t handle) : handle_(handle) {}

  static ThreadId Self() { return ThreadId(pthread_self()); }
  // Kernel id of the calling thread.
  static int64_t KernelVal();
  // Kernel ids of every thread of the process, in directory order; empty
  // (with an error line) when /proc/self/task cannot be opened.
  static std::vector<int32_t> KernelValList();

  pthread_t handle() const { return handle_; }
  uint64_t value() const { return static_cast<uint64_t>(handle_); }

  bool operator==(const ThreadId& other) const { return handle_ == other.handle_; }
  bool operator!=(const ThreadId& other) const { return handle_ != other.handle_; }

 private:
  pthread_t handle_;
};

struct ThreadIdHash {
  size_t operator()(const ThreadId& id) const { return static_cast<size_t>(id.value()); }
};

class ThreadGroupId {
 public:
  // The process id (with an error line) when /proc/self/status cannot be
  // opened.
  static int32_t Get();
  // Reads the thread-group id from a status file in the /proc format.
  static int32_t GetFromFile(const std::string& path);

 private:
  // Reads and closes 'fp'.
  static int32_t ReadFromFile(FILE* fp);
};

}  // namespace tarvex::thread
