// Uses up the process's descriptors while it lives, so that every open,
// socket or pipe fails with EMFILE: lowers the soft RLIMIT_NOFILE to a few
// above the descriptors in use and opens /dev/null until none is left.
// The destructor closes them and restores the limit. One test thread;
// nothing else of the process may need a descriptor meanwhile.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarvex::testing {

class ScopedDescriptorExhaustion {
 public:
  ScopedDescriptorExhaustion() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (int fd = 0; fd < 65536 && fd < static_cast<int>(saved_.rlim_cur); ++fd) {
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    struct rlimit rl = saved_;
    rl.rlim_cur = static_cast<rlim_t>(highest + 8);
    setrlimit(RLIMIT_NOFILE, &rl);
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      held_.push_back(fd);
    }
    exhausted_ = errno == EMFILE;
  }
  ~ScopedDescriptorExhaustion() {
    for (int fd : held_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  ScopedDescriptorExhaustion(const ScopedDescriptorExhaustion&) = delete;
  ScopedDescriptorExhaustion& operator=(const ScopedDescriptorExhaustion&) = delete;

  // True when the last open failed with EMFILE.
  bool exhausted() const { return exhausted_; }

 private:
  struct rlimit saved_ {};
  std::vector<int> held_;
  bool exhausted_ = false;
};

}  // namespace tarvex::testing
